/*
 * Checks History::envelope, the minimum, maximum and mean per pixel over a time range, against a
 * brute-force answer built from the telegrams. One History shared by the suite is filled once with
 * over a day of repeatable telegrams that have holes in them. Each row asks for a range and a
 * width at second or minute resolution, and every pixel is compared with the merge of all kept
 * stretches that pixel overlaps. Further tests cover empty arguments, and envelopes taken after
 * each of six successive feeds, including after the ring of seconds has wrapped.
 */
#include "history/history.h"
#include "tests/history/oracle.h"
#include "tests/support/namedrow.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using streams::kDayStartMs;

// More than a day, so the oldest part has already left the ring of seconds.
constexpr std::int64_t kDataS = 90'000;
// Counts are drawn from [kLowestCount, kLowestCount + kCountSpread), that is 39800 to 40199.
constexpr std::uint16_t kLowestCount = 39'800;
constexpr unsigned kCountSpread = 400;
constexpr unsigned kMostPerSecond = 3;
constexpr std::int64_t kSometimesEmptyEvery = 997;
// Minimum and maximum must match exactly; only the mean, which comes from a division, gets a
// tolerance.
constexpr double kMeanTolerance = 1e-9;

// A half-open range of seconds from the stream's start: fromS is included and toS is not.
struct Stretch
{
    std::int64_t fromS;
    std::int64_t toS;
};
// A short gap, one of whole 4096 s blocks, one of exactly a 16 s block, and the last minute.
const std::vector<Stretch> kGaps = {
    {1000, 1100}, {20'000, 25'000}, {70'000, 70'016}, {kDataS - 60, kDataS - 1}};

// Besides the listed gaps, every second that is a multiple of kSometimesEmptyEvery is left empty,
// which scatters single empty seconds through the data.
bool inGap(std::int64_t second)
{
    if (second % kSometimesEmptyEvery == 0)
        return true;
    for (const Stretch &gap : kGaps) {
        if (second >= gap.fromS && second < gap.toS)
            return true;
    }
    return false;
}

// One to three telegrams a second of counts spread by a fixed generator, so runs are
// repeatable.
std::vector<Reading> makeReadings()
{
    std::vector<Reading> readings;
    std::uint32_t state = 12345;
    // A linear congruential step on 32-bit unsigned state, which wraps modulo 2^32, with the low 8
    // bits shifted off. The fixed seed makes every run produce the same telegrams.
    const auto next = [&state] {
        state = state * 1'664'525u + 1'013'904'223u;
        return state >> 8;
    };
    for (std::int64_t second = 0; second < kDataS; ++second) {
        if (inGap(second))
            continue;
        const unsigned perSecond = 1 + next() % kMostPerSecond;
        for (unsigned i = 0; i < perSecond; ++i) {
            const auto count = static_cast<std::uint16_t>(kLowestCount + next() % kCountSpread);
            // Telegrams within a second lie at 0, 300 and 600 ms, so all of them fall inside that
            // second.
            readings.push_back(Reading::fromMs(kDayStartMs + second * kSecondMs + i * 300, count));
        }
    }
    return readings;
}

// The pixel's share of [from, to) and every stretch that share overlaps, straight from the
// telegrams.
std::vector<EnvelopePixel> bruteForce(const std::map<std::int64_t, oracle::Stretch> &stretches,
                                      std::int64_t unitMs, std::int64_t fromMs, std::int64_t toMs,
                                      int width)
{
    std::vector<EnvelopePixel> pixels;
    const std::int64_t span = toMs - fromMs;
    for (int pixel = 0; pixel < width; ++pixel) {
        // Integer division makes the pixels tile the range with no gap or overlap. For example,
        // 1000 ms over 3 pixels gives bounds 0, 333, 666 and 1000.
        const std::int64_t startMs = fromMs + pixel * span / width;
        const std::int64_t endMs = fromMs + (pixel + 1) * span / width;
        // floorDiv rounds down for negative times as well, so a time before zero falls into the
        // unit that contains it.
        const std::int64_t first = oracle::floorDiv(startMs, unitMs);
        // The end is exclusive, so the last unit is the one holding end−1. A pixel of zero length,
        // where start equals end, still takes the unit its start lies in.
        const std::int64_t last = endMs > startMs ? oracle::floorDiv(endMs - 1, unitMs) : first;
        oracle::Stretch seen;
        for (auto it = stretches.lower_bound(first); it != stretches.end() && it->first <= last;
             ++it)
            seen.add(it->second);
        // A pixel that overlaps no stretch gets a default pixel, which the comparison expects to
        // have hasData false.
        if (seen.count)
            pixels.push_back({seen.min, seen.max, seen.sum / seen.count, true});
        else
            pixels.push_back({});
    }
    return pixels;
}

