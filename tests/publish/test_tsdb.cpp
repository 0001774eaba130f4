// The writer to a time-series database: its line protocol, its URL, and its batches, retries,
// refusals and spool against a stand-in for the server on 127.0.0.1.

#include "history/alarmdetector.h"
#include "measurement/frequency.h"
#include "measurement/frequencystats.h"
#include "publish/lineprotocol.h"
#include "publish/metrics.h"
#include "publish/tsdbsettings.h"
#include "publish/tsdbwriter.h"
#include "tests/support/fakewriteserver.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/tempfolder.h"
#include "tests/support/waiting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 10'000;
constexpr std::int64_t kSecondMs = 1'797'500'000'000;

// --- line protocol ---

struct TagCase : NamedRow
{
    const char *value;
    const char *written;
};

class TagValues : public ::testing::TestWithParam<TagCase>
{};

TEST_P(TagValues, AreEscapedAsBothDatabasesReadThem)
{
    EXPECT_EQ(lineProtocolTagValue(QString::fromUtf8(GetParam().value)),
              QByteArray(GetParam().written));
}

INSTANTIATE_TEST_SUITE_P(
    LineProtocol, TagValues,
    ::testing::Values(TagCase{"Plain", "dach", "dach"},
                      TagCase{"Space", "Dach Nord", "Dach\\ Nord"},
                      TagCase{"Comma", "a,b", "a\\,b"},
                      TagCase{"Equals", "k=v", "k\\=v"},
                      TagCase{"AllThree", "x, y=z", "x\\,\\ y\\=z"},
                      TagCase{"Umlaut", "Küche", "Küche"},
                      TagCase{"Backslash", "a\\b", "a_b"},
                      TagCase{"TrailingBackslash", "a\\", "a_"},
                      TagCase{"Newline", "a\nb", "a_b"},
                      TagCase{"Tab", "a\tb", "a_b"}),
    rowName);

FrequencyStats statsOf(std::initializer_list<std::uint16_t> counts)
{
    FrequencyStats stats;
    for (const std::uint16_t count : counts)
        stats.add(count);
    return stats;
}

TEST(LineProtocol, ASecondIsOneLineDatedByItsStartInMilliseconds)
{
    EXPECT_EQ(frequencyLine(QStringLiteral("Dach, Süd"), kSecondMs, statsOf({40000, 40100})),
              QByteArray("tavelkorn_frequency,station=Dach\\,\\ Süd mean_hz=49.937656,"
                         "min_hz=49.875312,max_hz=50.000000,count=2i 1797500000000\n"));
}

TEST(LineProtocol, AnEventIsAPointAtItsStartAndAnotherAtItsEnd)
{
    AlarmEvent event;
    event.levelName = "Band eng";
    event.side = AlarmSide::Low;
    event.startMs = kSecondMs + 120;
    event.endMs = kSecondMs + 2120;
    event.extremeHz = 49.78125;
    EXPECT_EQ(eventLine(QStringLiteral("dach"), event),
              QByteArray("tavelkorn_event,station=dach,level=Band\\ eng,side=low running=1i,"
                         "extreme_hz=49.781250 1797500000120\n"));
    event.kind = AlarmEvent::Kind::Ended;
    event.side = AlarmSide::High;
    event.endMs = kSecondMs + 5370;
    event.endKnown = false;
    EXPECT_EQ(eventLine(QStringLiteral("dach"), event),
              QByteArray("tavelkorn_event,station=dach,level=Band\\ eng,side=high running=0i,"
                         "extreme_hz=49.781250,duration_s=5.250,end_known=0i 1797500005370\n"));
}

TEST(LineProtocol, TheClocksAreWrittenAsFarAsKnown)
{
    ClockInfo clocks;
    EXPECT_TRUE(clockLine(QStringLiteral("dach"), kSecondMs, clocks).isEmpty());
    clocks.hostSynchronized = false;
    EXPECT_EQ(clockLine(QStringLiteral("dach"), kSecondMs, clocks),
              QByteArray("tavelkorn_clock,station=dach host_clock_synchronized=0i "
                         "1797500000000\n"));
    clocks.meterPpm = -12.34;
    clocks.hostSynchronized = true;
    clocks.hostErrorSeconds = 0.0012;
    EXPECT_EQ(clockLine(QStringLiteral("dach"), kSecondMs, clocks),
              QByteArray("tavelkorn_clock,station=dach meter_clock_ppm=-12.3,"
                         "host_clock_synchronized=1i,host_clock_error_s=0.001200 "
                         "1797500000000\n"));
}

