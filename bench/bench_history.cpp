// A day of the history: rebuilding it from a day's recording (about 4.3 million rows, from the
// file, from its compressed file and from memory), compressing the day's file, adding its
// telegrams, its envelope across a chart's width, its statistics and its alarms (Google Benchmark).
// The day is written once into a temporary folder.

#include "history/alarmdetector.h"
#include "history/folderrebuild.h"
#include "history/history.h"
#include "history/rangestatistics.h"
#include "history/recordingreader.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"
#include "recording/dayarchive.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// 2026-12-16T00:00:00Z
constexpr std::int64_t kDayStartMs = 1'797'379'200'000;
constexpr double kSwingHz = 0.05;
constexpr double kSwingPeriodS = 900.0;
constexpr double kNoiseHz = 0.003;
constexpr unsigned kSeed = 20261216;

// A day of telegrams, each stamped when its period ended: a slow swing and some noise.
std::vector<Reading> makeDay()
{
    std::vector<Reading> readings;
    // Fifty telegrams a second at 50 Hz; 51 per second leaves headroom, since the swing and noise
    // never take the frequency above about 50.053 Hz.
    readings.reserve(static_cast<std::size_t>(History::kSecondsKept) * 51);
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<double> noise(-kNoiseHz, kNoiseHz);
    // t advances by each telegram's own period (count over ticks per second, about 0.02 s at 50
    // Hz) and is read after the step. Each stamp is therefore the end of its period, and the loop
    // stops once the kept span is filled, at roughly 50 times kSecondsKept rows.
    for (double t = 0.0; t < History::kSecondsKept;) {
        const double hz =
            50.0 + kSwingHz * std::sin(2.0 * std::numbers::pi * t / kSwingPeriodS) + noise(random);
        const std::uint16_t count = countFromFrequency(hz);
        t += count / kTicksPerSecond;
        // The millisecond stamp truncates t, so telegrams less than a millisecond apart could
        // share a stamp.
        readings.push_back(Reading::fromMs(
            kDayStartMs + static_cast<std::int64_t>(t * kMillisecondsPerSecond), count));
    }
    return readings;
}

// The synthetic day, built once on the first get(): its readings, their recording text, and a
// temporary folder holding the plain day file. The static in get() is destroyed at program exit,
// which runs the destructor and removes the folder.
class Day
{
public:
    static const Day &get()
    {
        static const Day day;
        return day;
    }

    ~Day()
    {
        // The error_code overload keeps a failed removal from throwing during static destruction.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::vector<Reading> readings;
    std::string text;
    std::filesystem::path folder() const { return m_folder; }
    // The day's file, freshly written, under its own folder each time, for compressing.
    std::filesystem::path freshCopy() const
    {
        // Written again on every call because compressDayFile removes the plain file it
        // compresses. It goes into a subfolder so the day file that the rebuild benchmarks read
        // stays untouched.
        const std::filesystem::path copy = m_folder / "kopie";
        std::filesystem::create_directories(copy);
        const std::filesystem::path plain = copy / dailyRecordingName(kDayStartMs);
        std::ofstream(plain, std::ios::binary) << text;
        return plain;
    }
    // The same day compressed, in a folder of its own.
    std::filesystem::path compressedFolder() const
    {
        const std::filesystem::path folder = m_folder / "gepackt";
        // Compression happens only if the .gz is not already there, so repeated calls reuse it. A
        // failure aborts, because the rebuild from the compressed file would otherwise have
        // nothing to read.
        if (!std::filesystem::exists(folder / (dailyRecordingName(kDayStartMs) + ".gz"))) {
            std::filesystem::create_directories(folder);
            std::ofstream(folder / dailyRecordingName(kDayStartMs), std::ios::binary) << text;
            if (compressDayFile(folder / dailyRecordingName(kDayStartMs)).outcome !=
                CompressedDay::Outcome::Compressed)
                std::abort();
        }
        return folder;
    }

private:
    Day() : readings(makeDay())
    {
        // About 42 bytes a row, so the text grows without repeated reallocation.
        text.reserve(readings.size() * 42);
        text += kRecordingHeader;
        for (const Reading &reading : readings)
            text += recordingRowUs(reading.timeUs, reading.count);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-history-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string. A
        // unique folder keeps concurrent runs apart.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_folder = pattern;
        std::ofstream(m_folder / dailyRecordingName(kDayStartMs), std::ios::binary) << text;
    }

    std::filesystem::path m_folder;
};

// Rows are those of the last iteration, since every iteration reads the same day. Multiplying by
// the iteration count gives items per second.
void setRows(benchmark::State &state, std::uint64_t rows)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    state.counters["rows"] = static_cast<double>(rows);
}