void expectPixels(const std::vector<EnvelopePixel> &got, const std::vector<EnvelopePixel> &want)
{
    // The ASSERT on hasData leaves the helper at the first mismatch, so min, max and mean are
    // never compared for a pixel without data.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i].hasData, want[i].hasData);
        EXPECT_EQ(got[i].min, want[i].min);
        EXPECT_EQ(got[i].max, want[i].max);
        EXPECT_NEAR(got[i].mean, want[i].mean, kMeanTolerance);
    }
}

std::int64_t capacityOf(Resolution resolution)
{
    return resolution == Resolution::Second ? History::kSecondsKept : History::kMinutesKept;
}

struct EnvelopeCase : NamedRow
{
    Resolution resolution;
    std::int64_t fromMs; // from the first telegram's day
    std::int64_t toMs;
    int width;
};

class Envelope : public ::testing::TestWithParam<EnvelopeCase>
{
protected:
    // The readings and History are built once and shared by every row; TearDownTestSuite frees
    // them after the last row.
    static void SetUpTestSuite()
    {
        s_readings = new std::vector<Reading>(makeReadings());
        s_history = new History;
        s_history->add(*s_readings);
    }
    static void TearDownTestSuite()
    {
        delete s_history;
        delete s_readings;
    }

    static std::vector<Reading> *s_readings;
    static History *s_history;
};

std::vector<Reading> *Envelope::s_readings = nullptr;
History *Envelope::s_history = nullptr;

TEST_P(Envelope, IsTheMinMaxAndMeanOfEveryStretchInEachPixel)
{
    const EnvelopeCase &row = GetParam();
    const std::int64_t unit = unitMs(row.resolution);
    // The oracle's view of what History keeps at this unit and capacity, so the brute force covers
    // the same data the ring holds.
    const auto stretches = oracle::keptStretches(*s_readings, unit, capacityOf(row.resolution));
    const std::int64_t fromMs = kDayStartMs + row.fromMs;
    const std::int64_t toMs = kDayStartMs + row.toMs;
    expectPixels(s_history->envelope(row.resolution, fromMs, toMs, row.width),
                 bruteForce(stretches, unit, fromMs, toMs, row.width));
}

constexpr std::int64_t kS = kSecondMs;
// Start of the last kSecondsKept seconds of data, the oldest part the ring of seconds still holds
// once everything is fed.
constexpr std::int64_t kKeptFromMs = (kDataS - History::kSecondsKept) * kS;
constexpr std::int64_t kDataEndMs = kDataS * kS;

