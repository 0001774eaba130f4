#include "frequency.h"
#include "metrics.h"
#include "namedrow.h"
#include "stationundertest.h"
#include "testbroker.h"
#include "waiting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kWaitMs = 40'000;

TEST(MinuteWindow, HoldsTheLeastAndGreatestOfTheLastSixtySeconds)
{
    constexpr std::int64_t kStartMs = 1'797'465'600'000;
    MinuteWindow window;
    EXPECT_FALSE(window.minHz(kStartMs).has_value());
    // 39000 (51.28 Hz) in the first second, then 40000 and 40100 for 69 s.
    window.add({kStartMs, 39000});
    EXPECT_DOUBLE_EQ(*window.maxHz(kStartMs + 500), frequencyHz(39000));
    for (int second = 1; second < 70; ++second) {
        window.add({kStartMs + second * 1000, 40000});
        window.add({kStartMs + second * 1000 + 500,
                    static_cast<std::uint16_t>(second == 65 ? 40100 : 40000)});
    }
    const std::int64_t now = kStartMs + 69 * 1000 + 900;
    EXPECT_DOUBLE_EQ(*window.maxHz(now), 50.0); // the first second has left the window
    EXPECT_DOUBLE_EQ(*window.minHz(now), frequencyHz(40100));
}

struct AddressRow : NamedRow
{
    const char *text;
    std::optional<std::pair<const char *, int>> address;
};

class ListenAddresses : public ::testing::TestWithParam<AddressRow>
{
};

TEST_P(ListenAddresses, AreLoopbackUnlessAnAddressIsGiven)
{
    const auto address = parseListenAddress(QString::fromUtf8(GetParam().text));
    ASSERT_EQ(address.has_value(), GetParam().address.has_value());
    if (!address)
        return;
    EXPECT_EQ(address->host, QString::fromUtf8(GetParam().address->first));
    EXPECT_EQ(address->port, GetParam().address->second);
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, ListenAddresses,
    ::testing::Values(AddressRow{"PortOnly", "9464", std::pair{"127.0.0.1", 9464}},
                      AddressRow{"AnyAddress", "0.0.0.0:9100", std::pair{"0.0.0.0", 9100}},
                      AddressRow{"Ipv6", "[::1]:9464", std::pair{"::1", 9464}},
                      AddressRow{"Ipv6Any", "[::]:9464", std::pair{"::", 9464}},
                      AddressRow{"HostName", "example.org:9464", std::nullopt},
                      // Each passes a look at its characters, and none is an address.
                      AddressRow{"FiveParts", "127.0.0.1.1:9464", std::nullopt},
                      AddressRow{"PartTooLarge", "127.0.0.256:9464", std::nullopt},
                      AddressRow{"ThreeParts", "127.0.1:9464", std::nullopt},
                      AddressRow{"HexWord", "beef:9464", std::nullopt},
                      AddressRow{"HexWordInBrackets", "[beef]:9464", std::nullopt},
                      AddressRow{"Ipv6WithoutBrackets", "::1:9464", std::nullopt},
                      AddressRow{"PortTooLarge", "70000", std::nullopt},
                      AddressRow{"NoPort", "127.0.0.1:", std::nullopt}),
    rowName);

TEST(Metrics, FollowPrometheusNamingAndFormat)
{
    MetricsSnapshot snapshot;
    snapshot.lastHz = 49.998;
    snapshot.telegrams = 12;
    snapshot.linkUp = true;
    snapshot.brokerConnected = false;
    snapshot.version = QStringLiteral("1.2.3");
    const QString text = QString::fromUtf8(renderMetrics(snapshot));
    for (const char *line :
         {"# TYPE tavelkorn_frequency_hertz gauge\ntavelkorn_frequency_hertz 49.998000\n",
          "# TYPE tavelkorn_telegrams_total counter\ntavelkorn_telegrams_total 12\n",
          "tavelkorn_invalid_bytes_total 0\n", "tavelkorn_link_up 1\n",
          "tavelkorn_broker_connected 0\n", "tavelkorn_build_info{version=\"1.2.3\"} 1\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // Before the first reading there is no frequency to give, rather than a made-up 0.
    EXPECT_FALSE(QString::fromUtf8(renderMetrics(MetricsSnapshot{}))
                     .contains(QStringLiteral("tavelkorn_frequency_hertz ")));
}

// A real Prometheus scraping the real station: what its HTTP API returns is what was sent.
class PrometheusScrape : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (QProcess *process : {&run.process(), &prometheus})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished();
            }
    }

    std::optional<double> query(const QString &expression)
    {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort));
        url.setQuery(QUrlQuery{{QStringLiteral("query"), expression}});
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        if (!waitUntil([reply] { return reply->isFinished(); }, 5000))
            return std::nullopt;
        const QJsonArray result = QJsonDocument::fromJson(reply->readAll())
                                      .object()[QStringLiteral("data")]
                                      .toObject()[QStringLiteral("result")]
                                      .toArray();
        reply->deleteLater();
        if (result.isEmpty())
            return std::nullopt;
        return result.first()[QStringLiteral("value")].toArray().at(1).toString().toDouble();
    }

    QTemporaryDir dir;
    StationUnderTest run;
    QProcess prometheus;
    QNetworkAccessManager network;
    int prometheusPort = 0;
};

TEST_F(PrometheusScrape, ItsApiReturnsTheReadingAndTheTelegramsSent)
{
    constexpr int kTelegrams = 40;
    constexpr std::uint16_t kLastCount = 40013;
    ASSERT_TRUE(dir.isValid());
    run.sysfs().addUsbSerial("ttyUSB0");
    const int metricsPort = freeLoopbackPort();
    ASSERT_TRUE(run.start({QStringLiteral("--metrics"), QString::number(metricsPort)}));
    ASSERT_TRUE(run.logSays(QStringLiteral("/metrics"), kWaitMs)) << run.err().toStdString();
    ASSERT_TRUE(run.logSays(QStringLiteral("geöffnet"), kWaitMs)) << run.err().toStdString();

    runFor(100); // the first poll has passed
    ASSERT_TRUE(run.send("ttyUSB0", 40000, kTelegrams - 1));
    ASSERT_TRUE(run.send("ttyUSB0", kLastCount, 1));

    prometheusPort = freeLoopbackPort();
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n"
                                "scrape_configs:\n"
                                "  - job_name: tavelkorn\n"
                                "    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(metricsPort)
                     .toUtf8());
    config.close();
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(QStringLiteral("prometheus"),
                     {QStringLiteral("--config.file=") + config.fileName(),
                      QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("tsdb")),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
    ASSERT_TRUE(prometheus.waitForStarted());

    std::optional<double> telegrams;
    ASSERT_TRUE(waitUntil(
        [&] {
            telegrams = query(QStringLiteral("tavelkorn_telegrams_total"));
            return telegrams && *telegrams == kTelegrams;
        },
        kWaitMs))
        << "telegrams " << telegrams.value_or(-1) << "; station: " << run.err().toStdString();
    const auto hertz = query(QStringLiteral("tavelkorn_frequency_hertz"));
    ASSERT_TRUE(hertz.has_value());
    EXPECT_NEAR(*hertz, frequencyHz(kLastCount), 1e-6);
    EXPECT_EQ(query(QStringLiteral("tavelkorn_link_up")), 1.0);
    EXPECT_EQ(query(QStringLiteral("up{job=\"tavelkorn\"}")), 1.0);
}

} // namespace
