/*
 * Turns a MetricsSnapshot into Prometheus text, keeps what it needs from the readings, and parses
 * where the endpoint listens. renderMetrics writes a HELP, a TYPE and a sample line for each
 * value. An optional value that is empty is left out rather than shown as zero. LatestReading and
 * MinuteWindow are fed readings through add and asked with the current time in milliseconds, so a
 * stale reading or one outside the window yields nothing. parseListenAddress takes only numeric
 * hosts and ports from 1 to 65535.
 */
#include "publish/metrics.h"

#include "measurement/frequency.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr int kLargestPort = 65535;

void metric(QByteArray &out, const char *name, const char *type, const char *help,
            const QByteArray &value, const QByteArray &labels = {})
{
    // The labels go straight after the name, so they must bring their own braces.
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + ' ' + type + '\n';
    out += QByteArray(name) + labels + ' ' + value + '\n';
}

QByteArray number(double value)
{
    char text[32];
    // snprintf truncates to the 32-byte buffer rather than writing past it.
    std::snprintf(text, sizeof text, "%.6f", value);
    return QByteArray(text);
}

} // namespace

QByteArray renderMetrics(const MetricsSnapshot &snapshot)
{
    QByteArray out;
    // Ties the help text to LatestReading::kFreshMs: changing that constant stops the build until
    // the text is made to match.
    static_assert(LatestReading::kFreshMs == 5000, "the help says 5 s");
    if (snapshot.lastHz)
        metric(out, "tavelkorn_frequency_hertz", "gauge",
               "The latest reading of the mains frequency, absent when it is more than 5 s old.",
               number(*snapshot.lastHz));
    if (snapshot.lastTelegramMs) {
        char seconds[32];
        // Milliseconds to seconds with three decimals: 1700000000123 becomes "1700000000.123".
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(*snapshot.lastTelegramMs) /
                          static_cast<double>(kMsPerSecond));
        metric(out, "tavelkorn_last_telegram_timestamp_seconds", "gauge",
               "When the last telegram came, in seconds since 1970-01-01 UTC.",
               QByteArray(seconds));
    }
    if (snapshot.minuteMinHz)
        metric(out, "tavelkorn_frequency_min_hertz", "gauge",
               "The least mains frequency of the last minute.", number(*snapshot.minuteMinHz));
    if (snapshot.minuteMaxHz)
        metric(out, "tavelkorn_frequency_max_hertz", "gauge",
               "The greatest mains frequency of the last minute.", number(*snapshot.minuteMaxHz));
    metric(out, "tavelkorn_telegrams_total", "counter", "Telegrams received from the device.",
           QByteArray::number(static_cast<qulonglong>(snapshot.telegrams)));
    metric(out, "tavelkorn_invalid_bytes_total", "counter",
           "Bytes from the device that belonged to no telegram.",
           QByteArray::number(static_cast<qulonglong>(snapshot.invalidBytes)));
    metric(out, "tavelkorn_link_up", "gauge", "Whether the serial port is open.",
           snapshot.linkUp ? "1" : "0");
    // Left out when the station has no broker; otherwise 1 or 0.
    if (snapshot.brokerConnected)
        metric(out, "tavelkorn_broker_connected", "gauge",
               "Whether the station is connected to its MQTT broker.",
               *snapshot.brokerConnected ? "1" : "0");
    if (snapshot.tsdb) {
        const auto count = [](std::uint64_t value) {
            return QByteArray::number(static_cast<qulonglong>(value));
        };
        metric(out, "tavelkorn_tsdb_up", "gauge",
               "Whether the time-series database answered the last write.",
               snapshot.tsdb->reachable ? "1" : "0");
        metric(out, "tavelkorn_tsdb_written_lines_total", "counter",
               "Lines the time-series database acknowledged.", count(snapshot.tsdb->writtenLines));
        metric(out, "tavelkorn_tsdb_dropped_lines_total", "counter",
               "The oldest lines dropped from the full spool, never written.",
               count(snapshot.tsdb->droppedLines));
        metric(out, "tavelkorn_tsdb_refused_lines_total", "counter",
               "Lines in batches the time-series database refused as bad data.",
               count(snapshot.tsdb->refusedLines));
        metric(out, "tavelkorn_tsdb_spool_bytes", "gauge",
               "Lines waiting for the time-series database, in bytes.",
               count(snapshot.tsdb->spoolBytes));
    }
    if (snapshot.meterClockPpm)
        metric(out, "tavelkorn_meter_clock_ppm", "gauge",
               "The measuring device's clock against the host's, in parts per million.",
               number(*snapshot.meterClockPpm));
    if (snapshot.hostClockSynchronized)
        metric(out, "tavelkorn_host_clock_synchronized", "gauge",
               "Whether the kernel has the host's clock synchronised.",
               *snapshot.hostClockSynchronized ? "1" : "0");
    if (snapshot.hostClockErrorSeconds)
        metric(out, "tavelkorn_host_clock_error_seconds", "gauge",
               "The kernel's estimated error of the host's clock.",
               number(*snapshot.hostClockErrorSeconds));
    QByteArray version = snapshot.version.toUtf8();
    // The backslash is escaped first, so the backslashes added for quotes and newlines are not
    // doubled again.
    version.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    metric(out, "tavelkorn_build_info", "gauge", "The station's version, as a label.", "1",
           "{version=\"" + version + "\"}");
    return out;
}