TEST(LineProtocol, TheWritersCountersAreInTheMetrics)
{
    MetricsSnapshot snapshot;
    EXPECT_FALSE(renderMetrics(snapshot).contains("tavelkorn_tsdb"));
    snapshot.tsdb = MetricsSnapshot::Database{true, 120, 7, 3, 4096};
    const QByteArray text = renderMetrics(snapshot);
    for (const char *line :
         {"\ntavelkorn_tsdb_up 1\n", "\ntavelkorn_tsdb_written_lines_total 120\n",
          "\ntavelkorn_tsdb_dropped_lines_total 7\n", "\ntavelkorn_tsdb_refused_lines_total 3\n",
          "\ntavelkorn_tsdb_spool_bytes 4096\n", "# TYPE tavelkorn_tsdb_dropped_lines_total counter\n"})
        EXPECT_TRUE(text.contains(line)) << line;
}

// --- URL ---

struct UrlCase : NamedRow
{
    const char *text;
    const char *writeUrl; // nullptr: refused
    const char *shown;
};

class TsdbUrls : public ::testing::TestWithParam<UrlCase>
{};

TEST_P(TsdbUrls, GiveTheWriteEndpointOrAreRefused)
{
    QString why;
    const auto url = parseTsdbUrl(QString::fromUtf8(GetParam().text), why);
    if (!GetParam().writeUrl) {
        EXPECT_FALSE(url);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(why.contains(QStringLiteral("geheim")));
        EXPECT_FALSE(maskedTsdbUrl(QString::fromUtf8(GetParam().text))
                         .contains(QStringLiteral("geheim")));
        return;
    }
    ASSERT_TRUE(url) << why.toStdString();
    EXPECT_EQ(url->writeUrl().toString(), QString::fromUtf8(GetParam().writeUrl));
    EXPECT_EQ(url->display(), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Tsdb, TsdbUrls,
    ::testing::Values(
        UrlCase{"VictoriaMetrics", "http://127.0.0.1:8428",
                "http://127.0.0.1:8428/write?precision=ms", "http://127.0.0.1:8428"},
        UrlCase{"InfluxDatabase", "http://db.lan:8086?db=netz",
                "http://db.lan:8086/write?db=netz&precision=ms", "http://db.lan:8086?db=netz"},
        UrlCase{"ClusterPath", "http://vminsert:8480/insert/0/influx/",
                "http://vminsert:8480/insert/0/influx/write?precision=ms",
                "http://vminsert:8480/insert/0/influx/"},
        UrlCase{"PrecisionReplaced", "https://db.lan?db=netz&precision=s",
                "https://db.lan/write?db=netz&precision=ms", "https://db.lan?db=netz&precision=s"},
        UrlCase{"UserShown", "http://ops@db.lan:8086?db=netz",
                "http://db.lan:8086/write?db=netz&precision=ms",
                "http://ops@db.lan:8086?db=netz"},
        UrlCase{"PasswordInUserInfo", "http://ops:geheim@db.lan:8086", nullptr, nullptr},
        UrlCase{"PasswordInQuery", "http://db.lan:8086?db=netz&u=ops&p=geheim", nullptr, nullptr},
        UrlCase{"TokenInQuery", "http://db.lan:8086?token=geheim", nullptr, nullptr},
        UrlCase{"OtherScheme", "mqtt://db.lan:8086", nullptr, nullptr},
        UrlCase{"NoHost", "http://:8086", nullptr, nullptr},
        UrlCase{"PortZero", "http://db.lan:0", nullptr, nullptr},
        UrlCase{"NoUrl", "db.lan", nullptr, nullptr}),
    rowName);

// --- the writer against a stand-in ---

QByteArray lineOf(int second)
{
    return frequencyLine(QStringLiteral("dach"), kSecondMs + second * 1000LL, statsOf({40000}));
}

QByteArrayList linesOf(int from, int to)
{
    QByteArrayList lines;
    for (int second = from; second < to; ++second)
        lines << lineOf(second).chopped(1);
    return lines;
}

class Writer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.listen()); }

    TsdbSettings settings()
    {
        QString why;
        TsdbSettings settings;
        settings.url = *parseTsdbUrl(m_server.url() + QStringLiteral("?db=netz"), why);
        settings.station = QStringLiteral("dach");
        settings.spoolFolder = QString::fromStdString((m_folder.path() / "spool").string());
        settings.flushIntervalMs = 100;
        settings.lastRetrySeconds = 2;
        return settings;
    }
    std::unique_ptr<TsdbWriter> startWriter(TsdbSettings given)
    {
        auto writer = std::make_unique<TsdbWriter>(std::move(given));
        QObject::connect(writer.get(), &TsdbWriter::logLine, writer.get(),
                         [this](const QString &line) { m_log << line; });
        EXPECT_TRUE(writer->start());
        return writer;
    }
    void write(TsdbWriter &writer, int from, int to)
    {
        for (int second = from; second < to; ++second)
            writer.write(lineOf(second));
    }
    qsizetype spoolFiles() const
    {
        return QDir(QString::fromStdString((m_folder.path() / "spool").string()))
            .entryList({QStringLiteral("*.lp")}, QDir::Files)
            .size();
    }

    TempFolder m_folder;
    FakeWriteServer m_server;
    QStringList m_log;
};

