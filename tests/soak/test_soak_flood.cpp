#include "acquisition/monitor.h"
#include "core/localreadout.h"
#include "gui/configfrm.h"
#include "gui/readoutlabel.h"
#include "measurement/frequency.h"
#include "measurement/telegram.h"
#include "serial/commportdriver.h"
#include "sim/demoinventory.h"
#include "sim/simulateddevice.h"
#include "tests/soak/soak.h"
#include "tests/support/processprobes.h"
#include "tests/support/waiting.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

constexpr int kBytesPerSecond = 11520; // 115200 baud, ten bits a byte
constexpr int kMsPerSecond = 1000;
constexpr int kTickMs = 10;
constexpr int kFloodMs = 20'000;
constexpr int kWarmUpMs = 5000;
constexpr int kQuietMs = 300; // six polling periods without a chunk: the backlog is gone
// The link takes at most 128 bytes per 50 ms poll, so the kernel queue filled by the flood
// drains slowly.
constexpr int kDrainTimeoutMs = 60'000;
constexpr int kShowTimeoutMs = 2000;
constexpr qint64 kMemoryGrowthBound = 16 * 1024 * 1024;
// AddressSanitizer keeps freed memory in quarantine, so resident memory grows without a leak;
// its leak check at exit stands in for the bound there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsQuarantined = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsQuarantined = true;
#else
constexpr bool kMemoryIsQuarantined = false;
#endif
#else
constexpr bool kMemoryIsQuarantined = false;
#endif
constexpr quint16 kLowCount = 39940;
constexpr quint16 kHighCount = 40060;
constexpr quint16 kFinalCount = 40040;
constexpr int kTelegramPercent = 60;
constexpr int kMaxStrayBytes = 8;
constexpr unsigned kSeed = 115200;
constexpr char kEndMark = kTelegramEnd;

// A mix of telegrams and stray bytes at the byte rate of the line. Stray bytes never hold the
// end mark 0x45 and no count has it in either byte, so every 0x45 that reaches the link ends a
// telegram that was written, even where a full system queue cut a write short: any reading the
// window shows must be one of the counts written.
class LineFlood
{
public:
    explicit LineFlood(SimulatedDevice &device) : m_device(device)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_device, [this] { tick(); });
    }

    void start()
    {
        m_clock.start();
        m_timer.start(kTickMs);
    }
    void stop() { m_timer.stop(); }

    const std::set<QString> &texts() const { return m_texts; }
    qint64 offered = 0;
    qint64 telegrams = 0;
    qint64 cutWrites = 0; // the system queue was full: the rest of the write was dropped

private:
    void tick()
    {
        const qint64 due = m_clock.elapsed() * kBytesPerSecond / kMsPerSecond - offered;
        QByteArray chunk;
        while (chunk.size() < due) {
            if (m_percent(m_random) < kTelegramPercent)
                appendTelegram(chunk);
            else
                appendStrayBytes(chunk);
        }
        offered += chunk.size();
        if (!chunk.isEmpty() && !m_device.writeBytes(chunk))
            ++cutWrites;
    }

    void appendTelegram(QByteArray &chunk)
    {
        quint16 count = 0;
        do {
            count = static_cast<quint16>(m_count(m_random));
        } while ((count & 0xFF) == static_cast<quint8>(kEndMark) ||
                 (count >> 8) == static_cast<quint8>(kEndMark));
        chunk += SimulatedDevice::telegram(count, m_percent(m_random) % 2 == 0);
        m_texts.insert(readout(count));
        ++telegrams;
    }

    void appendStrayBytes(QByteArray &chunk)
    {
        for (int n = m_strayLength(m_random); n > 0; --n) {
            const int byte = m_strayByte(m_random);
            // Everything but the end mark: start marks, CR and LF included.
            chunk.append(
                static_cast<char>(byte >= static_cast<quint8>(kEndMark) ? byte + 1 : byte));
        }
    }

public:
    static QString readout(quint16 count) { return localReadoutText(frequencyFromCount(count)); }

