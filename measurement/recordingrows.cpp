#include "recordingrows.h"

#include "frequency.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kFrequencyDecimals = 6;
constexpr std::int64_t kMsPerSecond = 1000;

struct UtcTime
{
    std::chrono::year_month_day day;
    std::chrono::hh_mm_ss<std::chrono::milliseconds> time{std::chrono::milliseconds(0)};
};

UtcTime utcTime(std::int64_t timeMs)
{
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(timeMs)};
    const sys_days day = floor<days>(at);
    return {year_month_day(day), hh_mm_ss<milliseconds>(at - day)};
}

std::string dateText(const std::chrono::year_month_day &day)
{
    std::array<char, 16> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// Fixed-point text with "." whatever the C and C++ locales say.
std::string fixedText(double value, int decimals)
{
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(text.data(), result.ptr);
}

} // namespace

std::string utcTimestamp(std::int64_t timeMs)
{
    const UtcTime utc = utcTime(timeMs);
    std::array<char, 32> time{};
    const int length = std::snprintf(
        time.data(), time.size(), "T%02d:%02d:%02d.%03dZ",
        static_cast<int>(utc.time.hours().count()), static_cast<int>(utc.time.minutes().count()),
        static_cast<int>(utc.time.seconds().count()),
        static_cast<int>(utc.time.subseconds().count() % kMsPerSecond));
    return dateText(utc.day) + std::string(time.data(), static_cast<std::size_t>(length));
}

std::string utcDate(std::int64_t timeMs)
{
    return dateText(utcTime(timeMs).day);
}

std::string recordingRow(std::int64_t timeMs, std::uint16_t count)
{
    std::string row = utcTimestamp(timeMs);
    row += ',';
    row += std::to_string(count);
    row += ',';
    row += fixedText(frequencyHz(count), kFrequencyDecimals);
    row += '\n';
    return row;
}

std::string historyRow(std::int64_t timeMs, double frequencyHz)
{
    std::string row = utcTimestamp(timeMs);
    row += ',';
    if (!std::isnan(frequencyHz))
        row += fixedText(frequencyHz, kFrequencyDecimals);
    row += '\n';
    return row;
}
