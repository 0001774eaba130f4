#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/rangestatistics.h"

inline constexpr double kAlarmHysteresisHz = 0.010;

// A band the frequency is watched against: below lowHz or above highHz (either may be absent) is
// outside. An event begins once the frequency has been outside for minDurationMs, and ends when
// it is back inside by hysteresisHz (a low limit of 49.8 Hz ends at 49.81 Hz or more).
struct AlarmLevel
{
    std::string name; // shown as it is: German, as the window
    std::optional<double> lowHz;
    std::optional<double> highHz;
    std::int64_t minDurationMs = 0;
    double hysteresisHz = kAlarmHysteresisHz;

    bool operator==(const AlarmLevel &) const = default;
};

// After the continental European grid: "Band" outside 49.8–50.2 Hz for 2 s (the normal
// operating band), "Alarm" below 49.2 or above 50.8 Hz, "Lastabwurf" below 49.0 Hz (load
// shedding begins). The last two need half a second too, so one garbled telegram raises none.
// For a 60 Hz grid the same bands lie around 60 Hz.
std::vector<AlarmLevel> defaultAlarmLevels(double nominalHz = kNominal50Hz);

// The text form of a level, as a `key = value` line of a settings file:
//   alarm_band = 49.8 50.2 2000 0.01
// the low and high limit in Hz ("-" for none), the minimum duration in ms and the hysteresis in
// Hz; "off" as the value removes the level.
inline constexpr std::string_view kAlarmKeyPrefix = "alarm_";
inline constexpr std::string_view kAlarmOff = "off";
inline constexpr std::string_view kNoLimit = "-";

// What a level may say: limits about the 50 and 60 Hz grids, far wider than any grid runs
// but not infinite; a duration up to an hour; a hysteresis up to 1 Hz and, with two limits,
// below their distance, so that a level left at one limit ends before it reaches the other.
inline constexpr double kAlarmLimitMinHz = 40.0;
inline constexpr double kAlarmLimitMaxHz = 70.0;
inline constexpr std::int64_t kAlarmDurationMaxMs = 3'600'000;
inline constexpr double kAlarmHysteresisMaxHz = 1.0;

enum class AlarmValueError {
    None,
    FieldCount, // not four fields
    BadNumber,  // a field that is no number
    NoLimit,    // neither a low nor a high limit
    LowNotBelowHigh,
    Negative, // a negative duration or hysteresis
    NotNominal, // a nominal frequency other than 50 or 60
    LimitOutOfRange,    // a limit that is not finite or not within kAlarmLimitMin/MaxHz
    DurationTooLong,    // above kAlarmDurationMaxMs
    HysteresisTooLarge, // not finite, above kAlarmHysteresisMaxHz or not below the band
};

// Sets the limits, duration and hysteresis of `level` from a value; on an error `level` is
// left as it was.
AlarmValueError parseAlarmValue(std::string_view value, AlarmLevel &level);
std::string alarmValue(const AlarmLevel &level);
// "alarm_band" for "Band": the name in ASCII lower case.
std::string alarmKey(const AlarmLevel &level);

// `nominal = 50` or `60`: the grid's frequency the default levels and the statistics are about.
inline constexpr std::string_view kNominalKey = "nominal";
std::optional<double> parseNominal(std::string_view value);

// One `alarm_…` setting applied to `levels`: the key names the level whose name it is, ASCII
// case aside, or adds one named as the key is written; "off" removes it. On an error `levels`
// stay as they were.
AlarmValueError applyAlarmSetting(std::string_view key, std::string_view value,
                                  std::vector<AlarmLevel> &levels);

struct AlarmSettingsError
{
    int line = 0; // from 1
    std::string key;
    AlarmValueError error = AlarmValueError::None;

    bool operator==(const AlarmSettingsError &) const = default;
};

struct AlarmSettings
{
    double nominalHz = kNominal50Hz;
    std::vector<AlarmLevel> levels;
    std::vector<AlarmSettingsError> errors;
};

// Applies the alarm_ lines of a settings text to `levels` (applyAlarmSetting) and takes its
// nominal line. Comments (# or ;), blank lines, [sections] and other keys are passed over, so
// the text may be a whole settings file; a bad value keeps what was there and is listed.
AlarmSettings alarmSettingsFromText(std::string_view text, std::vector<AlarmLevel> levels);
// The same, from the default levels for the text's nominal frequency, wherever in the text
// that stands.
AlarmSettings alarmSettingsFromText(std::string_view text);
