/*
 * Checks parsing of one alarm level's value text, writing it back, the default levels, and reading
 * levels from a whole settings file. Each parse row starts from a level unlike any default. It
 * expects either the four parsed fields with error None, or the level left exactly as it was with
 * a specific error, so a failed parse never half-applies. The settings tests check which lines
 * count, that a bad line is reported with its line number and key, and that a 60 Hz nominal moves
 * the defaults before explicit lines apply.
 */
#include "history/alarmlevel.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Not one of the defaults, so that a value that is not taken shows.
const AlarmLevel kBefore{"Probe", 47.0, 53.0, 123, 0.5};

// The four field members are read only when error is None; for failing rows they stay at their
// defaults and are ignored.
struct ValueCase : NamedRow
{
    const char *value;
    AlarmValueError error;
    std::optional<double> lowHz = std::nullopt;
    std::optional<double> highHz = std::nullopt;
    std::int64_t minDurationMs = 0;
    double hysteresisHz = 0.0;
};

class AlarmValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(AlarmValue, SetsTheLevelOrLeavesItAsItWas)
{
    const ValueCase &row = GetParam();
    // The value text carries no name, so the name stays that of kBefore whatever the outcome.
    AlarmLevel level = kBefore;
    EXPECT_EQ(parseAlarmValue(row.value, level), row.error);
    AlarmLevel expected = kBefore;
    if (row.error == AlarmValueError::None) {
        expected.lowHz = row.lowHz;
        expected.highHz = row.highHz;
        expected.minDurationMs = row.minDurationMs;
        expected.hysteresisHz = row.hysteresisHz;
    }
    EXPECT_EQ(level, expected);
}

// The value reads as low, high, duration in ms and hysteresis in Hz, separated by blanks or tabs,
// with '-' for an absent limit. The rows bound limits to 40–70 Hz inclusive, duration to 3600000
// ms and hysteresis to 1 Hz. A non-finite hysteresis is reported as too large rather than as a bad
// number. A hysteresis of 0.5 Hz on a band only 0.2 Hz wide is rejected even though it is below 1
// Hz.
INSTANTIATE_TEST_SUITE_P(
    AlarmLevels, AlarmValue,
    ::testing::Values(
        ValueCase{"BothLimits", "49.8 50.2 2000 0.010", AlarmValueError::None, 49.8, 50.2, 2000,
                  0.010},
        ValueCase{"LowOnly", "49.0 - 500 0.01", AlarmValueError::None, 49.0, std::nullopt, 500,
                  0.01},
        ValueCase{"HighOnlyNoDurationNoHysteresis", "- 50.8 0 0", AlarmValueError::None,
                  std::nullopt, 50.8, 0, 0.0},
        ValueCase{"BlanksAndTabsAround", " \t49.8\t 50.2   2000 0.01 ", AlarmValueError::None, 49.8,
                  50.2, 2000, 0.01},
        ValueCase{"Empty", "", AlarmValueError::FieldCount},
        ValueCase{"TooFewFields", "49.8 50.2 2000", AlarmValueError::FieldCount},
        ValueCase{"TooManyFields", "49.8 50.2 2000 0.01 7", AlarmValueError::FieldCount},
        ValueCase{"DecimalComma", "49,8 50.2 2000 0.01", AlarmValueError::BadNumber},
        ValueCase{"DurationNotWhole", "49.8 50.2 2.5 0.01", AlarmValueError::BadNumber},
        ValueCase{"UnitWritten", "49.8Hz 50.2 2000 0.01", AlarmValueError::BadNumber},
        ValueCase{"NoLimitAtAll", "- - 2000 0.01", AlarmValueError::NoLimit},
        ValueCase{"LowAboveHigh", "50.2 49.8 2000 0.01", AlarmValueError::LowNotBelowHigh},
        ValueCase{"LowIsHigh", "50 50 2000 0.01", AlarmValueError::LowNotBelowHigh},
        ValueCase{"NegativeDuration", "49.8 50.2 -1 0.01", AlarmValueError::Negative},
        ValueCase{"NegativeHysteresis", "49.8 50.2 2000 -0.01", AlarmValueError::Negative},
        ValueCase{"AtTheBounds", "40 70 3600000 1", AlarmValueError::None, 40.0, 70.0, 3600000,
                  1.0},
        ValueCase{"InfiniteLimits", "-inf inf 2000 0.01", AlarmValueError::LimitOutOfRange},
        ValueCase{"LimitNotANumber", "nan - 2000 0.01", AlarmValueError::LimitOutOfRange},
        ValueCase{"LimitBelow40Hz", "39.9 50.2 2000 0.01", AlarmValueError::LimitOutOfRange},
        ValueCase{"LimitAbove70Hz", "- 70.1 2000 0.01", AlarmValueError::LimitOutOfRange},
        ValueCase{"DurationAboveAnHour", "49.8 50.2 3600001 0.01",
                  AlarmValueError::DurationTooLong},
        ValueCase{"HysteresisNotANumber", "49.8 - 2000 nan", AlarmValueError::HysteresisTooLarge},
        ValueCase{"HysteresisInfinite", "49.8 - 2000 inf", AlarmValueError::HysteresisTooLarge},
        ValueCase{"HysteresisAbove1Hz", "- 50.8 2000 1.5", AlarmValueError::HysteresisTooLarge},
        ValueCase{"HysteresisAcrossTheBand", "49.9 50.1 2000 0.5",
                  AlarmValueError::HysteresisTooLarge}),
    rowName);

