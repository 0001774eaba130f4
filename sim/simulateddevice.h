#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <random>

#include "sim/frequencymodel.h"

class PseudoTerminal;
class QTemporaryDir;

// The measuring device on a pseudo-terminal: it keeps the master side, the link opens the
// slave through a stable symlink (devicePath()) that survives a hang-up and come-back. It sends
// telegrams from a FrequencyModel at a chosen rate, in one of several scenarios, and offers raw
// writes for tests. Everything runs on the thread that owns it.
class SimulatedDevice : public QObject
{
    Q_OBJECT

public:
    enum class Scenario {
        Normal,   // one telegram per tick
        Glitches, // now and then a count with a 0x0A/0x0D low byte, a count of 0, no LF
        Split,    // every telegram in two writes a few milliseconds apart
        Garbage,  // stray bytes between telegrams
        Burst,    // a second's telegrams in one write, more than one receive chunk
        Silence,  // sends for a while, then falls silent for a while
        HangUp,   // vanishes now and then and comes back at the same path
    };

    static constexpr int kDefaultRate = 50; // telegrams per second: one per mains period

    explicit SimulatedDevice(QObject *parent = nullptr);
    ~SimulatedDevice() override;

    // The pseudo-terminal is there (not hung up).
    bool isPresent() const;
    // Stable path the link opens; even its file name alone is unique, so lock files never collide.
    QString devicePath() const;
    // The pseudo-terminal slave the path points to now ("/dev/pts/7"); empty when hung up.
    QString ptyName() const;
    // The master side, -1 when hung up. termios calls on it act on the slave's settings.
    int masterHandle() const;

    // Raw output; false when hung up or the system queue is full (the bytes are dropped).
    bool writeTelegram(quint16 count, bool withLf = true);
    bool writeBytes(const QByteArray &bytes);
    // Writes the bytes in the given number of pieces, gapMs apart, from the event loop. Pieces
    // still waiting hold back later ones: the device never reorders bytes.
    void writeInPieces(const QByteArray &bytes, int pieces, int gapMs);

    // The device vanishes: the master closes, the symlink goes.
    void hangUp();
    // A new pseudo-terminal behind the same path. Does nothing when present.
    bool comeBack();

    // The generator: telegrams from the model at the given rate in the chosen scenario. Each
    // telegram goes out at the end of its period, as the device sends it, and its count is
    // that period in the device's ticks; the running sum of the counts is the device's clock.
    // At the default rate the periods are the model's mains periods; at another rate they are
    // shortened or stretched to that rate while the counts stay the mains periods'.
    void start(int telegramsPerSecond = kDefaultRate);
    void stop();
    bool isRunning() const;
    void setScenario(Scenario scenario) { m_scenario = scenario; }
    Scenario scenario() const { return m_scenario; }
    FrequencyModel &model() { return m_model; }

    // What real hardware does, for measuring against the truth. A crystal off by ppm: a fast
    // one counts more ticks per period. An adapter that holds the generator's bytes and
    // releases them every burstMs (0: at once; raw writes never wait). One byte of every n-th
    // telegram lost on the line (0: none). Applies from the next telegram.
    void setCrystalPpm(double ppm) { m_crystalPpm = ppm; }
    double crystalPpm() const { return m_crystalPpm; }
    void setAdapterBurstMs(int burstMs);
    int adapterBurstMs() const { return m_adapterBurstMs; }
    void setLostByteEvery(int telegrams) { m_lostByteEvery = std::max(0, telegrams); }
    int lostByteEvery() const { return m_lostByteEvery; }
    // Writes each generated telegram's true send time, wall-clock microseconds since the
    // epoch, one per line, as it sends (a telegram that lost a byte too); an empty path stops.
    // False, with nothing written, when the file cannot be created.
    bool setTruthFile(const QString &path);

    // The telegram's bytes (encodeTelegram) as the device writes them.
    static QByteArray telegram(quint16 count, bool withLf = true);
    static std::optional<Scenario> scenarioFromName(const QString &name);
    static QStringList scenarioNames();

Q_SIGNALS:
    void presenceChanged(bool present);

private:
    bool openPty();
    void closePty();
    void tick();
    void sendOne();
    void scheduleNext();
    void send(const QByteArray &bytes);
    void releaseHeld();
    void writeTruth();
    void sendNormal();
    void sendGlitch();
    void sendGarbage();
    void flushBurst();
    void sendDuePieces();

    struct Piece
    {
        QByteArray bytes;
        qint64 dueMs = 0;
    };

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_devicePath;
    QString m_ptyName;
    std::unique_ptr<PseudoTerminal> m_pty; // none while hung up

    // Pieces of split writes waiting for their time, oldest first.
    std::deque<Piece> m_pieces;
    QTimer m_pieceTimer;
    QElapsedTimer m_clock;

    QTimer m_timer;
    bool m_running = false;
    int m_rate = kDefaultRate;
    quint64 m_ticks = 0;
    // The schedule, on m_clock: the next telegram's send time and count.
    double m_dueUs = 0.0;
    quint16 m_dueCount = 0;
    double m_meterTicks = 0.0; // the device's clock, continuous
    qint64 m_countedTicks = 0; // what the counts sent so far sum to
    double m_crystalPpm = 0.0;
    int m_adapterBurstMs = 0;
    QByteArray m_held; // bytes the adapter holds
    QTimer m_adapterTimer;
    int m_lostByteEvery = 0;
    QFile m_truth;
    Scenario m_scenario = Scenario::Normal;
    FrequencyModel m_model;
    std::mt19937 m_random;
    QByteArray m_burst;
};
