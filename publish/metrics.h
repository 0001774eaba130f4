#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "measurement/frequencystats.h"
#include "measurement/reading.h"

// What a Prometheus scrape of a station reads, at one moment.
struct MetricsSnapshot
{
    std::optional<double> lastHz; // nothing before the first reading and once it is stale
    std::optional<std::int64_t> lastTelegramMs; // UTC; nothing before the first telegram
    std::optional<double> minuteMinHz;
    std::optional<double> minuteMaxHz;
    std::uint64_t telegrams = 0;
    std::uint64_t invalidBytes = 0;
    bool linkUp = false;
    std::optional<bool> brokerConnected; // nothing when the station publishes to no broker
    // The writer to a database, when there is one.
    struct Database
    {
        bool reachable = false;
        std::uint64_t writtenLines = 0;
        std::uint64_t droppedLines = 0;
        std::uint64_t refusedLines = 0;
        std::uint64_t spoolBytes = 0;
    };
    std::optional<Database> tsdb;
    QString version;
    // The clocks: nothing while not measured, or not known on this system.
    std::optional<double> meterClockPpm;
    std::optional<bool> hostClockSynchronized;
    std::optional<double> hostClockErrorSeconds;
};

// Prometheus' text format (version 0.0.4), names after its rules: base units, _total for
// counters, _build_info.
QByteArray renderMetrics(const MetricsSnapshot &snapshot);

// The last telegram, and its reading only while it is at most kFreshMs old: a scrape must not
// store a reading again and again while no telegram comes with the port still open.
class LatestReading
{
public:
    static constexpr std::int64_t kFreshMs = 5000;

    void add(const Reading &telegram) { m_last = telegram; }
    // As of nowMs; nothing when none came, it is older than kFreshMs or its count is 0.
    std::optional<double> hz(std::int64_t nowMs) const;
    std::optional<std::int64_t> timeMs() const;

private:
    std::optional<Reading> m_last;
};

// The least and greatest frequency of the last kSeconds seconds, from the seconds' own.
class MinuteWindow
{
public:
    static constexpr int kSeconds = 60;

    void add(const Reading &reading);
    // As of the second that holds nowMs.
    std::optional<double> minHz(std::int64_t nowMs) const;
    std::optional<double> maxHz(std::int64_t nowMs) const;

private:
    struct Slot
    {
        std::int64_t second = -1;
        FrequencyStats stats;
    };
    template <typename Pick> std::optional<double> over(std::int64_t nowMs, Pick pick) const;

    std::array<Slot, kSeconds> m_slots{};
};

// "9464", "0.0.0.0:9464", "[::1]:9464": where the endpoint listens; 127.0.0.1 unless an
// address is given. Nothing when the text is no such thing, with the reason in why.
struct ListenAddress
{
    QString host;
    int port = 0;
};
std::optional<ListenAddress> parseListenAddress(const QString &text, QString &why);
std::optional<ListenAddress> parseListenAddress(const QString &text);
