#include "sim/simulateddevice.h"

#include "measurement/frequency.h"
#include "measurement/telegram.h"
#include "sim/pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <unistd.h>

namespace {

constexpr int kMsPerSecond = 1000;
constexpr double kUsPerSecond = 1e6;
constexpr qint64 kNsPerUs = 1000;
constexpr double kPpm = 1e6;
// After a stall of the event loop at most a second of telegrams goes out at once; beyond that
// the schedule starts again from now.
constexpr int kMaxCatchUpSeconds = 1;
constexpr unsigned kByteMask = 0xFF;

// Glitches: every n-th telegram is an awkward one, cycling through the kinds below.
constexpr quint64 kGlitchEvery = 10;
constexpr int kGlitchKinds = 4;
// Split: the second half follows after this gap, long enough to fall into the next poll now
// and then.
constexpr int kSplitGapMs = 7;
constexpr int kSplitPieces = 2;
// Garbage: every n-th telegram is preceded by up to kMaxGarbage stray bytes.
constexpr quint64 kGarbageEvery = 5;
constexpr int kMaxGarbage = 8;
// Silence: of every period, the last part is quiet.
constexpr quint64 kSilencePeriodSeconds = 6;
constexpr quint64 kSilentSeconds = 3;
// HangUp: gone for a while every period.
constexpr quint64 kHangUpPeriodSeconds = 12;
constexpr quint64 kAbsentSeconds = 4;

const std::array<std::pair<const char *, SimulatedDevice::Scenario>, 7> kScenarioNames = {{
    {"normal", SimulatedDevice::Scenario::Normal},
    {"glitches", SimulatedDevice::Scenario::Glitches},
    {"split", SimulatedDevice::Scenario::Split},
    {"garbage", SimulatedDevice::Scenario::Garbage},
    {"burst", SimulatedDevice::Scenario::Burst},
    {"silence", SimulatedDevice::Scenario::Silence},
    {"hangup", SimulatedDevice::Scenario::HangUp},
}};

// A count close to the given one (same high byte) with the given low byte.
quint16 withLowByte(quint16 count, quint8 low)
{
    return static_cast<quint16>((count & ~kByteMask) | low);
}

qint64 wallClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

SimulatedDevice::SimulatedDevice(QObject *parent)
    : QObject(parent),
      m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tavelkorn-sim-XXXXXX")),
      m_random(FrequencyModel::kDefaultSeed)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedDevice::tick);
    m_pieceTimer.setSingleShot(true);
    m_pieceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pieceTimer, &QTimer::timeout, this, &SimulatedDevice::sendDuePieces);
    m_timer.setSingleShot(true);
    m_adapterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_adapterTimer, &QTimer::timeout, this, &SimulatedDevice::releaseHeld);
    m_clock.start();
    if (m_dir->isValid()) {
        // Qt Serial Port names its lock file after the port, in some versions after the file
        // name alone: keep even that unique.
        m_devicePath = m_dir->filePath("tty" + QFileInfo(m_dir->path()).fileName());
        openPty();
    }
}

SimulatedDevice::~SimulatedDevice()
{
    closePty();
}

bool SimulatedDevice::isPresent() const
{
    return m_pty != nullptr;
}

QString SimulatedDevice::devicePath() const
{
    return m_devicePath;
}

QString SimulatedDevice::ptyName() const
{
    return m_ptyName;
}

int SimulatedDevice::masterHandle() const
{
    return m_pty ? m_pty->master() : -1;
}

bool SimulatedDevice::openPty()
{
    auto pty = std::make_unique<PseudoTerminal>();
    if (!pty->isOpen())
        return false;
    const QString slave = QString::fromStdString(pty->slaveName());
    QFile::remove(m_devicePath);
    if (!QFile::link(slave, m_devicePath))
        return false;
    m_pty = std::move(pty);
    m_ptyName = slave;
    return true;
}

void SimulatedDevice::closePty()
{
    if (!m_pty)
        return;
    m_pty.reset();
    m_ptyName.clear();
    QFile::remove(m_devicePath);
    // What was still to be sent belonged to the line that is gone.
    m_pieces.clear();
    m_pieceTimer.stop();
    m_held.clear();
}