// The window's rebuild at start: a new history, the day's file read in blocks.
void rebuildFromTheFile(benchmark::State &state)
{
    const Day &day = Day::get();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        History history;
        const RebuildReport report = rebuildFromFolder(day.folder(), 1, kDayStartMs, history);
        rows = report.rows;
        benchmark::DoNotOptimize(history);
    }
    setRows(state, rows);
    state.counters["MB"] = static_cast<double>(day.text.size()) / 1e6;
}
// Each iteration handles millions of rows, so three fixed iterations are enough.
BENCHMARK(rebuildFromTheFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The day's file compressed as the recorder does once the day is over: written, synced, read
// back and compared, the plain file removed.
void compressTheDay(benchmark::State &state)
{
    const Day &day = Day::get();
    CompressedDay result;
    for (auto _ : state) {
        // Writing the fresh plain file is excluded from the timing, so only compressDayFile is
        // measured.
        state.PauseTiming();
        const std::filesystem::path plain = day.freshCopy();
        state.ResumeTiming();
        result = compressDayFile(plain);
        if (result.outcome != CompressedDay::Outcome::Compressed)
            state.SkipWithError(result.why.c_str());
    }
    state.counters["MB"] = static_cast<double>(result.plainBytes) / 1e6;
    state.counters["MB_gz"] = static_cast<double>(result.compressedBytes) / 1e6;
    // Guarded so that a run with no compressed bytes reports 0 instead of dividing by zero.
    state.counters["ratio"] =
        result.compressedBytes > 0
            ? static_cast<double>(result.plainBytes) / static_cast<double>(result.compressedBytes)
            : 0.0;
}
BENCHMARK(compressTheDay)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rebuild of the same 24 hours from the compressed day.
void rebuildFromTheCompressedFile(benchmark::State &state)
{
    const Day &day = Day::get();
    // Fetched outside the loop, so the compression done on the first call is never timed.
    const std::filesystem::path folder = day.compressedFolder();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        History history;
        const RebuildReport report = rebuildFromFolder(folder, 1, kDayStartMs, history);
        rows = report.rows;
        benchmark::DoNotOptimize(history);
    }
    setRows(state, rows);
    state.counters["MB_gz"] = static_cast<double>(std::filesystem::file_size(
                                  folder / (dailyRecordingName(kDayStartMs) + ".gz"))) /
                              1e6;
}
BENCHMARK(rebuildFromTheCompressedFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same without the file: parsing and adding only.
void rebuildFromTheText(benchmark::State &state)
{
    const Day &day = Day::get();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        History history;
        // readRecordingText hands the parsed readings to the callback in spans, and each span goes
        // straight into the history.
        rows = readRecordingText(day.text, [&history](std::span<const Reading> readings) {
                   history.add(readings);
               }).rows;
        benchmark::DoNotOptimize(history);
    }
    setRows(state, rows);
}
BENCHMARK(rebuildFromTheText)->Unit(benchmark::kMillisecond)->Iterations(3);

void parseTheText(benchmark::State &state)
{
    const Day &day = Day::get();
    std::uint64_t rows = 0;
    for (auto _ : state)
        rows = readRecordingText(day.text, [](std::span<const Reading>) {}).rows;
    setRows(state, rows);
}
BENCHMARK(parseTheText)->Unit(benchmark::kMillisecond)->Iterations(3);

void addTheTelegrams(benchmark::State &state)
{
    const Day &day = Day::get();
    for (auto _ : state) {
        History history;
        history.add(day.readings);
        benchmark::DoNotOptimize(history);
    }
    setRows(state, day.readings.size());
    state.counters["bytes"] = static_cast<double>(History().memoryBytes());
}
BENCHMARK(addTheTelegrams)->Unit(benchmark::kMillisecond)->Iterations(3);

const History &filledDay()
{
    // Filled once and shared by the envelope and statistics benchmarks, so none of them time the
    // filling.
    static const History history = [] {
        History filled;
        filled.add(Day::get().readings);
        return filled;
    }();
    return history;
}

// The chart of the last 24 hours, a pixel column each.
void envelopeOfTheDay(benchmark::State &state)
{
    const History &history = filledDay();
    const int width = static_cast<int>(state.range(0));
    // The range is the last 24 hours ending where the second-resolution data ends.
    const std::int64_t toMs = history.keptToMs(Resolution::Second);
    for (auto _ : state)
        benchmark::DoNotOptimize(history.envelope(Resolution::Second, toMs - kDayMs, toMs, width));
}
// Widths of 1000 and 1920 pixels, one column each.
BENCHMARK(envelopeOfTheDay)->Arg(1000)->Arg(1920)->Unit(benchmark::kMicrosecond);

// The same straight from the day's 86,400 seconds, for comparison.
void envelopeOfTheDayFromEverySecond(benchmark::State &state)
{
    const History &history = filledDay();
    const int width = static_cast<int>(state.range(0));
    const std::int64_t toMs = history.keptToMs(Resolution::Second);
    for (auto _ : state) {
        const AggregateSeries seconds = history.aggregates(Resolution::Second, toMs - kDayMs, toMs);
        std::vector<Aggregate> pixels(static_cast<std::size_t>(width));
        // Slot i goes to column i·width/n. With 86,400 slots and width 1000, each column merges 86
        // or 87 seconds, and slot 86,399 lands in column 999. An empty series leaves every column
        // untouched.
        for (std::size_t i = 0; i < seconds.slots.size(); ++i)
            pixels[i * static_cast<std::size_t>(width) / seconds.slots.size()].merge(
                seconds.slots[i]);
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(envelopeOfTheDayFromEverySecond)->Arg(1000)->Unit(benchmark::kMicrosecond);

void statisticsOfTheDay(benchmark::State &state)
{
    const History &history = filledDay();
    const std::int64_t toMs = history.keptToMs(Resolution::Second);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rangeStatistics(history.aggregates(Resolution::Second, toMs - kDayMs, toMs)));
}
BENCHMARK(statisticsOfTheDay)->Unit(benchmark::kMillisecond);

void alarmsOfTheDay(benchmark::State &state)
{
    const Day &day = Day::get();
    for (auto _ : state) {
        // A new detector per iteration, so no state from an earlier pass carries into the next
        // one.
        AlarmDetector detector;
        benchmark::DoNotOptimize(detector.feed(day.readings));
    }
    setRows(state, day.readings.size());
}
BENCHMARK(alarmsOfTheDay)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
