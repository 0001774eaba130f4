/*
 * Tests CombinedStationFeed over two fake feeds, one standing for this window's own device and one
 * for a broker. The combined list joins what each feed lists, a follow request is split so each
 * feed gets only names it lists, and telegrams and clocks of a station pass only from the feed the
 * station is taken from, the own feed here.
 */
#include "acquisition/combinedstationfeed.h"
#include "tests/support/fakestationfeed.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

const Reading kTelegram = Reading::fromMs(1'765'000'000'000, 40000);

class CombinedFeed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        own.setStations({QStringLiteral("Dieses Gerät")});
        broker->setStations({QStringLiteral("nord"), QStringLiteral("sued")});
        // The order of adding gives the order of stations(): the own device first, then the
        // broker's.
        combined.add(own);
        combined.add(*broker);
    }

    FakeStationFeed own;
    // Held by pointer so a test can destroy the broker feed while the combined feed lives on.
    std::unique_ptr<FakeStationFeed> broker = std::make_unique<FakeStationFeed>();
    CombinedStationFeed combined;
};

TEST_F(CombinedFeed, ListsAllAndHandsEachFeedWhatItListsToFollow)
{
    EXPECT_EQ(combined.stations(), (QStringList{QStringLiteral("Dieses Gerät"),
                                                QStringLiteral("nord"), QStringLiteral("sued")}));
    // "west" is listed by no feed, so neither gets it until a feed lists it.
    combined.follow(
        {QStringLiteral("sued"), QStringLiteral("Dieses Gerät"), QStringLiteral("west")});
    EXPECT_EQ(own.followed(), QStringList{QStringLiteral("Dieses Gerät")});
    EXPECT_EQ(broker->followed(), QStringList{QStringLiteral("sued")});
    // A station followed before its feed listed it is followed once it does.
    broker->setStations({QStringLiteral("nord"), QStringLiteral("sued"), QStringLiteral("west")});
    EXPECT_EQ(broker->followed(), (QStringList{QStringLiteral("sued"), QStringLiteral("west")}));
}

TEST_F(CombinedFeed, HandsOnTelegramsAndClocksOfAStationFromItsOwnFeedOnly)
{
    QSignalSpy telegrams(&combined, &StationFeed::telegramsReceived);
    QSignalSpy clocks(&combined, &StationFeed::clockChanged);
    // A broker that also names this window's own device is not taken for it.
    broker->setStations({QStringLiteral("Dieses Gerät"), QStringLiteral("nord")});
    combined.follow({QStringLiteral("Dieses Gerät"), QStringLiteral("nord")});
    // Following on the fake directly lets the broker send "Dieses Gerät" too, so the test sees the
    // combined feed drop that copy.
    broker->follow({QStringLiteral("Dieses Gerät"), QStringLiteral("nord")});
    ASSERT_TRUE(broker->send(QStringLiteral("Dieses Gerät"), {kTelegram}));
    ASSERT_TRUE(broker->send(QStringLiteral("nord"), {kTelegram}));
    ASSERT_TRUE(own.send(QStringLiteral("Dieses Gerät"), {kTelegram}));
    // Two, not three: the broker's telegram for the own device is not passed on.
    ASSERT_EQ(telegrams.size(), 2);
    EXPECT_EQ(telegrams[0][0].toString(), QStringLiteral("nord"));
    EXPECT_EQ(telegrams[1][0].toString(), QStringLiteral("Dieses Gerät"));

    ClockInfo synchronised;
    synchronised.hostSynchronized = true;
    broker->setClock(QStringLiteral("Dieses Gerät"), synchronised);
    // The broker's clock for the own device is ignored: no signal, and clockOf keeps the default.
    EXPECT_EQ(clocks.size(), 0);
    EXPECT_EQ(combined.clockOf(QStringLiteral("Dieses Gerät")), ClockInfo{});
    broker->setClock(QStringLiteral("nord"), synchronised);
    ASSERT_EQ(clocks.size(), 1);
    EXPECT_EQ(combined.clockOf(QStringLiteral("nord")), synchronised);
}

TEST_F(CombinedFeed, AFeedThatGoesIsNoLongerListed)
{
    QSignalSpy changed(&combined, &StationFeed::stationsChanged);
    broker.reset();
    // Destroying a feed must remove its stations from the list and say so at least once.
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(combined.stations(), QStringList{QStringLiteral("Dieses Gerät")});
    combined.follow({QStringLiteral("nord")});
    // "nord" went with the broker, and the own feed does not list it, so nobody is asked to follow
    // it.
    EXPECT_TRUE(own.followed().isEmpty());
}

} // namespace