std::optional<double> LatestReading::hz(std::int64_t nowMs) const
{
    // A reading at 10000 ms is still given at 15000 ms (5000 is not more than kFreshMs) and not at
    // 15001 ms; a count of 0 gives nothing.
    if (!m_last || m_last->count == 0 || nowMs - m_last->timeMs() > kFreshMs)
        return std::nullopt;
    return frequencyHz(m_last->count);
}

std::optional<std::int64_t> LatestReading::timeMs() const
{
    if (!m_last)
        return std::nullopt;
    return m_last->timeMs();
}

void MinuteWindow::add(const Reading &reading)
{
    // Readings with a count of 0 never reach the statistics.
    if (reading.count == 0)
        return;
    // The slot is the second modulo kSeconds: 125400 ms is second 125, which goes to slot 5.
    const std::int64_t second = reading.timeMs() / kMsPerSecond;
    Slot &slot = m_slots[static_cast<std::size_t>(second % kSeconds)];
    // A slot still holding an older second is cleared before reuse, so a slot never mixes two
    // seconds.
    if (slot.second != second) {
        slot.second = second;
        slot.stats.clear();
    }
    slot.stats.add(reading.count);
}

template <typename Pick>
std::optional<double> MinuteWindow::over(std::int64_t nowMs, Pick pick) const
{
    const std::int64_t now = nowMs / kMsPerSecond;
    std::optional<double> result;
    for (const Slot &slot : m_slots) {
        // Only seconds in (now - 60, now] count: at second 125 that is 66 to 125. An unused slot
        // is -1, a second ahead of now is skipped, and so is an empty slot.
        if (slot.second < 0 || slot.second > now || slot.second <= now - kSeconds ||
            slot.stats.count() == 0)
            continue;
        // The first slot that counts seeds the result through the one-argument pick, and each
        // later one folds into it through the two-argument one.
        result = result ? pick(*result, slot.stats) : pick(slot.stats);
    }
    return result;
}

std::optional<double> MinuteWindow::minHz(std::int64_t nowMs) const
{
    // One object with both call forms serves as both kinds of pick that over() needs.
    struct
    {
        double operator()(const FrequencyStats &s) const { return s.minHz(); }
        double operator()(double a, const FrequencyStats &s) const
        {
            return std::min(a, s.minHz());
        }
    } pick;
    return over(nowMs, pick);
}

std::optional<double> MinuteWindow::maxHz(std::int64_t nowMs) const
{
    struct
    {
        double operator()(const FrequencyStats &s) const { return s.maxHz(); }
        double operator()(double a, const FrequencyStats &s) const
        {
            return std::max(a, s.maxHz());
        }
    } pick;
    return over(nowMs, pick);
}

std::optional<ListenAddress> parseListenAddress(const QString &text, QString &why)
{
    // Without a colon the whole text is the port and the host stays 127.0.0.1.
    ListenAddress address{QStringLiteral("127.0.0.1"), 0};
    QString portText = text;
    // The last colon is the one before the port, even after the colons of a bracketed IPv6
    // address; an unbracketed "::1" is parsed as IPv4 and refused.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        QString host = text.left(colon);
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        // Numeric addresses only, each parsed whole: a name would be looked up and could listen
        // anywhere, and a text that is no address must not fall back to every interface.
        const QByteArray latin = host.toLatin1();
        // Sized for an IPv6 address, so it holds either result; only whether parsing succeeded is
        // used.
        unsigned char parsed[sizeof(in6_addr)];
        // inet_pton stops at a NUL, so text after an embedded NUL would go unchecked; refusing NUL
        // keeps the parse whole.
        const bool valid = !latin.contains('\0') &&
                           (bracketed ? inet_pton(AF_INET6, latin.constData(), parsed)
                                      : inet_pton(AF_INET, latin.constData(), parsed)) == 1;
        if (!valid) {
            why = QStringLiteral("„%1“ ist keine IPv4-Adresse wie 127.0.0.1 und keine "
                                 "IPv6-Adresse in Klammern wie [::1]")
                      .arg(text.left(colon));
            return std::nullopt;
        }
        // Stored without brackets: "[::1]:9464" gives host "::1" and port 9464.
        address.host = host;
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    address.port = portText.toInt(&ok);
    // toInt fails on empty or non-numeric text; 0 is refused, so the port never comes from the
    // system.
    if (!ok || address.port < 1 || address.port > kLargestPort) {
        why = QStringLiteral("„%1“ ist kein Port von 1 bis %2").arg(portText).arg(kLargestPort);
        return std::nullopt;
    }
    return address;
}

std::optional<ListenAddress> parseListenAddress(const QString &text)
{
    QString why;
    return parseListenAddress(text, why);
}