// The widths 997 and 7 do not divide the span evenly. In PixelsShorterThanAMillisecond, 500 ms
// over 1000 pixels gives bounds p/2, so pixel 0 spans [0,0) and pixel 1 spans [0,1).
// MinutesOfAWeek reaches far before the data and after it.
INSTANTIATE_TEST_SUITE_P(
    History, Envelope,
    ::testing::Values(
        EnvelopeCase{"KeptDayIn1000Pixels", Resolution::Second, kKeptFromMs, kDataEndMs, 1000},
        EnvelopeCase{"KeptDayIn997Pixels", Resolution::Second, kKeptFromMs, kDataEndMs, 997},
        EnvelopeCase{"KeptDayInOnePixel", Resolution::Second, kKeptFromMs, kDataEndMs, 1},
        // Coarse blocks that reach back past what is kept still hold seconds since dropped.
        EnvelopeCase{"OnePixelFromBeforeWhatIsKept", Resolution::Second, 0, kDataEndMs, 1},
        EnvelopeCase{"FewPixelsFromBeforeWhatIsKept", Resolution::Second, 0, kDataEndMs, 7},
        EnvelopeCase{"FromBeforeWhatIsKeptToAfterTheNewest", Resolution::Second, 0,
                     kDataEndMs + 600 * kS, 640},
        EnvelopeCase{"HourAtAnOddOffset", Resolution::Second, 12'345'678, 12'345'678 + 3600 * kS,
                     800},
        EnvelopeCase{"AcrossTheLongGap", Resolution::Second, 19'000 * kS, 27'000 * kS, 300},
        EnvelopeCase{"BlockAligned", Resolution::Second, 65'536 * kS, (65'536 + 4096) * kS, 16},
        EnvelopeCase{"MinuteZoomedIn", Resolution::Second, 40'000'250, 40'060'250, 1000},
        EnvelopeCase{"PixelsShorterThanAMillisecond", Resolution::Second, 50'000'100, 50'000'600,
                     1000},
        EnvelopeCase{"MinutesOfTheKeptDay", Resolution::Minute, kKeptFromMs, kDataEndMs, 500},
        EnvelopeCase{"MinutesOfAWeek", Resolution::Minute, -5 * History::kSecondsKept *kS,
                     2 * History::kSecondsKept *kS, 700}),
    rowName);

TEST(EnvelopeArguments, EmptyRangeOrWidthGivesNoPixels)
{
    History history;
    history.add(Reading::fromMs(kDayStartMs, 40000));
    // Equal bounds, reversed bounds and zero width each give an empty vector, not a row of pixels
    // without data.
    EXPECT_TRUE(history.envelope(Resolution::Second, kDayStartMs, kDayStartMs, 100).empty());
    EXPECT_TRUE(history.envelope(Resolution::Second, kDayStartMs + kS, kDayStartMs, 100).empty());
    EXPECT_TRUE(history.envelope(Resolution::Second, kDayStartMs, kDayStartMs + kS, 0).empty());
}

// The levels follow the telegrams as they come, also once the day has wrapped around.
TEST(EnvelopeLevels, FollowTheTelegramsAsTheyCome)
{
    constexpr std::size_t kCheckpoints = 6;
    constexpr int kWidth = 233;
    const std::vector<Reading> readings = makeReadings();
    History history;
    std::size_t fed = 0;
    for (std::size_t checkpoint = 1; checkpoint <= kCheckpoints; ++checkpoint) {
        // upTo = size × checkpoint / 6 grows with each checkpoint, and the last one reaches size
        // exactly, so every reading is fed exactly once.
        const std::size_t upTo = readings.size() * checkpoint / kCheckpoints;
        history.add(std::span<const Reading>(readings).subspan(fed, upTo - fed));
        fed = upTo;
        SCOPED_TRACE(checkpoint);
        const std::vector<Reading> sofar(readings.begin(),
                                         readings.begin() + static_cast<std::ptrdiff_t>(fed));
        const auto stretches = oracle::keptStretches(sofar, kSecondMs, History::kSecondsKept);
        // The window ends where History says its kept seconds end and reaches back one ring's
        // length, so later checkpoints cover data that has wrapped around.
        const std::int64_t toMs = history.keptToMs(Resolution::Second);
        const std::int64_t fromMs = toMs - History::kSecondsKept * kS;
        expectPixels(history.envelope(Resolution::Second, fromMs, toMs, kWidth),
                     bruteForce(stretches, kSecondMs, fromMs, toMs, kWidth));
    }
}

} // namespace
