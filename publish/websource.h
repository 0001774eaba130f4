#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "history/aggregateseries.h"

// What the station's page shows, as plain values the station gives at each request.

struct WebNow
{
    std::int64_t timeMs = 0;                // the host's clock
    std::optional<std::uint16_t> lastCount; // the newest telegram's period count
    std::int64_t lastTelegramMs = 0;
    std::uint64_t telegrams = 0;
    QString port;
    bool linkOpen = false;
    QString linkReason; // one word: "open", "missing", "lost", …
    QString linkText;   // the station's German sentence for it
    // The meter's clock against the host's, and the host clock's state, each once known; and
    // the German line that says both.
    std::optional<double> meterPpm;
    std::optional<bool> hostSynchronised;
    std::optional<double> hostErrorMs;
    QString clockText;
};

struct WebEvent
{
    QString level;
    bool low = true;
    std::int64_t startMs = 0;
    std::optional<std::int64_t> endMs; // none while it runs or when its end is unknown
    double extremeHz = 0.0;
    bool running = false;
};

struct WebSource
{
    std::function<WebNow()> now;
    // The history's seconds that [fromMs, toMs) overlaps.
    std::function<AggregateSeries(std::int64_t fromMs, std::int64_t toMs)> seconds;
    // The band's low and high edge in hertz.
    std::function<std::pair<double, double>()> band;
    // Running events first, then the ended ones of this run, newest first.
    std::function<std::vector<WebEvent>()> events;
};
