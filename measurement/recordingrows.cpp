/*
 * Builds the CSV rows and UTC time texts of recordings and history exports by hand. A time is
 * split into a floored UTC day and a time of day. The date is written with appendDigits, or with
 * snprintf outside four-digit years, and the time of day follows at millisecond or microsecond
 * precision. A row then appends the count and the frequency through to_chars, so no locale enters.
 */
#include "measurement/recordingrows.h"

#include "measurement/frequency.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kFrequencyDecimals = 6;
constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kUsPerMs = 1000;

struct UtcTime
{
    std::chrono::year_month_day day;
    std::chrono::hh_mm_ss<std::chrono::microseconds> time{std::chrono::microseconds(0)};
};

// Flooring to days keeps times before the epoch right: -1 µs gives 1969-12-31 and 23:59:59.999999,
// not a negative time of day.
UtcTime utcTime(std::int64_t timeUs)
{
    using namespace std::chrono;
    const sys_time<microseconds> at{microseconds(timeUs)};
    const sys_days day = floor<days>(at);
    return {year_month_day(day), hh_mm_ss<microseconds>(at - day)};
}

// Exactly `width` decimal digits, with leading zeros: cheaper than snprintf for the 50 rows a
// second a recording writes.
void appendDigits(std::string &out, unsigned value, int width)
{
    // Fills the digits from the right, so a value wider than width keeps only its lowest digits.
    // The width must stay within the array's eight places.
    std::array<char, 8> digits{};
    for (int i = width - 1; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits.data(), static_cast<std::size_t>(width));
}

constexpr int kLastFourDigitYear = 9999;
// A whole row ("2026-12-16T14:03:07.412345Z,40013,49.983755\n" and some), so that the row
// built on the date grows without moving.
constexpr std::size_t kRowCapacity = 56;

std::string dateText(const std::chrono::year_month_day &day)
{
    const int year = static_cast<int>(day.year());
    // Outside 0 to 9999 the year needs more than four places or a sign, which appendDigits cannot
    // write, so snprintf writes it instead.
    if (year < 0 || year > kLastFourDigitYear) {
        std::array<char, 16> text{};
        const int length =
            std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", year,
                          static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
        return std::string(text.data(), static_cast<std::size_t>(length));
    }
    std::string text;
    text.reserve(kRowCapacity);
    appendDigits(text, static_cast<unsigned>(year), 4);
    text += '-';
    appendDigits(text, static_cast<unsigned>(day.month()), 2);
    text += '-';
    appendDigits(text, static_cast<unsigned>(day.day()), 2);
    return text;
}

// Fixed-point text with "." whatever the C and C++ locales say.
std::string fixedText(double value, int decimals)
{
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(text.data(), result.ptr);
}

// The time of day to `decimals` places of a second (3 or 6).
std::string timestampText(std::int64_t timeUs, int decimals)
{
    const UtcTime utc = utcTime(timeUs);
    std::string text = dateText(utc.day);
    text += 'T';
    appendDigits(text, static_cast<unsigned>(utc.time.hours().count()), 2);
    text += ':';
    appendDigits(text, static_cast<unsigned>(utc.time.minutes().count()), 2);
    text += ':';
    appendDigits(text, static_cast<unsigned>(utc.time.seconds().count()), 2);
    text += '.';
    const auto micros = static_cast<unsigned>(utc.time.subseconds().count() % kUsPerSecond);
    // With three decimals the microseconds are divided down to milliseconds, which is exact for
    // the times utcTimestamp builds from whole milliseconds.
    appendDigits(text, decimals == 3 ? micros / kUsPerMs : micros, decimals);
    text += 'Z';
    return text;
}

} // namespace

std::string utcTimestamp(std::int64_t timeMs)
{
    return timestampText(timeMs * kUsPerMs, 3);
}

std::string utcTimestampUs(std::int64_t timeUs)
{
    return timestampText(timeUs, 6);
}

std::string utcDate(std::int64_t timeMs)
{
    return dateText(utcTime(timeMs * kUsPerMs).day);
}

// Floors rather than truncates, so -1 ms is day -1 and 86400000 ms is day 1, the same day that
// utcDate prints.
std::int64_t utcDayNumber(std::int64_t timeMs)
{
    using namespace std::chrono;
    return floor<days>(sys_time<milliseconds>{milliseconds(timeMs)}).time_since_epoch().count();
}

namespace {

// Takes the timestamp by value and appends to it, so the capacity that dateText reserved for the
// whole row carries through to the finished row.
std::string recordingRowAfter(std::string row, std::uint16_t count)
{
    row += ',';
    row += std::to_string(count);
    row += ',';
    row += fixedText(frequencyHz(count), kFrequencyDecimals);
    row += '\n';
    return row;
}

} // namespace

std::string recordingRowUs(std::int64_t timeUs, std::uint16_t count)
{
    return recordingRowAfter(utcTimestampUs(timeUs), count);
}

std::string recordingRow(std::int64_t timeMs, std::uint16_t count)
{
    return recordingRowAfter(utcTimestamp(timeMs), count);
}

std::string historyRow(std::int64_t timeMs, double frequencyHz)
{
    std::string row = utcTimestamp(timeMs);
    row += ',';
    // A NaN frequency leaves the field empty while the row keeps both columns, as in "…Z,\n".
    if (!std::isnan(frequencyHz))
        row += fixedText(frequencyHz, kFrequencyDecimals);
    row += '\n';
    return row;
}