bool SimulatedDevice::writeBytes(const QByteArray &bytes)
{
    if (!m_pty)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_pty->master(), bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool SimulatedDevice::writeTelegram(quint16 count, bool withLf)
{
    return writeBytes(telegram(count, withLf));
}

void SimulatedDevice::writeInPieces(const QByteArray &bytes, int pieces, int gapMs)
{
    pieces = std::clamp(pieces, 1, static_cast<int>(std::max<qsizetype>(bytes.size(), 1)));
    const qsizetype size = bytes.size() / pieces;
    const qint64 now = m_clock.elapsed();
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = i + 1 == pieces ? bytes.mid(i * size) : bytes.mid(i * size, size);
        m_pieces.push_back({piece, now + static_cast<qint64>(i) * gapMs});
    }
    sendDuePieces();
}

void SimulatedDevice::sendDuePieces()
{
    const qint64 now = m_clock.elapsed();
    while (!m_pieces.empty() && m_pieces.front().dueMs <= now) {
        writeBytes(m_pieces.front().bytes);
        m_pieces.pop_front();
    }
    if (!m_pieces.empty())
        m_pieceTimer.start(static_cast<int>(m_pieces.front().dueMs - now));
}

void SimulatedDevice::hangUp()
{
    if (!m_pty)
        return;
    closePty();
    Q_EMIT presenceChanged(false);
}

bool SimulatedDevice::comeBack()
{
    if (m_pty)
        return true;
    if (m_devicePath.isEmpty() || !openPty())
        return false;
    Q_EMIT presenceChanged(true);
    return true;
}

void SimulatedDevice::start(int telegramsPerSecond)
{
    m_rate = std::max(1, telegramsPerSecond);
    m_ticks = 0;
    m_running = true;
    m_dueUs = static_cast<double>(m_clock.nsecsElapsed() / kNsPerUs);
    scheduleNext();
    if (m_adapterBurstMs > 0)
        m_adapterTimer.start(m_adapterBurstMs);
    tick();
}

void SimulatedDevice::stop()
{
    m_running = false;
    m_timer.stop();
    m_adapterTimer.stop();
    releaseHeld();
}

bool SimulatedDevice::isRunning() const
{
    return m_running;
}

void SimulatedDevice::setAdapterBurstMs(int burstMs)
{
    m_adapterBurstMs = std::max(0, burstMs);
    if (m_adapterBurstMs == 0) {
        m_adapterTimer.stop();
        releaseHeld();
    } else if (m_running) {
        m_adapterTimer.start(m_adapterBurstMs);
    }
}