TEST_F(Writer, GathersLinesIntoFewRequestsInOrderWithMillisecondPrecision)
{
    auto writer = startWriter(settings());
    write(*writer, 0, 50);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == 50; }, kWaitMs));
    EXPECT_EQ(m_server.lines(), linesOf(0, 50));
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().front().path, QByteArray("/write?db=netz&precision=ms"));
    EXPECT_EQ(spoolFiles(), 0);
    EXPECT_TRUE(writer->counters().reachable);
}

TEST_F(Writer, ABatchGoesOutAtItsSizeWithoutWaitingForTheInterval)
{
    TsdbSettings given = settings();
    given.flushIntervalMs = 60'000;
    given.maxBatchBytes = 10 * lineOf(0).size();
    auto writer = startWriter(given);
    write(*writer, 0, 25);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == 20; }, kWaitMs));
    ASSERT_EQ(m_server.requests().size(), 2);
    for (const auto &request : m_server.requests())
        EXPECT_LE(request.body.size(), given.maxBatchBytes);
    EXPECT_EQ(m_server.lines(), linesOf(0, 20));
}

TEST_F(Writer, RetriesAfterOneSecondDoublingToItsCapAndSendsEachLineOnceInOrder)
{
    m_server.answerNext({503, 503, 503, 503});
    auto writer = startWriter(settings());
    write(*writer, 0, 10);
    ASSERT_TRUE(waitUntil([&] { return m_server.requests().size() == 1; }, kWaitMs));
    write(*writer, 10, 20);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == 20; }, 20'000));
    const auto &requests = m_server.requests();
    // Four failures, then the two batches: the first as it was, the second after it.
    ASSERT_EQ(requests.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(requests[i].body, requests[0].body) << i;
    const std::vector<qint64> pauses = {1000, 2000, 2000, 2000};
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        const qint64 pause = requests[static_cast<qsizetype>(i) + 1].atMs -
                             requests[static_cast<qsizetype>(i)].atMs;
        EXPECT_GE(pause, pauses[i] * 9 / 10) << i; // a coarse timer
        EXPECT_LT(pause, pauses[i] + 900) << i;
    }
    EXPECT_EQ(requests[4].body + requests[5].body,
              linesOf(0, 20).join('\n') + '\n');
    EXPECT_EQ(m_log.filter(QStringLiteral("neuer Versuch nach 1 s")).size(), 1) << m_log.join('\n').toStdString();
    EXPECT_EQ(m_log.filter(QStringLiteral("wieder erreichbar")).size(), 1);
}

TEST_F(Writer, ABatchTheServerCallsBadIsDroppedCountedAndLoggedOnce)
{
    m_server.answerNext({400, 400});
    auto writer = startWriter(settings());
    write(*writer, 0, 5);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().refusedLines == 5; }, kWaitMs));
    write(*writer, 5, 8);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().refusedLines == 8; }, kWaitMs));
    write(*writer, 8, 10);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == 2; }, kWaitMs));
    runFor(300);
    EXPECT_EQ(m_server.requests().size(), 3);
    EXPECT_EQ(m_server.requests().back().body, (linesOf(8, 10).join('\n') + '\n'));
    EXPECT_EQ(m_log.filter(QStringLiteral("HTTP 400")).size(), 1) << m_log.join('\n').toStdString();
    EXPECT_EQ(spoolFiles(), 0);
}