private:
    SimulatedDevice &m_device;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::set<QString> m_texts;
    std::mt19937 m_random{kSeed};
    std::uniform_int_distribution<int> m_percent{0, 99};
    std::uniform_int_distribution<int> m_count{kLowCount, kHighCount};
    std::uniform_int_distribution<int> m_strayLength{1, kMaxStrayBytes};
    std::uniform_int_distribution<int> m_strayByte{0, 0xFE};
};

TEST(SoakFlood, MixedTelegramsAndStrayBytesAtTheFullLineRate)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.isPresent());
    DemoInventory inventory(device.devicePath(), device.ptyName());
    Monitor monitor(inventory);
    Tconfig window(monitor);
    window.show();
    ASSERT_TRUE(window.comport->IsOpen());

    LineFlood flood(device);
    quint32 largestChunk = 0;
    qint64 chunks = 0;
    qint64 emptyChunks = 0;
    qint64 bytesReceived = 0;
    QString lastText = window.freqlbl->text();
    QStringList foreignTexts;
    QElapsedTimer sinceLastChunk;
    sinceLastChunk.start();
    // Connected after the window's own handler, so the readout is already updated.
    QObject::connect(window.comport, &CommPortDriver::receiveData, &window,
                     [&](QObject *, const QByteArray &chunk) {
                         const auto size = static_cast<quint32>(chunk.size());
                         largestChunk = std::max(largestChunk, size);
                         ++chunks;
                         emptyChunks += size == 0;
                         bytesReceived += size;
                         sinceLastChunk.restart();
                         const QString text = window.freqlbl->text();
                         if (text != lastText && flood.texts().count(text) == 0)
                             foreignTexts << text;
                         lastText = text;
                     });

    flood.start();
    runFor(kWarmUpMs);
    const qint64 residentAfterWarmUp = residentBytes();
    runFor(kFloodMs - kWarmUpMs);
    flood.stop();
    const qint64 residentAtEnd = residentBytes();

    QElapsedTimer drain;
    drain.start();
    ASSERT_TRUE(waitUntil([&] { return sinceLastChunk.elapsed() > kQuietMs; }, kDrainTimeoutMs))
        << "the link never caught up with the backlog";
    const qint64 drainMs = drain.elapsed() - kQuietMs;

    ASSERT_TRUE(device.writeTelegram(kFinalCount));
    const QString finalText = LineFlood::readout(kFinalCount);
    EXPECT_TRUE(waitUntil([&] { return window.freqlbl->text() == finalText; }, kShowTimeoutMs))
        << "readout shows " << qPrintable(window.freqlbl->text());

    soak::report("flood", QStringLiteral("offered %1 bytes (%2 telegrams) in %3 s, %4 writes cut "
                                         "short by a full queue")
                              .arg(flood.offered)
                              .arg(flood.telegrams)
                              .arg(kFloodMs / kMsPerSecond)
                              .arg(flood.cutWrites));
    soak::report("flood", QStringLiteral("received %1 bytes in %2 chunks, largest %3 bytes; "
                                         "backlog drained %4 ms after the flood")
                              .arg(bytesReceived)
                              .arg(chunks)
                              .arg(largestChunk)
                              .arg(drainMs));
    soak::report("flood", QStringLiteral("resident memory %1 KiB after warm-up, %2 KiB at the end")
                              .arg(residentAfterWarmUp / 1024)
                              .arg(residentAtEnd / 1024));

    EXPECT_GT(chunks, 0);
    EXPECT_LE(largestChunk, static_cast<quint32>(CommPortDriver::kMinBufSize));
    EXPECT_EQ(emptyChunks, 0);
    EXPECT_TRUE(foreignTexts.isEmpty())
        << "readings that were never sent: " << qPrintable(foreignTexts.join(", "));
    if (!kMemoryIsQuarantined) {
        EXPECT_LT(residentAtEnd - residentAfterWarmUp, kMemoryGrowthBound);
    }
    EXPECT_TRUE(window.comport->IsOpen());
}

} // namespace
