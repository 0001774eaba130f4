/*
 * Builds the InfluxDB lines a station writes for each second of frequency statistics, each alarm
 * event and its clock state. Every public function opens its line with start(), which writes the
 * measurement and the escaped station tag, and then adds fields. Numbers are added through
 * appendNumber, and integers by hand with the trailing 'i' that marks them. finish() then adds the
 * time in milliseconds and the line's end.
 */
#include "publish/lineprotocol.h"

#include "history/alarmdetector.h"
#include "measurement/frequencystats.h"


namespace {

constexpr double kMsPerSecond = 1000.0;

// Whatever the C locale says: a decimal point.
void appendNumber(QByteArray &line, const char *field, double value, int decimals)
{
    line += field;
    line += '=';
    // Fixed notation with exactly the given decimals, never exponent form: 49.98 with 6 becomes
    // "49.980000".
    line += QByteArray::number(value, 'f', decimals);
}

QByteArray start(const char *measurement, const QString &station)
{
    QByteArray line(measurement);
    line += ",station=";
    line += lineProtocolTagValue(station);
    return line;
}

void finish(QByteArray &line, std::int64_t timeMs)
{
    line += ' ';
    // The cast selects the 64-bit integer overload, so a millisecond time is written whole.
    line += QByteArray::number(static_cast<qlonglong>(timeMs));
    line += '\n';
}

} // namespace

QByteArray lineProtocolTagValue(const QString &value)
{
    QByteArray escaped;
    const QByteArray utf8 = value.toUtf8();
    // The eight spare bytes leave room for a few escapes; more just grow the array.
    escaped.reserve(utf8.size() + 8);
    // Walks the UTF-8 bytes: the bytes of a multi-byte character are all 0x80 or above and pass
    // unchanged.
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || c == '=' || c == ' ') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\\' || byte < 0x20 || byte == 0x7f) {
            escaped += '_';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QByteArray frequencyLine(const QString &station, std::int64_t secondMs,
                         const FrequencyStats &second)
{
    QByteArray line = start(kFrequencyMeasurement, station);
    // The leading space ends the tag set and starts the fields; every later field starts with a
    // comma.
    appendNumber(line, " mean_hz", second.meanHz(), 6);
    appendNumber(line, ",min_hz", second.minHz(), 6);
    appendNumber(line, ",max_hz", second.maxHz(), 6);
    line += ",count=";
    line += QByteArray::number(static_cast<qulonglong>(second.count()));
    line += 'i';
    finish(line, secondMs);
    return line;
}

QByteArray eventLine(const QString &station, const AlarmEvent &event)
{
    QByteArray line = start(kEventMeasurement, station);
    // A nameless level gets no level tag at all.
    if (!event.levelName.empty()) {
        line += ",level=";
        line += lineProtocolTagValue(QString::fromStdString(event.levelName));
    }
    line += event.side == AlarmSide::Low ? ",side=low" : ",side=high";
    const bool started = event.kind == AlarmEvent::Kind::Started;
    line += started ? " running=1i" : " running=0i";
    appendNumber(line, ",extreme_hz", event.extremeHz, 6);
    if (!started) {
        // Milliseconds to seconds with three decimals: 1500 ms gives "1.500".
        appendNumber(line, ",duration_s", static_cast<double>(event.durationMs()) / kMsPerSecond,
                     3);
        line += event.endKnown ? ",end_known=1i" : ",end_known=0i";
    }
    finish(line, started ? event.startMs : event.endMs);
    return line;
}

QByteArray clockLine(const QString &station, std::int64_t timeMs, const ClockInfo &clocks)
{
    QByteArray fields;
    // Puts a space before the first field and a comma before each later one, whichever fields are
    // present.
    const auto separate = [&fields] {
        fields += fields.isEmpty() ? ' ' : ',';
    };
    if (clocks.meterPpm) {
        separate();
        appendNumber(fields, "meter_clock_ppm", *clocks.meterPpm, 1);
    }
    if (clocks.hostSynchronized) {
        separate();
        fields += *clocks.hostSynchronized ? "host_clock_synchronized=1i"
                                           : "host_clock_synchronized=0i";
    }
    if (clocks.hostErrorSeconds) {
        separate();
        appendNumber(fields, "host_clock_error_s", *clocks.hostErrorSeconds, 6);
    }
    // With no clock field known, the caller gets an empty array rather than a line without fields.
    if (fields.isEmpty())
        return {};
    QByteArray line = start(kClockMeasurement, station);
    line += fields;
    finish(line, timeMs);
    return line;
}