bool SimulatedDevice::setTruthFile(const QString &path)
{
    m_truth.close();
    if (path.isEmpty())
        return true;
    m_truth.setFileName(path);
    // Each clock read once before the first line: under an emulator the first read translates
    // its code and takes some hundred microseconds, which would land in the first send's time.
    static_cast<void>(wallClockUs());
    static_cast<void>(m_clock.nsecsElapsed());
    return m_truth.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void SimulatedDevice::scheduleNext()
{
    // Each telegram stands for one mains period of the model.
    m_model.advance(1.0 / m_rate);
    const double hz = m_model.frequency();
    m_dueUs += kUsPerSecond * kDefaultRate / (hz * m_rate);
    m_meterTicks += kTicksPerSecond * (1.0 + m_crystalPpm / kPpm) / hz;
    const qint64 ticks = std::llround(m_meterTicks);
    m_dueCount = static_cast<quint16>(std::clamp<qint64>(ticks - m_countedTicks, 0, 0xFFFF));
    m_countedTicks = ticks;
}

void SimulatedDevice::tick()
{
    if (!m_running)
        return;
    const auto nowUs = static_cast<double>(m_clock.nsecsElapsed() / kNsPerUs);
    for (int sent = 0; m_dueUs <= nowUs && m_running; ++sent) {
        if (sent == m_rate * kMaxCatchUpSeconds) {
            m_dueUs = nowUs;
            break;
        }
        sendOne();
        scheduleNext();
    }
    if (m_running) {
        const double waitMs = std::max(0.0, m_dueUs - nowUs) / kMsPerSecond;
        m_timer.start(static_cast<int>(std::ceil(waitMs)));
    }
}

void SimulatedDevice::sendOne()
{
    ++m_ticks;
    const quint64 second = m_ticks / static_cast<quint64>(m_rate);

    switch (m_scenario) {
    case Scenario::Normal:
        sendNormal();
        break;
    case Scenario::Glitches:
        if (m_ticks % kGlitchEvery == 0)
            sendGlitch();
        else
            sendNormal();
        break;
    case Scenario::Split:
        writeTruth();
        writeInPieces(telegram(m_dueCount), kSplitPieces, kSplitGapMs);
        break;
    case Scenario::Garbage:
        if (m_ticks % kGarbageEvery == 0)
            sendGarbage();
        sendNormal();
        break;
    case Scenario::Burst:
        writeTruth();
        m_burst += telegram(m_dueCount);
        if (m_ticks % static_cast<quint64>(m_rate) == 0)
            flushBurst();
        break;
    case Scenario::Silence:
        if (second % kSilencePeriodSeconds < kSilencePeriodSeconds - kSilentSeconds)
            sendNormal();
        break;
    case Scenario::HangUp: {
        const bool absent = second % kHangUpPeriodSeconds >= kHangUpPeriodSeconds - kAbsentSeconds;
        if (absent)
            hangUp();
        else if (comeBack())
            sendNormal();
        break;
    }
    }
}

void SimulatedDevice::writeTruth()
{
    if (!m_truth.isOpen())
        return;
    // The period ended at its due time; the timer may have fired a little later. The wall clock
    // is read between two reads of the schedule's clock and taken for their middle, so the time
    // the reads take (long under an emulator) moves no send.
    const auto beforeUs = static_cast<double>(m_clock.nsecsElapsed() / kNsPerUs);
    const qint64 wallUs = wallClockUs();
    const auto afterUs = static_cast<double>(m_clock.nsecsElapsed() / kNsPerUs);
    const auto lateUs = std::llround((beforeUs + afterUs) / 2.0 - m_dueUs);
    m_truth.write(QByteArray::number(wallUs - lateUs) + '\n');
}

void SimulatedDevice::send(const QByteArray &bytes)
{
    if (m_adapterBurstMs > 0)
        m_held += bytes;
    else
        writeBytes(bytes);
}

void SimulatedDevice::releaseHeld()
{
    if (m_held.isEmpty())
        return;
    writeBytes(m_held);
    m_held.clear();
}

void SimulatedDevice::sendNormal()
{
    writeTruth();
    QByteArray bytes = telegram(m_dueCount);
    // The count's low byte lost on the line: what arrives is no telegram.
    if (m_lostByteEvery > 0 && m_ticks % static_cast<quint64>(m_lostByteEvery) == 0)
        bytes.remove(1, 1);
    send(bytes);
}

void SimulatedDevice::sendGlitch()
{
    writeTruth();
    const quint16 count = m_dueCount;
    switch ((m_ticks / kGlitchEvery) % kGlitchKinds) {
    case 0:
        send(telegram(withLowByte(count, kLineFeed)));
        break;
    case 1:
        send(telegram(withLowByte(count, kCarriageReturn)));
        break;
    case 2:
        send(telegram(0));
        break;
    default:
        send(telegram(count, false));
        break;
    }
}

void SimulatedDevice::sendGarbage()
{
    std::uniform_int_distribution<int> length(1, kMaxGarbage);
    std::uniform_int_distribution<int> byte(0, static_cast<int>(kByteMask));
    QByteArray garbage;
    for (int i = length(m_random); i > 0; --i)
        garbage.append(static_cast<char>(byte(m_random)));
    send(garbage);
}

void SimulatedDevice::flushBurst()
{
    send(m_burst);
    m_burst.clear();
}

QByteArray SimulatedDevice::telegram(quint16 count, bool withLf)
{
    const std::vector<std::uint8_t> bytes = encodeTelegram(count, withLf);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

std::optional<SimulatedDevice::Scenario> SimulatedDevice::scenarioFromName(const QString &name)
{
    for (const auto &[text, scenario] : kScenarioNames) {
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return scenario;
    }
    return std::nullopt;
}

QStringList SimulatedDevice::scenarioNames()
{
    QStringList names;
    for (const auto &entry : kScenarioNames)
        names.append(QLatin1String(entry.first));
    return names;
}
