/*
 * Splits the CPU a poll costs into parts by timing each part alone over 3000 rounds of this
 * thread's CPU time. Chunks of encoded telegrams and their readings are built once for the 100
 * polls of a cycle, and later rounds reuse them with their times moved on. A part that contains
 * another is reported as a difference, as with the consumers behind the bare stream.
 */
#include "bench/pollparts.h"

#include "acquisition/eventwatch.h"
#include "acquisition/monitor.h"
#include "acquisition/readingstream.h"
#include "acquisition/silencewatch.h"
#include "bench/devicechild.h"
#include "core/localreadout.h"
#include "gui/configfrm.h"
#include "gui/simscope.h"
#include "history/history.h"
#include "measurement/chartposition.h"
#include "measurement/frequency.h"
#include "measurement/reading.h"
#include "measurement/telegram.h"
#include "recording/recorder.h"
#include "tests/support/processprobes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int kRounds = 3000;
constexpr int kTelegramsPerPoll = 3; // 50 telegrams/s in 50 ms polls bring two or three
constexpr std::int64_t kPollMs = 50;
constexpr double kUsPerSecond = 1e6;

// The counts of the i-th poll, running through the device's cycle as the live run does.
std::array<std::uint16_t, kTelegramsPerPoll> countsOf(int poll)
{
    std::array<std::uint16_t, kTelegramsPerPoll> counts{};
    for (int k = 0; k < kTelegramsPerPoll; ++k)
        counts[k] = DeviceChild::countOf((poll * kTelegramsPerPoll + k) % DeviceChild::kCycle);
    return counts;
}

QByteArray chunkOf(int poll)
{
    QByteArray chunk;
    for (const std::uint16_t count : countsOf(poll)) {
        const std::vector<std::uint8_t> bytes = encodeTelegram(count, true);
        chunk.append(reinterpret_cast<const char *>(bytes.data()),
                     static_cast<qsizetype>(bytes.size()));
    }
    return chunk;
}

// Microseconds of this thread's CPU per call of step(i).
double usPerRound(const std::function<void(int)> &step)
{
    const double before = threadCpuSeconds();
    for (int i = 0; i < kRounds; ++i)
        step(i);
    return (threadCpuSeconds() - before) / kRounds * kUsPerSecond;
}

} // namespace

PollParts measurePollParts(Tconfig &window, PortInventory &inventory)
{
    PollParts parts;
    std::vector<QByteArray> chunks;
    std::vector<std::vector<Reading>> polls;
    const std::int64_t startMs = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < DeviceChild::kCycle; ++i) {
        chunks.push_back(chunkOf(i));
        const auto counts = countsOf(i);
        polls.push_back(readingsOfChunk(startMs + i * kPollMs, counts));
    }
    // Times that go on, as the stream's do, so the history and the event watch move on.
    const auto pollAt = [&](int i) {
        std::vector<Reading> readings = polls[static_cast<std::size_t>(i % DeviceChild::kCycle)];
        // Each pass through the 100 polls adds 5 s in microseconds: poll 250 gets 2 × 100 × 50 ×
        // 1000 = 10,000,000 µs on top of poll 50's times.
        const std::int64_t shiftUs = static_cast<std::int64_t>(i / DeviceChild::kCycle) *
                                     DeviceChild::kCycle * kPollMs * 1000;
        for (Reading &reading : readings)
            reading.timeUs += shiftUs;
        return readings;
    };
    const auto chunkAt = [&](int i) -> const QByteArray & {
        return chunks[static_cast<std::size_t>(i % DeviceChild::kCycle)];
    };

    ReadingStream bare(inventory);
    // The stream with nothing attached; the monitor's figure minus this one leaves what its
    // consumers add.
    parts.streamAndDecoder = usPerRound([&](int i) { bare.receive(chunkAt(i)); });
    {
        Monitor probe(inventory);
        probe.silence().start();
        parts.consumers =
            usPerRound([&](int i) { probe.stream().receive(chunkAt(i)); }) - parts.streamAndDecoder;
    }

    // Built beforehand so that copying and shifting the readings stay out of every timed round.
    std::vector<std::vector<Reading>> timed;
    timed.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i)
        timed.push_back(pollAt(i));
    {
        Recorder recorder;
        // Each consumer is timed on its own fresh object, and all of them are destroyed when this
        // block ends.
        parts.recorder = usPerRound([&](int i) { recorder.record(timed[i]); });
        SilenceWatch silence;
        silence.start();
        parts.silenceWatch = usPerRound([&](int) { silence.telegramArrived(); });
        EventWatch events;
        parts.eventWatch = usPerRound([&](int i) { events.take(timed[i]); });
        History history;
        parts.history = usPerRound([&](int i) { history.add(timed[i]); });
    }

    parts.readoutText = usPerRound([&](int i) {
        // Only each poll's last reading is converted; Q_UNUSED keeps the unused text from drawing
        // a warning.
        const auto text = localReadoutText(frequencyFromCount(timed[i].back().count));
        Q_UNUSED(text);
    });
    parts.chartValue = usPerRound([&](int i) {
        const std::uint16_t count = timed[i].back().count;
        const std::int32_t position = chartPosition(frequencyFromCount(count));
        window.scope->setPosition(position);
        window.scope2->setPosition(position);
        const double hz = frequencyHz(count);
        window.scope->setValue(hz);
        window.scope2->setValue(hz);
    });
    parts.windowHandler = usPerRound([&](int i) {
        window.comportReceiveData(&window, timed[i]);
        // Includes the event-loop pass, so whatever the handler posts is counted too.
        QCoreApplication::processEvents();
    });
    return parts;
}
