#pragma once

#include <QLocale>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

// The host clock's state as the kernel keeps it (adjtimex): whether a time daemon has it
// synchronised, and the error it estimates.
struct HostClockState
{
    bool synchronised = false;
    std::int64_t estimatedErrorUs = 0;

    bool operator==(const HostClockState &) const = default;
};

// Watches the host clock's state: read at start and every kCheckIntervalMs, a signal when it
// changes. The source is the kernel's unless a test gives another; nothing from it is a
// state not known (no such call on this system).
class HostClockWatch : public QObject
{
    Q_OBJECT

public:
    using Source = std::function<std::optional<HostClockState>()>;

    static constexpr int kCheckIntervalMs = 10'000;
    // The estimated error changes with every adjustment of the daemon: only a move by this
    // much, or by half of what it was, is a change worth a line.
    static constexpr std::int64_t kErrorStepUs = 1000;

    explicit HostClockWatch(QObject *parent = nullptr);
    HostClockWatch(Source source, QObject *parent = nullptr);

    // The kernel's state: adjtimex on Linux, nothing elsewhere or when it fails.
    static std::optional<HostClockState> readKernel();
    // Whether b is a change against a worth telling.
    static bool differs(const std::optional<HostClockState> &a,
                        const std::optional<HostClockState> &b);

    void setSource(Source source) { m_source = std::move(source); }
    // Reads the state now, then every kCheckIntervalMs.
    void start();
    // Reads the state now; changed() when it differs from the last one told.
    void check();
    std::optional<HostClockState> state() const { return m_state; }

Q_SIGNALS:
    void changed(const std::optional<HostClockState> &state);

private:
    Source m_source;
    QTimer m_timer;
    std::optional<HostClockState> m_state;
    bool m_checked = false;
};

// "synchronisiert (geschätzter Fehler 1,2 ms)", "nicht synchronisiert", "unbekannt".
QString hostClockText(const std::optional<HostClockState> &state, const QLocale &locale);
// "+12,3 ppm", "noch nicht gemessen": the meter's clock against the host's.
QString meterClockText(std::optional<double> ppm, const QLocale &locale);

// The meter's rate a grid time deviation is corrected by: the rate is measured against the host's
// clock, which keeps true time only while synchronised; else nothing, the meter taken as it reads.
std::optional<double> timeDeviationCorrectionPpm(std::optional<double> meterPpm,
                                                 const std::optional<HostClockState> &host);
