// Grid events over 100 stations' streams: a minute of each station's telegrams, read from a
// recording file of its own, fed to the watch poll by poll as a window gets them, station by
// station, with its check once a second. The figure is the time per second of data, for all
// 100 stations together (target: far below a second, since the window does it beside
// everything else). The streams hold a step all stations see a few milliseconds apart, chatter
// about the band's limit at a third of them, and a step at one station alone.

#include "acquisition/grideventwatch.h"
#include "history/recordingrowparser.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kStations = 100;
constexpr std::int64_t kSeconds = 60;
constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kPeriodUs = 20'000;
constexpr std::int64_t kPollUs = 50'000;
// 2026-12-16T10:00:00Z
constexpr std::int64_t kStartUs = 1'797'415'200'000'000;
constexpr double kWanderHz = 0.015;
constexpr double kWanderPeriodS = 40.0;
constexpr double kNoiseHz = 0.002;
constexpr double kGridStepAtS = 10.0;
constexpr double kGridStepHz = 0.060;
constexpr std::int64_t kGridStepSpreadUs = 1000; // per station
constexpr double kChatterFromS = 25.0;
constexpr double kChatterToS = 40.0;
constexpr double kChatterOutHz = 49.795;
constexpr double kChatterInHz = 49.812;
constexpr double kChatterCycleS = 2.8;
constexpr double kChatterOutS = 2.5;
constexpr double kLocalStepAtS = 50.0;
constexpr int kLocalStation = 7;

double truthHz(int station, double t, std::uint32_t &noise)
{
    noise = noise * 1664525u + 1013904223u;
    const double jitter = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 2 * kNoiseHz;
    double hz = 50.0 + kWanderHz * std::sin(2 * std::numbers::pi * t / kWanderPeriodS) + jitter;
    const double stepAt =
        kGridStepAtS + static_cast<double>(station * kGridStepSpreadUs) / kUsPerSecond;
    if (t >= stepAt)
        hz -= kGridStepHz;
    if (station % 3 == 0 && t >= kChatterFromS && t < kChatterToS)
        hz = std::fmod(t - kChatterFromS, kChatterCycleS) < kChatterOutS ? kChatterOutHz
                                                                         : kChatterInHz;
    if (station == kLocalStation && t >= kLocalStepAtS)
        hz -= kGridStepHz;
    return hz;
}

struct Streams
{
    std::vector<QString> names;
    std::vector<std::vector<Reading>> telegrams;
};

// Written once into a temporary folder and read back, one file a station.
const Streams &streams()
{
    static const Streams all = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-gridevents-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::filesystem::path folder = pattern;
        Streams s;
        for (int station = 0; station < kStations; ++station) {
            std::filesystem::path file = folder / std::to_string(station);
            file += ".csv";
            {
                std::ofstream out(file, std::ios::binary);
                out << kRecordingHeader;
                std::uint32_t noise = static_cast<std::uint32_t>(station) + 1;
                for (std::int64_t t = station * 100; t < kSeconds * kUsPerSecond; t += kPeriodUs)
                    out << recordingRowUs(
                        kStartUs + t, countFromFrequency(truthHz(
                                          station, static_cast<double>(t) / kUsPerSecond, noise)));
            }
            std::ifstream in(file, std::ios::binary);
            std::string line;
            std::getline(in, line);
            RecordingRowParser parser;
            std::vector<Reading> readings;
            Reading reading;
            while (std::getline(in, line))
                if (parser.parse(line, reading))
                    readings.push_back(reading);
            s.names.push_back(QStringLiteral("s%1").arg(station));
            s.telegrams.push_back(std::move(readings));
        }
        std::filesystem::remove_all(folder);
        return s;
    }();
    return all;
}

void detection(benchmark::State &state)
{
    const Streams &s = streams();
    std::size_t found = 0;
    std::size_t gridWide = 0;
    ClockInfo synchronized;
    synchronized.hostSynchronized = true;
    std::vector<Reading> poll;
    for (auto _ : state) {
        GridEventWatch watch;
        std::int64_t nowUs = kStartUs;
        watch.setClock([&nowUs] { return nowUs; });
        std::vector<std::size_t> next(s.telegrams.size(), 0);
        for (nowUs = kStartUs + kPollUs; nowUs <= kStartUs + kSeconds * kUsPerSecond;
             nowUs += kPollUs) {
            for (std::size_t i = 0; i < s.telegrams.size(); ++i) {
                const std::vector<Reading> &all = s.telegrams[i];
                poll.clear();
                while (next[i] < all.size() && all[next[i]].timeUs < nowUs)
                    poll.push_back(all[next[i]++]);
                watch.take(s.names[i], poll, synchronized);
            }
            if ((nowUs - kStartUs) % kUsPerSecond == 0)
                watch.check();
        }
        watch.finish();
        found = watch.found().size();
        gridWide = static_cast<std::size_t>(
            std::count_if(watch.found().begin(), watch.found().end(), [](const GridEvent &e) {
                return e.reach == GridEvent::Reach::GridWide;
            }));
    }
    state.counters["us_per_data_second"] = benchmark::Counter(
        static_cast<double>(kSeconds) / kUsPerSecond,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["stations"] = kStations;
    state.counters["grid_events"] = static_cast<double>(found);
    state.counters["grid_wide"] = static_cast<double>(gridWide);
}
BENCHMARK(detection)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The watch's timer needs the event dispatcher; the bench calls its check itself.
    QCoreApplication app(argc, argv);
    streams();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
