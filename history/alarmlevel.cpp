/*
 * Builds and parses alarm levels and the nominal frequency from a settings text.
 * defaultAlarmLevels moves the fixed bands by the nominal's distance from kNominal50Hz.
 * parseAlarmValue splits a value into four blank-separated fields and checks them on a copy,
 * committing only when every check passes, and alarmValue writes the same form back.
 * alarmSettingsFromText cuts the text into key/value lines, reads every nominal line, then applies
 * each alarm_ line in order through applyAlarmSetting, listing errors with their line numbers.
 */
#include "history/alarmlevel.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

constexpr double kBandLowHz = 49.8;
constexpr double kBandHighHz = 50.2;
constexpr std::int64_t kBandDurationMs = 2000;
constexpr double kAlarmLowHz = 49.2;
constexpr double kAlarmHighHz = 50.8;
constexpr double kLoadSheddingHz = 49.0;
constexpr std::int64_t kAlarmDurationMs = 500;
constexpr std::size_t kValueFields = 4;
constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // A non-blank was found, so find_last_not_of succeeds and the length is at least 1.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

char lowerAscii(char c)
{
    // Only ASCII letters are folded; any other byte, such as part of an umlaut, must match
    // exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

template <typename Number> bool parseNumber(std::string_view text, Number &number)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole field must be consumed: "49.8Hz" reads 49.8 but leaves "Hz", and is rejected.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseLimit(std::string_view text, std::optional<double> &limit)
{
    if (text == kNoLimit) {
        limit.reset();
        return true;
    }
    double hz = 0.0;
    if (!parseNumber(text, hz))
        return false;
    limit = hz;
    return true;
}

std::string numberText(double value)
{
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    // to_chars without a format gives the shortest text that reads back to the same double, so a
    // value written here parses back unchanged.
    return std::string(text.data(), result.ptr);
}

std::string limitText(const std::optional<double> &limit)
{
    return limit ? numberText(*limit) : std::string(kNoLimit);
}

} // namespace

std::vector<AlarmLevel> defaultAlarmLevels(double nominalHz)
{
    // The fixed limits are written for kNominal50Hz; the shift moves every limit by the same
    // amount and leaves widths, durations and hysteresis alone.
    const double shift = nominalHz - kNominal50Hz;
    return {
        {"Band", kBandLowHz + shift, kBandHighHz + shift, kBandDurationMs, kAlarmHysteresisHz},
        {"Alarm", kAlarmLowHz + shift, kAlarmHighHz + shift, kAlarmDurationMs,
         kAlarmHysteresisHz},
        {"Lastabwurf", kLoadSheddingHz + shift, std::nullopt, kAlarmDurationMs,
         kAlarmHysteresisHz},
    };
}

