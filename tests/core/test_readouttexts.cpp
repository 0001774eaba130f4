/*
 * Checks that ReadoutTexts gives, for a 16-bit count, the same text that localReadoutText gives
 * for frequencyFromCount of that count. It also checks that a text kept under one default locale
 * is not handed out under another, and that the number of kept texts never exceeds kKeptTexts. The
 * fixture puts the default locale back after each test, since setting it affects the whole
 * process.
 */
#include "core/localreadout.h"
#include "measurement/frequency.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The default locale as it was, again after the test.
class ReadoutTextsTest : public ::testing::Test
{
protected:
    // m_before was taken when the fixture was built, before the test body set a default, so this
    // restores the locale that held before the test.
    void TearDown() override { QLocale::setDefault(m_before); }

private:
    // A default-constructed QLocale is the default locale at the moment the fixture is
    // constructed.
    QLocale m_before;
};

TEST_F(ReadoutTextsTest, AsTheReadoutTextOfTheCountsFrequency)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ReadoutTexts texts;
    // 40000 and 39950 appear twice, so a second request for a count already asked for is checked
    // too; 1 and 65535 are the ends of the uint16 range.
    for (const std::uint16_t count : {40000, 39950, 40049, 40000, 1, 65535, 39950})
        EXPECT_EQ(texts.of(count), localReadoutText(frequencyFromCount(count))) << count;
    // Under the German locale, count 40000 reads with a decimal comma.
    EXPECT_EQ(texts.of(40000), QStringLiteral("50,000 Hz"));
}

// A text kept under one locale is not shown under another.
TEST_F(ReadoutTextsTest, FollowsTheDefaultLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ReadoutTexts texts;
    EXPECT_EQ(texts.of(40000), QStringLiteral("50,000 Hz"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Same count after switching to UK English: the decimal point shows that the text kept from
    // the German call was not reused.
    EXPECT_EQ(texts.of(40000), QStringLiteral("50.000 Hz"));
}

TEST_F(ReadoutTextsTest, KeepsABoundedNumber)
{
    ReadoutTexts texts;
    // Asks for four times as many distinct counts as may be kept, so the bound is passed several
    // times; kept() is checked after every call.
    for (int count = 1; count <= 4 * ReadoutTexts::kKeptTexts; ++count) {
        const auto c = static_cast<std::uint16_t>(count);
        ASSERT_EQ(texts.of(c), localReadoutText(frequencyFromCount(c))) << count;
        ASSERT_LE(texts.kept(), ReadoutTexts::kKeptTexts);
    }
}

} // namespace
