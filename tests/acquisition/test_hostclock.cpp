#include "acquisition/hostclock.h"

#include "tests/support/namedrow.h"

#include <QObject>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using State = std::optional<HostClockState>;

constexpr HostClockState synced(std::int64_t errorUs)
{
    return {true, errorUs};
}

// A fake adjtimex: the states it answers, one per reading, the last one from then on.
struct FakeKernel
{
    std::vector<State> answers;
    std::size_t next = 0;

    State read()
    {
        const State answer = answers.at(std::min(next, answers.size() - 1));
        ++next;
        return answer;
    }
};

struct ClockRow : NamedRow
{
    std::vector<State> readings;
    std::vector<State> told; // what changed() says, in order
};

class HostClock : public ::testing::TestWithParam<ClockRow>
{
};

TEST_P(HostClock, TellsTheStateAtStartAndEachChange)
{
    FakeKernel kernel{GetParam().readings};
    HostClockWatch watch([&kernel] { return kernel.read(); });
    QObject context;
    std::vector<State> told;
    QObject::connect(&watch, &HostClockWatch::changed, &context,
                     [&told](const State &state) { told.push_back(state); });
    watch.start();
    for (std::size_t i = 1; i < GetParam().readings.size(); ++i)
        watch.check();
    EXPECT_EQ(told, GetParam().told);
    EXPECT_EQ(watch.state(), told.empty() ? State() : told.back());
}

INSTANTIATE_TEST_SUITE_P(
    Clock, HostClock,
    ::testing::Values(
        ClockRow{"SynchronisedAndSteady", {synced(500), synced(500), synced(800)}, {synced(500)}},
        ClockRow{"UnknownIsToldOnce", {std::nullopt, std::nullopt}, {std::nullopt}},
        ClockRow{"LosesAndRegainsItsSync",
                 {synced(500), HostClockState{false, 16'000'000}, synced(2000)},
                 {synced(500), HostClockState{false, 16'000'000}, synced(2000)}},
        // A step of the error's own size is a change; small wandering is none.
        ClockRow{"ErrorGrowsByHalf",
                 {synced(10'000), synced(14'000), synced(15'000)},
                 {synced(10'000), synced(15'000)}},
        ClockRow{"KernelStopsAnswering", {synced(500), std::nullopt}, {synced(500), std::nullopt}}),
    rowName);

TEST(HostClockText, SaysPlainlyWhetherTheClockIsSynchronised)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(hostClockText(std::nullopt, german), QStringLiteral("unbekannt"));
    EXPECT_EQ(hostClockText(HostClockState{false, 0}, german),
              QStringLiteral("nicht synchronisiert"));
    EXPECT_EQ(hostClockText(synced(1234), german),
              QStringLiteral("synchronisiert (geschätzter Fehler 1,2 ms)"));
    EXPECT_EQ(meterClockText(12.34, german), QStringLiteral("+12,3 ppm"));
    EXPECT_EQ(meterClockText(-3.06, german), QStringLiteral("-3,1 ppm"));
    EXPECT_EQ(meterClockText(std::nullopt, german), QStringLiteral("noch nicht gemessen"));
}

// Only a synchronised host clock keeps the true time the meter's rate was measured against.
TEST(TimeDeviationCorrection, OnlyAMeasuredRateAgainstASynchronisedClock)
{
    EXPECT_EQ(timeDeviationCorrectionPpm(17.2, synced(800)), 17.2);
    EXPECT_EQ(timeDeviationCorrectionPpm(-4.0, synced(0)), -4.0);
    EXPECT_EQ(timeDeviationCorrectionPpm(17.2, HostClockState{false, 800}), std::nullopt);
    EXPECT_EQ(timeDeviationCorrectionPpm(17.2, std::nullopt), std::nullopt);
    EXPECT_EQ(timeDeviationCorrectionPpm(std::nullopt, synced(800)), std::nullopt);
}

// The kernel answers on this system; a state, whichever it is, has an error not below zero.
TEST(HostClockKernel, AnswersOnLinux)
{
#if defined(__linux__)
    const State state = HostClockWatch::readKernel();
    ASSERT_TRUE(state.has_value());
    EXPECT_GE(state->estimatedErrorUs, 0);
#else
    EXPECT_EQ(HostClockWatch::readKernel(), std::nullopt);
#endif
}

} // namespace
