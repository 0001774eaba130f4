/*
 * Turns a recording's rows and UTC timestamps into numbers. Fixed-position digit readers build a
 * date's midnight and a time of day in microseconds, and the frequency field in microhertz.
 * RecordingRowParser::parse finds the timestamp's form from where the first comma falls, reuses
 * the midnight of the previous row's date when its ten characters match, then reads the count and
 * checks the written frequency against the one the count gives. The cached date is the parser's
 * only state, so one parser can read any run of rows, each checked on its own.
 */
#include "history/recordingrowparser.h"

#include "measurement/frequency.h"
#include "measurement/reading.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// "2026-12-16T14:03:07.412Z", and with microseconds "2026-12-16T14:03:07.412345Z"
constexpr std::size_t kTimestampLength = 24;
constexpr std::size_t kTimestampUsLength = 27;
constexpr int kMsDigits = 3;
constexpr int kUsDigits = 6;
constexpr std::size_t kDateLength = RecordingRowParser::kDateLength;
constexpr int kFrequencyDecimals = 6;
constexpr std::int64_t kMicrohertzPerHertz = 1'000'000;
// The written frequency is rounded to the microhertz; one more allows for the rounding of the
// division that computed it.
constexpr std::int64_t kFrequencyToleranceMicrohertz = 1;
constexpr int kHoursPerDay = 24;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerMinute = kSecondsPerMinute * kMsPerSecond;
constexpr std::int64_t kMsPerHour = kMinutesPerHour * kMsPerMinute;
constexpr std::int64_t kMsPerDay = kHoursPerDay * kMsPerHour;
constexpr std::int64_t kUsPerMs = 1000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of `width` digits at `text`, or -1.
int digits(const char *text, int width)
{
    int value = 0;
    // Reads exactly width characters, so the caller must make sure they exist, and it stops at the
    // first non-digit, so no sign or space gets through; the widest use is six digits, 999999,
    // well within int.
    for (int i = 0; i < width; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "2026-12-16" as the microseconds of its midnight.
std::optional<std::int64_t> parseDate(const char *text)
{
    const int year = digits(text, 4);
    const int month = digits(text + 5, 2);
    const int day = digits(text + 8, 2);
    // A negative part means a non-digit, so "2026-1x-16" fails here; year_month_day::ok then
    // refuses month 13 or a day like 2026-02-30.
    if (year < 0 || month < 0 || day < 0 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok())
        return std::nullopt;
    // sys_days counts days from 1970-01-01, so 1970-01-02 gives 1 × 86 400 000 ms × 1000 = 86 400
    // 000 000 µs; a date before 1970 gives a negative value.
    return std::chrono::sys_days(date).time_since_epoch().count() * kMsPerDay * kUsPerMs;
}

// "T14:03:07.412Z" (fractionDigits 3) or "T14:03:07.412345Z" (6) as microseconds into the day.
std::optional<std::int64_t> parseTimeOfDay(const char *text, int fractionDigits)
{
    // Offsets follow "T14:03:07.412Z": T at 0, colons at 3 and 6, the point at 9, the fraction
    // from 10, and Z right after it.
    const int hours = digits(text + 1, 2);
    const int minutes = digits(text + 4, 2);
    const int seconds = digits(text + 7, 2);
    const int fraction = digits(text + 10, fractionDigits);
    // Hour 24 and second 60 are refused, so neither a leap second nor an end-of-day 24:00 passes.
    if (text[0] != 'T' || text[3] != ':' || text[6] != ':' || text[9] != '.' ||
        text[10 + fractionDigits] != 'Z' || hours < 0 || hours >= kHoursPerDay || minutes < 0 ||
        minutes >= kMinutesPerHour || seconds < 0 || seconds >= kSecondsPerMinute || fraction < 0)
        return std::nullopt;
    const std::int64_t wholeMs =
        hours * kMsPerHour + minutes * kMsPerMinute + seconds * kMsPerSecond;
    // Three digits are milliseconds and scaled by 1000, while six are already microseconds;
    // "T14:03:07.412Z" is 50 587 000 ms, and 50 587 000 × 1000 + 412 000 = 50 587 412 000 µs.
    return wholeMs * kUsPerMs + (fractionDigits == kMsDigits ? fraction * kUsPerMs : fraction);
}

// The digits of the fraction of a timestamp of this length, or 0 for no timestamp's length.
int fractionDigitsOf(std::size_t length)
{
    // Only 24 and 27 characters are timestamps; any other length gives 0, which the callers take
    // as a refusal.
    return length == kTimestampLength ? kMsDigits : length == kTimestampUsLength ? kUsDigits : 0;
}

// "49.983755" as microhertz: digits, a point and exactly six decimals.
std::optional<std::int64_t> parseMicrohertz(const char *first, const char *last)
{
    // from_chars reads the whole hertz and stops at the point, which must be followed by exactly
    // six digits; "49.983755" gives 49 × 1 000 000 + 983 755 = 49 983 755 µHz, and "49.98375" or a
    // minus sign fails.
    std::uint64_t whole = 0;
    const auto point = std::from_chars(first, last, whole);
    if (point.ec != std::errc() || point.ptr == last || *point.ptr != '.' ||
        last - point.ptr != 1 + kFrequencyDecimals)
        return std::nullopt;
    const int decimals = digits(point.ptr + 1, kFrequencyDecimals);
    if (decimals < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(whole) * kMicrohertzPerHertz + decimals;
}

} // namespace

std::optional<std::int64_t> parseUtcTimestampUs(std::string_view text)
{
    // The length alone picks the fraction's width, so text of the right length with a wrong
    // character fails inside parseDate or parseTimeOfDay.
    const int fractionDigits = fractionDigitsOf(text.size());
    if (fractionDigits == 0)
        return std::nullopt;
    const std::optional<std::int64_t> day = parseDate(text.data());
    const std::optional<std::int64_t> time =
        parseTimeOfDay(text.data() + kDateLength, fractionDigits);
    if (!day || !time)
        return std::nullopt;
    return *day + *time;
}

std::optional<std::int64_t> parseUtcTimestamp(std::string_view text)
{
    // The microsecond form is refused rather than cut down; the millisecond form's microseconds
    // are multiples of 1000, so the division is exact.
    if (text.size() != kTimestampLength)
        return std::nullopt;
    const std::optional<std::int64_t> us = parseUtcTimestampUs(text);
    if (!us)
        return std::nullopt;
    return *us / kUsPerMs;
}

bool RecordingRowParser::parse(std::string_view line, Reading &reading)
{
    // The time's length tells its form: the field after it begins with a digit, never ','.
    std::size_t timestampLength = 0;
    // Position 24 of a microsecond row holds a fraction digit and never a comma, so testing it
    // first cannot mistake one form for the other.
    if (line.size() > kTimestampLength && line[kTimestampLength] == ',')
        timestampLength = kTimestampLength;
    else if (line.size() > kTimestampUsLength && line[kTimestampUsLength] == ',')
        timestampLength = kTimestampUsLength;
    else
        return false;
    // The date is parsed again only when its ten characters differ from the cached ones, and a
    // failed parse leaves the cache as it was.
    if (!m_hasDate || std::memcmp(m_date.data(), line.data(), kDateLength) != 0) {
        const std::optional<std::int64_t> day = parseDate(line.data());
        if (!day)
            return false;
        std::memcpy(m_date.data(), line.data(), kDateLength);
        m_dayUs = *day;
        m_hasDate = true;
    }
    const std::optional<std::int64_t> time =
        parseTimeOfDay(line.data() + kDateLength, fractionDigitsOf(timestampLength));
    if (!time)
        return false;

    const char *end = line.data() + line.size();
    std::uint16_t count = 0;
    // count is a uint16_t, so a count above 65535 makes from_chars report out of range and the row
    // is refused; the count must also be followed by a comma.
    const auto counted = std::from_chars(line.data() + timestampLength + 1, end, count);
    if (counted.ec != std::errc() || counted.ptr == end || *counted.ptr != ',')
        return false;
    const std::optional<std::int64_t> microhertz = parseMicrohertz(counted.ptr + 1, end);
    if (!microhertz)
        return false;
    // The count decides the frequency, and the written decimals only confirm it: text more than 1
    // µHz off the count's frequency is refused, and so is a last field cut to "49.98", which fails
    // the six-decimal check.
    const std::int64_t expected = std::llround(frequencyHz(count) * kMicrohertzPerHertz);
    if (std::llabs(*microhertz - expected) > kFrequencyToleranceMicrohertz)
        return false;
    // reading is written only here, so it stays untouched on every refusal above.
    reading = {m_dayUs + *time, count};
    return true;
}