// What the settings dialog writes back reads as the same levels.
TEST(AlarmLevels, TextFormOfEachDefaultReadsBackTheSame)
{
    for (const AlarmLevel &level : defaultAlarmLevels()) {
        SCOPED_TRACE(level.name);
        // Only the name is set, since parsing fills the other fields and the value text carries no
        // name.
        AlarmLevel back;
        back.name = level.name;
        ASSERT_EQ(parseAlarmValue(alarmValue(level), back), AlarmValueError::None);
        EXPECT_EQ(back, level);
    }
}

TEST(AlarmLevels, DefaultsAreTheContinentalEuropeanBands)
{
    // Each line pairs alarmKey, which is alarm_ plus the level's name, with its value text. The
    // third level has no high limit, written as '-'.
    const std::vector<AlarmLevel> levels = defaultAlarmLevels();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(alarmKey(levels[0]) + " = " + alarmValue(levels[0]),
              "alarm_band = 49.8 50.2 2000 0.01");
    EXPECT_EQ(alarmKey(levels[1]) + " = " + alarmValue(levels[1]),
              "alarm_alarm = 49.2 50.8 500 0.01");
    EXPECT_EQ(alarmKey(levels[2]) + " = " + alarmValue(levels[2]),
              "alarm_lastabwurf = 49 - 500 0.01");
}

// A whole settings file: only the alarm_ lines count, a bad one is named and changes nothing.
TEST(AlarmLevels, SettingsTextChangesAddsAndRemovesLevels)
{
    const std::string text = "# Einstellungen\n"
                             "port = COM3\n"
                             "[alarme]\n"
                             "; alarm_band = 1 2 3 4\n"
                             "alarm_Band = 49.85 50.15 1000 0.005\r\n"
                             "alarm_lastabwurf = off\n"
                             "alarm_alarm = 49.2 fifty 500 0.01\n"
                             "\n"
                             "alarm_Netzwarnung = 49.5 - 0 0.02\n"
                             "alarm_ = 1 2 3 4\n";
    // Comment lines, the section header and port are ignored. alarm_Band sets the band although
    // its case differs, and the CRLF ending is accepted. off removes that level without an error.
    // The bad number on the seventh line is reported, and that level keeps its default. A new name
    // is appended, and a key with an empty name is passed over silently.
    const AlarmSettings settings = alarmSettingsFromText(text);

    std::vector<AlarmLevel> expected = defaultAlarmLevels();
    expected[0].lowHz = 49.85;
    expected[0].highHz = 50.15;
    expected[0].minDurationMs = 1000;
    expected[0].hysteresisHz = 0.005;
    // The third default is the one that off removed.
    expected.erase(expected.begin() + 2);
    expected.push_back({"Netzwarnung", 49.5, std::nullopt, 0, 0.02});
    EXPECT_EQ(settings.levels, expected);
    EXPECT_EQ(settings.errors,
              (std::vector<AlarmSettingsError>{{7, "alarm_alarm", AlarmValueError::BadNumber}}));
}

// A 60 Hz grid's defaults lie around 60 Hz, wherever the nominal line stands; an alarm_ line
// is in Hz as written and an explicit list of levels is not moved.
TEST(AlarmLevels, NominalSixtyMovesTheDefaultsBeforeTheLinesApply)
{
    // The band line comes before nominal yet keeps its own values, so the defaults are moved first
    // and the lines then apply. The second nominal, 55, is rejected as the third line and the
    // first value stands.
    const std::string text = "alarm_band = 59.9 60.1 1000 0.01\n"
                             "nominal = 60\n"
                             "nominal = 55\n";
    const AlarmSettings settings = alarmSettingsFromText(text);
    EXPECT_EQ(settings.nominalHz, kNominal60Hz);
    ASSERT_EQ(settings.levels.size(), 3u);
    EXPECT_EQ(alarmValue(settings.levels[0]), "59.9 60.1 1000 0.01");
    // Each default limit moves by 10 Hz: 49.2 and 50.8 become 59.2 and 60.8, while durations and
    // hysteresis stay the same.
    EXPECT_EQ(alarmValue(settings.levels[1]), "59.2 60.8 500 0.01");
    EXPECT_EQ(alarmValue(settings.levels[2]), "59 - 500 0.01");
    EXPECT_EQ(settings.errors,
              (std::vector<AlarmSettingsError>{{3, "nominal", AlarmValueError::NotNominal}}));

    // When a list of levels is passed in, nominal = 60 is still recorded, but those levels are
    // left as given.
    const AlarmSettings given = alarmSettingsFromText("nominal = 60\n", defaultAlarmLevels());
    EXPECT_EQ(given.nominalHz, kNominal60Hz);
    EXPECT_EQ(given.levels, defaultAlarmLevels());
    EXPECT_EQ(alarmSettingsFromText("").nominalHz, kNominal50Hz);
}

} // namespace
