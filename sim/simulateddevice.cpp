#include "sim/simulateddevice.h"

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
#include <unistd.h>

namespace {

constexpr int kMsPerSecond = 1000;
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
    m_timer.start(std::max(1, kMsPerSecond / m_rate));
}

void SimulatedDevice::stop()
{
    m_timer.stop();
}

bool SimulatedDevice::isRunning() const
{
    return m_timer.isActive();
}

void SimulatedDevice::tick()
{
    // Each telegram stands for one mains period of the model.
    m_model.advance(1.0 / m_rate);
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
        writeInPieces(telegram(m_model.count()), kSplitPieces, kSplitGapMs);
        break;
    case Scenario::Garbage:
        if (m_ticks % kGarbageEvery == 0)
            sendGarbage();
        sendNormal();
        break;
    case Scenario::Burst:
        m_burst += telegram(m_model.count());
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

void SimulatedDevice::sendNormal()
{
    writeTelegram(m_model.count());
}

void SimulatedDevice::sendGlitch()
{
    const quint16 count = m_model.count();
    switch ((m_ticks / kGlitchEvery) % kGlitchKinds) {
    case 0:
        writeTelegram(withLowByte(count, kLineFeed));
        break;
    case 1:
        writeTelegram(withLowByte(count, kCarriageReturn));
        break;
    case 2:
        writeTelegram(0);
        break;
    default:
        writeTelegram(count, false);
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
    writeBytes(garbage);
}

void SimulatedDevice::flushBurst()
{
    writeBytes(m_burst);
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
