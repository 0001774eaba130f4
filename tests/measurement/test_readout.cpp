/*
 * Tests readoutText, which formats a frequency with the caller's decimal separator and a trailing
 * " Hz". Below 100 it shows three decimals. From 100 up it keeps five significant digits, padded
 * to three decimals. Once rounding reaches 100000, it switches to a mantissa of up to five digits
 * with a three-digit exponent. Other tests check the separator, rounding on the exact float value
 * with carries, out-of-range values and the text shape for every count.
 */
#include "measurement/frequency.h"
#include "measurement/readout.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct ReadoutCase : NamedRow
{
    std::uint16_t count;
    const char *text;
};

class Readout : public ::testing::TestWithParam<ReadoutCase>
{
};

TEST_P(Readout, WithDecimalComma)
{
    EXPECT_EQ(readoutText(frequencyFromCount(GetParam().count), ","), GetParam().text);
}

// Count 5120 is exactly 390.625 Hz: five significant digits round the half up to 390.63, shown as
// 390,630. Count 19 is 105263.16 Hz, past the fixed form, and gives 1,0526E005.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, Readout,
                         ::testing::Values(ReadoutCase{"Fifty", 40000, "50,000 Hz"},
                                           ReadoutCase{"Count40040", 40040, "49,950 Hz"},
                                           ReadoutCase{"Count39990", 39990, "50,013 Hz"},
                                           ReadoutCase{"Count40010", 40010, "49,988 Hz"},
                                           ReadoutCase{"Count40001", 40001, "49,999 Hz"},
                                           ReadoutCase{"TopEdge", 39947, "50,066 Hz"},
                                           ReadoutCase{"BottomEdge", 40053, "49,934 Hz"},
                                           ReadoutCase{"Largest", 65535, "30,518 Hz"},
                                           ReadoutCase{"Count64000", 64000, "31,250 Hz"},
                                           ReadoutCase{"HalfUpTwoDigits", 57041, "35,063 Hz"},
                                           ReadoutCase{"Hundred", 20000, "100,000 Hz"},
                                           ReadoutCase{"HalfUpThreeDigits", 5120, "390,630 Hz"},
                                           ReadoutCase{"HalfUpFourDigits", 512, "3906,300 Hz"},
                                           ReadoutCase{"Count156", 156, "12821,000 Hz"},
                                           ReadoutCase{"Count21", 21, "95238,000 Hz"},
                                           ReadoutCase{"ScientificRound", 20, "1E005 Hz"},
                                           ReadoutCase{"ScientificDigits", 19, "1,0526E005 Hz"},
                                           ReadoutCase{"CountOne", 1, "2E006 Hz"}),
                         rowName);

TEST(Readout, SeparatorIsTheCallers)
{
    EXPECT_EQ(readoutText(frequencyFromCount(40040), "."), "49.950 Hz");
    EXPECT_EQ(readoutText(frequencyFromCount(19), "."), "1.0526E005 Hz");
    // A separator that is more than one ASCII character is inserted as given.
    EXPECT_EQ(readoutText(frequencyFromCount(39990), "\u066B"), "50\u066B013 Hz");
}

TEST(Readout, RoundingIsDecidedOnTheExactBinaryValue)
{
    // 50.0125 is not a float: the nearest one lies above it and rounds up, the one below down.
    EXPECT_EQ(readoutText(50.0125f, ","), "50,013 Hz");
    EXPECT_EQ(readoutText(std::nextafter(50.0125f, 0.0f), ","), "50,012 Hz");
    // A carry through every digit grows the integer part.
    EXPECT_EQ(readoutText(99.9995f, ","), "99,999 Hz"); // just below the half
    EXPECT_EQ(readoutText(std::nextafter(99.9995f, 100.0f), ","), "100,000 Hz");
    // 99999.5 rounds to 100000 at five significant digits, which leaves the fixed form; the
    // scientific mantissa drops its trailing zeros, leaving 1E005.
    EXPECT_EQ(readoutText(99999.5f, ","), "1E005 Hz");
}

TEST(Readout, SmallAndLargeValuesOutsideTheDevicesRange)
{
    EXPECT_EQ(readoutText(0.0f, ","), "0,000 Hz");
    EXPECT_EQ(readoutText(1.23456f, ","), "1,235 Hz");
    // 0.0004 rounds to zero at three decimals and keeps the fixed form rather than turning
    // scientific.
    EXPECT_EQ(readoutText(0.0004f, ","), "0,000 Hz");
    // Values far above any count's frequency still get a three-digit exponent.
    EXPECT_EQ(readoutText(3e38f, ","), "3E038 Hz");
}

// Every count the device can send gives a text of at most 13 characters in one of the two
// shapes: three decimals below 100000, the scientific form above.
TEST(Readout, AllCountsSweep)
{
    for (unsigned count = 1; count <= 65535; ++count) {
        const float f = frequencyFromCount(static_cast<std::uint16_t>(count));
        const std::string text = readoutText(f, ",");
        // The scientific form with four decimals, as in 1,0526E005 Hz, reaches the 13 characters.
        ASSERT_LE(text.size(), 13u) << text;
        ASSERT_EQ(text.substr(text.size() - 3), " Hz");
        const std::string number = text.substr(0, text.size() - 3);
        if (number.find('E') == std::string::npos) {
            const auto comma = number.find(',');
            ASSERT_NE(comma, std::string::npos) << text;
            ASSERT_EQ(number.size() - comma - 1, 3u) << text;
            // The text stays within half a unit of the fifth significant digit.
            std::string dotted = number;
            dotted[comma] = '.';
            const double shown = std::stod(dotted);
            // The unit is 0.001 below 100 Hz and grows tenfold with each further integer digit, so
            // five significant digits stay shown, with 1e-9 of slack.
            const double unit = f < 100 ? 1e-3 : f < 1000 ? 1e-2 : f < 10000 ? 1e-1 : 1.0;
            ASSERT_LE(std::fabs(shown - f), unit / 2 + 1e-9) << text;
        } else {
            // Only values that round up past 99999 at five digits may take the scientific form.
            ASSERT_GE(f, 99999.5f) << text;
        }
    }
}

} // namespace
