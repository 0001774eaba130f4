/*
 * Routes the window's grid events either from its own computation or from a broker. While
 * computing, telegrams from each added feed go to m_watch; what it finds is recorded, published
 * through the broker and kept. Otherwise the broker is asked to deliver other stations' events,
 * which are recorded and kept instead. keep() holds at most kMaxKept events, oldest dropped first,
 * and emits each one.
 */
#include "publish/windowgridevents.h"

#include "acquisition/stationfeed.h"
#include "publish/brokerstationfeed.h"

WindowGridEvents::WindowGridEvents(const Recorder &recorder, QObject *parent)
    : QObject(parent), m_file(recorder)
{
    connect(&m_watch, &GridEventWatch::gridEventUpdated, this, &WindowGridEvents::gridEventUpdated);
    connect(&m_watch, &GridEventWatch::gridEventFound, this, &WindowGridEvents::computed);
}

void WindowGridEvents::addFeed(StationFeed &feed)
{
    connect(&feed, &StationFeed::telegramsReceived, this,
            [this, &feed](const QString &station, const std::vector<Reading> &telegrams) {
                // Telegrams are ignored while this window is not computing.
                if (m_computing)
                    m_watch.take(station, telegrams, feed.clockOf(station));
            });
}

void WindowGridEvents::setBroker(BrokerStationFeed *broker)
{
    // The old broker stops delivering and loses every connection to this object before the new one
    // is taken.
    if (m_broker) {
        m_broker->receiveGridEvents(false);
        m_broker->disconnect(this);
    }
    m_broker = broker;
    if (!broker)
        return;
    addFeed(*broker);
    connect(broker, &BrokerStationFeed::gridEventReceived, this, &WindowGridEvents::received);
    // Remote events are wanted only while the window does not compute its own.
    broker->receiveGridEvents(!m_computing);
}

void WindowGridEvents::setComputing(bool computing)
{
    if (computing == m_computing)
        return;
    m_computing = computing;
    // finish() runs after m_computing is cleared; events it closes still arrive through
    // computed().
    if (!computing)
        m_watch.finish();
    if (m_broker)
        m_broker->receiveGridEvents(!computing);
}

void WindowGridEvents::computed(const GridEvent &event)
{
    // What was open when computing stopped is still this window's own.
    m_file.record(event);
    QString publisher;
    if (m_broker) {
        publisher = m_broker->ownStation();
        m_broker->publishGridEvent(event);
    }
    keep(publisher, event);
}

void WindowGridEvents::received(const QString &publisher, const GridEvent &event)
{
    // Remote events are ignored while computing, so the window's own events and other stations'
    // events never mix.
    if (m_computing)
        return;
    m_file.record(event);
    keep(publisher, event);
}

void WindowGridEvents::keep(const QString &publisher, const GridEvent &event)
{
    if (m_found.size() == kMaxKept)
        m_found.pop_front();
    m_found.push_back({publisher, event});
    Q_EMIT gridEventFound(publisher, event);
}