struct SlowServer : NamedRow
{
    int answer;
};

class SlowAnswers : public Writer, public ::testing::WithParamInterface<SlowServer>
{};

// The whole answer within the time, or the request is abandoned and sent again.
TEST_P(SlowAnswers, AreAbandonedAfterTheRequestsTimeAndTheBatchSentAgain)
{
    m_server.answerNext({GetParam().answer});
    TsdbSettings given = settings();
    given.requestTimeoutMs = 500;
    auto writer = startWriter(given);
    write(*writer, 0, 3);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == 3; }, 5000));
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(m_server.requests()[0].body, m_server.requests()[1].body);
    // Abandoned, then the pause of 1 s (a coarse timer, and the first request read late).
    EXPECT_GE(m_server.requests()[1].atMs - m_server.requests()[0].atMs, 900);
}

INSTANTIATE_TEST_SUITE_P(Writer, SlowAnswers,
                         ::testing::Values(SlowServer{"Silent", FakeWriteServer::kNoAnswer},
                                           SlowServer{"Trickling", FakeWriteServer::kTrickle}),
                         rowName);

TEST_F(Writer, AboveItsBoundTheSpoolDropsTheOldestAndCountsThem)
{
    m_server.close();
    TsdbSettings given = settings();
    given.maxBatchBytes = 4 * lineOf(0).size();
    given.maxSpoolBytes = 12 * static_cast<std::uint64_t>(lineOf(0).size());
    auto writer = startWriter(given);
    for (int second = 0; second < 40; second += 2) {
        write(*writer, second, second + 2);
        runFor(120);
    }
    ASSERT_TRUE(waitUntil([&] { return writer->counters().spoolBytes > 0; }, kWaitMs));
    const TsdbCounters outage = writer->counters();
    // Whole batches of the oldest go: of 40 lines, at most 12 are kept.
    EXPECT_GE(outage.droppedLines, 28u);
    EXPECT_EQ(outage.droppedLines % 2, 0u);
    EXPECT_LE(outage.spoolBytes, given.maxSpoolBytes);
    EXPECT_EQ(m_log.filter(QStringLiteral("ältesten Zeilen werden verworfen")).size(), 1);
    ASSERT_TRUE(m_server.listen());
    ASSERT_TRUE(waitUntil([&] { return writer->counters().spoolBytes == 0; }, 10'000));
    const int kept = 40 - static_cast<int>(outage.droppedLines);
    EXPECT_EQ(m_server.lines(), linesOf(40 - kept, 40));
    EXPECT_EQ(writer->counters().writtenLines, static_cast<std::uint64_t>(kept));
}

TEST_F(Writer, WhatWaitsInTheSpoolOutlastsARestartAndGoesOutFirst)
{
    m_server.close();
    {
        auto writer = startWriter(settings());
        write(*writer, 0, 10);
        ASSERT_TRUE(waitUntil([&] { return spoolFiles() == 1; }, kWaitMs));
        write(*writer, 10, 15); // still gathering when it stops
    }
    // A crash while a line was appended leaves it cut.
    const QString spool = QString::fromStdString((m_folder.path() / "spool").string());
    const QStringList files = QDir(spool).entryList({QStringLiteral("*.lp")}, QDir::Files,
                                                    QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    QFile last(QDir(spool).filePath(files.last()));
    ASSERT_TRUE(last.open(QIODevice::Append));
    last.write(lineOf(99).left(30));
    last.close();

    ASSERT_TRUE(m_server.listen());
    auto writer = startWriter(settings());
    EXPECT_EQ(m_log.filter(QStringLiteral("15 Zeilen aus dem Zwischenspeicher")).size(), 1)
        << m_log.join('\n').toStdString();
    write(*writer, 15, 20);
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == 20; }, kWaitMs));
    EXPECT_EQ(m_server.lines(), linesOf(0, 20));
    EXPECT_EQ(spoolFiles(), 0);
}

} // namespace
