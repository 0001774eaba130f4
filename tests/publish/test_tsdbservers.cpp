// The writer against the real databases from Debian, each started by the test on 127.0.0.1:
// what it writes is read back through the database's own query API, every second once with its
// time to the millisecond, also across the server's outage.

#include "measurement/frequency.h"
#include "measurement/frequencystats.h"
#include "history/alarmdetector.h"
#include "publish/lineprotocol.h"
#include "publish/tsdbwriter.h"
#include "tests/support/fakewriteserver.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"
#include "tests/support/stationundertest.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tsdbservers.h"
#include "tests/support/waiting.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace {

constexpr int kWaitMs = 30'000;
constexpr std::int64_t kMsPerSecond = 1000;
// Named so that the tag's escaping is read back as written.
const QString kStation = QStringLiteral("Dach, Süd=1");

struct ServerRow : NamedRow
{
    TsdbServer::Kind kind;
};

struct Series
{
    std::vector<std::int64_t> times;
    std::vector<double> values;
};

// The count of second i, so that each second's values are its own.
std::uint16_t countOf(int i)
{
    return static_cast<std::uint16_t>(39'900 + (i * 37) % 200);
}

FrequencyStats statsOf(int i)
{
    FrequencyStats stats;
    stats.add(countOf(i));
    stats.add(static_cast<std::uint16_t>(countOf(i) + 10));
    return stats;
}

class RealDatabase : public ::testing::TestWithParam<ServerRow>
{
protected:
    void SetUp() override
    {
        const char *name =
            GetParam().kind == TsdbServer::Kind::VictoriaMetrics ? "victoria-metrics" : "influxd";
        if (TsdbServer::program(GetParam().kind).isEmpty())
            GTEST_SKIP() << name << " is not installed (Debian's package "
                         << (GetParam().kind == TsdbServer::Kind::VictoriaMetrics
                                 ? "victoria-metrics"
                                 : "influxdb")
                         << ", which scripts/install-deps.sh installs)";
        ASSERT_TRUE(m_server.start()) << m_server.log().toStdString();
        // Whole seconds an hour ago, well inside any retention.
        m_firstMs = (QDateTime::currentMSecsSinceEpoch() / kMsPerSecond - 3600) * kMsPerSecond;
    }

    std::unique_ptr<TsdbWriter> startWriter(unsigned lastRetrySeconds)
    {
        QString why;
        TsdbSettings settings;
        settings.url = *parseTsdbUrl(m_server.writeBase(), why);
        settings.station = kStation;
        settings.spoolFolder = QString::fromStdString((m_folder.path() / "spool").string());
        settings.flushIntervalMs = 200;
        settings.lastRetrySeconds = lastRetrySeconds;
        auto writer = std::make_unique<TsdbWriter>(settings);
        QObject::connect(writer.get(), &TsdbWriter::logLine, writer.get(),
                         [this](const QString &line) { m_log << line; });
        EXPECT_TRUE(writer->start());
        return writer;
    }
    QByteArray secondLine(int i) const
    {
        return frequencyLine(kStation, m_firstMs + i * kMsPerSecond, statsOf(i));
    }

    // A field's points of the station from firstMs on, oldest first.
    Series read(const char *measurement, const char *field)
    {
        Series series;
        const QString startSeconds = QString::number(m_firstMs / kMsPerSecond - 60);
        if (GetParam().kind == TsdbServer::Kind::VictoriaMetrics) {
            QUrlQuery query;
            QString selector = QStringLiteral("%1_%2{station=\"%3\"}")
                                   .arg(QLatin1String(measurement), QLatin1String(field), kStation);
            query.addQueryItem(QStringLiteral("match[]"), selector);
            query.addQueryItem(QStringLiteral("start"), startSeconds);
            const auto answer = m_server.get(QStringLiteral("/api/v1/export"), query);
            EXPECT_TRUE(answer);
            for (const QByteArray &line : answer.value_or(QByteArray()).split('\n')) {
                if (line.trimmed().isEmpty())
                    continue;
                const QJsonObject object = QJsonDocument::fromJson(line).object();
                const QJsonArray times = object.value(QStringLiteral("timestamps")).toArray();
                const QJsonArray values = object.value(QStringLiteral("values")).toArray();
                for (qsizetype i = 0; i < times.size(); ++i) {
                    series.times.push_back(times[i].toInteger());
                    series.values.push_back(values[i].toDouble());
                }
            }
            return series;
        }
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("db"), QLatin1String(TsdbServer::kDatabase));
        query.addQueryItem(QStringLiteral("epoch"), QStringLiteral("ms"));
        query.addQueryItem(
            QStringLiteral("q"),
            QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE station = '%3' AND time >= %4s")
                .arg(QLatin1String(field), QLatin1String(measurement), kStation, startSeconds));
        const auto answer = m_server.get(QStringLiteral("/query"), query);
        EXPECT_TRUE(answer);
        const QJsonArray rows = QJsonDocument::fromJson(answer.value_or(QByteArray()))
                                    .object()
                                    .value(QStringLiteral("results"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QStringLiteral("series"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QStringLiteral("values"))
                                    .toArray();
        for (const QJsonValue &row : rows) {
            series.times.push_back(row.toArray().at(0).toInteger());
            series.values.push_back(row.toArray().at(1).toDouble());
        }
        return series;
    }

    // Every second from 0 to n-1 once, at its own time, with its own mean.
    void expectEverySecondOnce(int n)
    {
        const Series mean = read(kFrequencyMeasurement, "mean_hz");
        std::vector<std::int64_t> expected;
        for (int i = 0; i < n; ++i)
            expected.push_back(m_firstMs + i * kMsPerSecond);
        ASSERT_EQ(mean.times, expected);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(mean.values[static_cast<std::size_t>(i)], statsOf(i).meanHz(), 1e-6) << i;
    }

    TempFolder m_folder;
    TsdbServer m_server{GetParam().kind};
    std::int64_t m_firstMs = 0;
    QStringList m_log;
};

TEST_P(RealDatabase, HoldsEverySecondOnceWithItsTimeToTheMillisecond)
{
    constexpr int kSeconds = 120;
    auto writer = startWriter(TsdbSettings::kLastRetrySeconds);
    for (int i = 0; i < kSeconds; ++i)
        writer->write(secondLine(i));
    AlarmEvent event;
    event.levelName = "Band";
    event.startMs = m_firstMs + 10'123;
    event.endMs = m_firstMs + 12'123;
    event.extremeHz = 49.781;
    writer->write(eventLine(kStation, event));
    event.kind = AlarmEvent::Kind::Ended;
    event.endMs = m_firstMs + 14'456;
    event.extremeHz = 49.752;
    writer->write(eventLine(kStation, event));
    writer->write(clockLine(kStation, m_firstMs + 60'007, ClockInfo{12.3, true, 0.0021}));
    const std::uint64_t total = kSeconds + 3;
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == total; }, kWaitMs))
        << m_log.join('\n').toStdString();
    // A resend after an ambiguous failure: the same points, not more.
    for (int i = 0; i < 20; ++i)
        writer->write(secondLine(i));
    ASSERT_TRUE(waitUntil([&] { return writer->counters().writtenLines == total + 20; }, kWaitMs));

    expectEverySecondOnce(kSeconds);
    const Series count = read(kFrequencyMeasurement, "count");
    ASSERT_EQ(count.values.size(), static_cast<std::size_t>(kSeconds));
    EXPECT_EQ(count.values.front(), 2.0);
    const Series minimum = read(kFrequencyMeasurement, "min_hz");
    ASSERT_EQ(minimum.values.size(), static_cast<std::size_t>(kSeconds));
    EXPECT_NEAR(minimum.values[7], statsOf(7).minHz(), 1e-6);

    const Series running = read(kEventMeasurement, "running");
    EXPECT_EQ(running.times, (std::vector<std::int64_t>{m_firstMs + 10'123, m_firstMs + 14'456}));
    EXPECT_EQ(running.values, (std::vector<double>{1.0, 0.0}));
    const Series duration = read(kEventMeasurement, "duration_s");
    EXPECT_EQ(duration.values, std::vector<double>{4.333});
    const Series ppm = read(kClockMeasurement, "meter_clock_ppm");
    EXPECT_EQ(ppm.times, std::vector<std::int64_t>{m_firstMs + 60'007});
    EXPECT_EQ(ppm.values, std::vector<double>{12.3});
}

// The outage's length: a short one by default, the pauses capped at 2 s;
// TAVELKORN_TSDB_OUTAGE_SECONDS=120 gives the real one with the station's own cap of 60 s.
TEST_P(RealDatabase, AnOutageLosesNoSecondAndDoublesNone)
{
    const int outageSeconds = qEnvironmentVariableIsSet("TAVELKORN_TSDB_OUTAGE_SECONDS")
                                  ? qEnvironmentVariableIntValue("TAVELKORN_TSDB_OUTAGE_SECONDS")
                                  : 6;
    const unsigned cap = outageSeconds > 30 ? TsdbSettings::kLastRetrySeconds : 2;
    auto writer = startWriter(cap);
    // A second every 100 ms, written as the station writes them, all through the outage.
    int written = 0;
    QTimer seconds;
    QObject::connect(&seconds, &QTimer::timeout, writer.get(),
                     [&] { writer->write(secondLine(written++)); });
    seconds.start(100);
    runFor(2000);
    ASSERT_TRUE(m_server.stop());
    runFor(outageSeconds * 1000);
    EXPECT_FALSE(writer->counters().reachable);
    EXPECT_GT(writer->counters().spoolBytes, 0u);
    ASSERT_TRUE(m_server.start()) << m_server.log().toStdString();
    runFor(2000);
    seconds.stop();
    ASSERT_TRUE(waitUntil(
        [&] {
            return writer->counters().writtenLines == static_cast<std::uint64_t>(written);
        },
        static_cast<int>(cap) * 1000 + kWaitMs))
        << m_log.join('\n').toStdString();
    EXPECT_EQ(writer->counters().droppedLines, 0u);
    EXPECT_EQ(m_log.filter(QStringLiteral("wieder erreichbar")).size(), 1)
        << m_log.join('\n').toStdString();
    expectEverySecondOnce(written);
}

INSTANTIATE_TEST_SUITE_P(Tsdb, RealDatabase,
                         ::testing::Values(ServerRow{"VictoriaMetrics",
                                                     TsdbServer::Kind::VictoriaMetrics},
                                           ServerRow{"InfluxDb", TsdbServer::Kind::InfluxDb}),
                         rowName);

// The station itself, on a fake sysfs tree: its telegrams' seconds reach the server under its
// name, and the spool lies beside the recording.
TEST(StationDatabase, WritesTheSecondsOfItsTelegramsUnderItsName)
{
    constexpr int kTelegrams = 60;
    FakeWriteServer server;
    ASSERT_TRUE(server.listen());
    TempFolder record;
    StationUnderTest run;
    run.sysfs().addUsbSerial("ttyUSB0");
    const QString folder = QString::fromStdString(record.path().string());
    ASSERT_TRUE(run.start({QStringLiteral("--tsdb"), server.url() + QStringLiteral("?db=netz"),
                           QStringLiteral("--station"), QStringLiteral("Dach Süd"),
                           QStringLiteral("--record"), folder}));
    ASSERT_TRUE(run.logSays(QStringLiteral("Datenbank: schreibt nach http://127.0.0.1:%1?db=netz")
                                .arg(server.port())))
        << run.log().toStdString();
    ASSERT_TRUE(run.logSays(QStringLiteral("geöffnet"))) << run.log().toStdString();
    runFor(100);
    ASSERT_TRUE(run.send("ttyUSB0", 40000, kTelegrams));
    const auto counted = [&] {
        int telegrams = 0;
        for (const QByteArray &line : server.lines()) {
            if (!line.startsWith("tavelkorn_frequency,"))
                continue;
            EXPECT_TRUE(line.startsWith("tavelkorn_frequency,station=Dach\\ Süd mean_hz="))
                << line.toStdString();
            const qsizetype at = line.indexOf(",count=");
            telegrams += line.mid(at + 7, line.indexOf('i', at) - at - 7).toInt();
        }
        return telegrams;
    };
    EXPECT_TRUE(waitUntil([&] { return counted() == kTelegrams; }, 15'000))
        << counted() << " telegrams; station: " << run.log().toStdString();
    EXPECT_EQ(server.requests().front().path, QByteArray("/write?db=netz&precision=ms"));
    // The host clock's state as the station found it at start.
    EXPECT_TRUE(server.lines().front().startsWith("tavelkorn_clock,station=Dach\\ Süd host_clock"))
        << server.lines().front().toStdString();
    EXPECT_TRUE(QDir(folder + QStringLiteral("/tsdb-spool")).exists());
    EXPECT_TRUE(run.stopWith(SIGTERM));
}

} // namespace