AlarmValueError parseAlarmValue(std::string_view value, AlarmLevel &level)
{
    std::array<std::string_view, kValueFields> fields;
    std::size_t count = 0;
    for (std::string_view rest = trimmed(value); !rest.empty(); rest = trimmed(rest)) {
        const std::size_t end = std::min(rest.find_first_of(kBlanks), rest.size());
        // A fifth field stops the loop at once with FieldCount instead of writing past the
        // four-element array.
        if (count == kValueFields)
            return AlarmValueError::FieldCount;
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    if (count != kValueFields)
        return AlarmValueError::FieldCount;
    // Checks run on a copy, so any error leaves the caller's level as it was.
    AlarmLevel parsed = level;
    if (!parseLimit(fields[0], parsed.lowHz) || !parseLimit(fields[1], parsed.highHz) ||
        !parseNumber(fields[2], parsed.minDurationMs) ||
        !parseNumber(fields[3], parsed.hysteresisHz))
        return AlarmValueError::BadNumber;
    if (!parsed.lowHz && !parsed.highHz)
        return AlarmValueError::NoLimit;
    // from_chars reads "inf" and "nan" too.
    for (const std::optional<double> &limit : {parsed.lowHz, parsed.highHz})
        if (limit && !(*limit >= kAlarmLimitMinHz && *limit <= kAlarmLimitMaxHz))
            return AlarmValueError::LimitOutOfRange;
    // Negated so that equal limits are refused too.
    if (parsed.lowHz && parsed.highHz && !(*parsed.lowHz < *parsed.highHz))
        return AlarmValueError::LowNotBelowHigh;
    // A NaN hysteresis passes this comparison; the check below refuses it.
    if (parsed.minDurationMs < 0 || parsed.hysteresisHz < 0.0)
        return AlarmValueError::Negative;
    if (parsed.minDurationMs > kAlarmDurationMaxMs)
        return AlarmValueError::DurationTooLong;
    // Negated so that NaN and infinity fail; with limits 49.8 and 50.2 the hysteresis must stay
    // below 0.4 Hz.
    if (!(parsed.hysteresisHz <= kAlarmHysteresisMaxHz) ||
        (parsed.lowHz && parsed.highHz &&
         !(parsed.hysteresisHz < *parsed.highHz - *parsed.lowHz)))
        return AlarmValueError::HysteresisTooLarge;
    level = parsed;
    return AlarmValueError::None;
}

std::string alarmValue(const AlarmLevel &level)
{
    // The fields come in the order parseAlarmValue reads them, so the text parses back to the same
    // level.
    return limitText(level.lowHz) + ' ' + limitText(level.highHz) + ' ' +
           std::to_string(level.minDurationMs) + ' ' + numberText(level.hysteresisHz);
}

std::string alarmKey(const AlarmLevel &level)
{
    std::string key(kAlarmKeyPrefix);
    for (char c : level.name)
        key += lowerAscii(c);
    return key;
}

std::optional<double> parseNominal(std::string_view value)
{
    int hz = 0;
    // Read as an int, so "50.0" is rejected.
    if (!parseNumber(trimmed(value), hz) || (hz != kNominal50Hz && hz != kNominal60Hz))
        return std::nullopt;
    return hz;
}

AlarmValueError applyAlarmSetting(std::string_view key, std::string_view value,
                                  std::vector<AlarmLevel> &levels)
{
    // The name is whatever follows the prefix: "alarm_BAND" names the level Band, matched ignoring
    // ASCII case.
    const std::string_view name = key.substr(kAlarmKeyPrefix.size());
    auto level = std::find_if(levels.begin(), levels.end(),
                              [&](const AlarmLevel &l) { return sameIgnoringCase(l.name, name); });
    // Checked before any parsing, so "off" removes the level whatever else it had; for a name not
    // present it does nothing and is no error.
    if (trimmed(value) == kAlarmOff) {
        if (level != levels.end())
            levels.erase(level);
        return AlarmValueError::None;
    }
    // A new level starts from AlarmLevel's defaults and keeps the key's spelling as its name.
    AlarmLevel changed;
    if (level != levels.end())
        changed = *level;
    else
        changed.name = name;
    const AlarmValueError error = parseAlarmValue(value, changed);
    if (error != AlarmValueError::None)
        return error;
    if (level != levels.end())
        *level = changed;
    else
        levels.push_back(changed);
    return AlarmValueError::None;
}

namespace {

struct SettingLine
{
    int number = 0;
    std::string_view key;
    std::string_view value;
};

// Every `key = value` line that is no comment, with its number from 1.
std::vector<SettingLine> settingLines(std::string_view text)
{
    std::vector<SettingLine> lines;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line needs no newline; the clamp lets it use up the rest of the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (line.starts_with('#') || line.starts_with(';'))
            continue;
        // Lines without '=', such as [section] headers, are passed over here.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        lines.push_back(
            {number, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))});
    }
    return lines;
}

double nominalOf(const std::vector<SettingLine> &lines, std::vector<AlarmSettingsError> &errors)
{
    // Nominal lines are read in order, so the last valid one wins; a bad one is listed and keeps
    // the earlier value.
    double nominalHz = kNominal50Hz;
    for (const SettingLine &line : lines) {
        if (line.key != kNominalKey)
            continue;
        if (const auto hz = parseNominal(line.value))
            nominalHz = *hz;
        else
            errors.push_back({line.number, std::string(line.key), AlarmValueError::NotNominal});
    }
    return nominalHz;
}

void applyAlarmLines(const std::vector<SettingLine> &lines, AlarmSettings &settings)
{
    for (const SettingLine &line : lines) {
        // A bare "alarm_" names no level and is passed over without an error.
        if (!line.key.starts_with(kAlarmKeyPrefix) || line.key.size() == kAlarmKeyPrefix.size())
            continue;
        const AlarmValueError error = applyAlarmSetting(line.key, line.value, settings.levels);
        if (error != AlarmValueError::None)
            settings.errors.push_back({line.number, std::string(line.key), error});
    }
}

} // namespace

AlarmSettings alarmSettingsFromText(std::string_view text, std::vector<AlarmLevel> levels)
{
    const std::vector<SettingLine> lines = settingLines(text);
    AlarmSettings settings;
    settings.levels = std::move(levels);
    // The nominal is only reported here; the levels passed in are used as given.
    settings.nominalHz = nominalOf(lines, settings.errors);
    applyAlarmLines(lines, settings);
    return settings;
}

AlarmSettings alarmSettingsFromText(std::string_view text)
{
    const std::vector<SettingLine> lines = settingLines(text);
    AlarmSettings settings;
    settings.nominalHz = nominalOf(lines, settings.errors);
    // The defaults depend on the nominal, so the whole text is scanned for it before any alarm
    // line is applied.
    settings.levels = defaultAlarmLevels(settings.nominalHz);
    applyAlarmLines(lines, settings);
    return settings;
}
