/*
 * Adapts a TsdbWriter to the DatabasePublisher interface. Telegrams are grouped by their second,
 * and each finished second becomes one frequency line; events and clock reports become lines at
 * once. A coarse one-second timer ends a second that no later telegram closes, once its grace has
 * passed. The timer also stands for the started state: publish, publishEvent and setClocks do
 * nothing while it is inactive, so start must succeed first.
 */
#include "publish/tsdbpublisher.h"

#include "history/alarmdetector.h"
#include "measurement/frequencystats.h"
#include "publish/lineprotocol.h"
#include "publish/tsdbwriter.h"

#include <QDateTime>
#include <QTimer>

#include <vector>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;

class TsdbPublisher final : public DatabasePublisher
{
public:
    explicit TsdbPublisher(TsdbSettings settings) : m_writer(std::move(settings))
    {
        m_secondTimer.setTimerType(Qt::CoarseTimer);
        m_secondTimer.setInterval(static_cast<int>(kMsPerSecond));
        QObject::connect(&m_secondTimer, &QTimer::timeout, &m_writer, [this] {
            // Second 100 with the 600 ms grace is written at the first tick from 101600 ms since
            // the epoch, unless a telegram of another second ended it earlier.
            if (m_second >= 0 && QDateTime::currentMSecsSinceEpoch() >=
                                     (m_second + 1) * kMsPerSecond + kSecondGraceMs) {
                endSecond();
                m_second = -1;
            }
        });
    }
    ~TsdbPublisher() override { stop(); }

    void setSinks(LogSink log, Changed changed) override
    {
        // Earlier sinks are cut first, so a second call replaces them rather than adding to them.
        for (const QMetaObject::Connection &connection : m_sinks)
            QObject::disconnect(connection);
        m_sinks.clear();
        if (log)
            m_sinks.push_back(
                QObject::connect(&m_writer, &TsdbWriter::logLine, &m_writer, std::move(log)));
        if (changed)
            m_sinks.push_back(QObject::connect(&m_writer, &TsdbWriter::changed, &m_writer,
                                               [changed] { changed(); }));
    }
    bool start() override
    {
        // The timer runs only once the writer has started.
        if (!m_writer.start())
            return false;
        m_secondTimer.start();
        return true;
    }
    void publish(const std::vector<Reading> &telegrams) override
    {
        if (!m_secondTimer.isActive())
            return;
        for (const Reading &telegram : telegrams) {
            // Integer division groups telegrams by second: 12345 ms and 12999 ms both fall into
            // second 12. Any change of second, forward or back, writes the collected second first.
            const std::int64_t second = telegram.timeMs() / kMsPerSecond;
            if (second != m_second) {
                endSecond();
                m_second = second;
            }
            m_secondStats.add(telegram.count);
        }
    }
    void publishEvent(const AlarmEvent &event, bool) override
    {
        if (m_secondTimer.isActive())
            m_writer.write(eventLine(station(), event));
    }
    void setDevice(const QString &, std::uint32_t) override {}
    // Told when they change and once a minute: each time a point, dated now.
    void setClocks(const ClockInfo &clocks) override
    {
        if (m_secondTimer.isActive())
            m_writer.write(clockLine(station(), QDateTime::currentMSecsSinceEpoch(), clocks));
    }
    void stop() override
    {
        // Stopping twice does nothing, since the inactive timer already says stopped.
        if (!m_secondTimer.isActive())
            return;
        // The second under way is written as far as it came.
        endSecond();
        m_second = -1;
        m_secondTimer.stop();
        // The writer stops only after the last second was handed to it, so that line still goes
        // into its spool.
        m_writer.stop();
    }
    bool isConnected() const override { return m_writer.counters().reachable; }
    std::uint64_t droppedSeconds() const override { return m_writer.counters().droppedLines; }
    QString brokerDisplay() const override { return m_writer.settings().url.display(); }
    QString station() const override { return m_writer.settings().station; }
    TsdbCounters counters() const override { return m_writer.counters(); }

private:
    // A second is over for good this long after its end, as for the broker: no later poll
    // can bring a telegram of it.
    static constexpr int kSecondGraceMs = 600;

    void endSecond()
    {
        // Nothing is written when there is no second or the second has no telegrams.
        if (m_second < 0 || m_secondStats.count() == 0)
            return;
        // The line is dated at the start of its second, so second 12 is dated 12000 ms.
        m_writer.write(frequencyLine(station(), m_second * kMsPerSecond, m_secondStats));
        m_secondStats.clear();
    }

    TsdbWriter m_writer;
    QTimer m_secondTimer;
    std::int64_t m_second = -1;
    FrequencyStats m_secondStats;
    std::vector<QMetaObject::Connection> m_sinks;
};

} // namespace

std::unique_ptr<DatabasePublisher> createTsdbPublisher(TsdbSettings settings)
{
    return std::make_unique<TsdbPublisher>(std::move(settings));
}
