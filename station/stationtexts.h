#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "acquisition/hostclock.h"
#include "acquisition/linkstatus.h"
#include "core/hertztext.h"

class FrequencyStats;

// What the station logs and tells systemd, in German like the window.

// The line for a change of the link, from the reason before; empty when there is nothing to say
// (a change the log has already told).
QString linkLogLine(const QString &port, const LinkStatus &now, LinkReason before);
// "COM3 @ 38400, 49,998 Hz", for `systemctl status`.
QString statusText(const QString &port, const LinkStatus &status, std::uint16_t lastCount);
// The minute's summary.
QString minuteSummary(const FrequencyStats &minute, std::uint64_t strayBytes,
                      std::optional<double> meterPpm = std::nullopt);
// The host clock's state as the station logs it at start and at each change.
QString hostClockLogText(const std::optional<HostClockState> &state);
// The network module (MQTT, /metrics) is not where the program looks for it, or does not load.
QString networkModuleMissingText(const QString &path);
QString networkModuleBrokenText(const QString &path, const QString &reason);
