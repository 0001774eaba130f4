/*
 * Keeps the port list's rows and choice in step with the monitor's remote source. The constructor
 * gives the list its SourceList model, makes station rows show the remote's state next to their
 * name, and follows the current remote. When the monitor swaps remotes, or the remote's stations
 * change, the station rows are rebuilt and any station waiting to be shown is chosen. showStation
 * and showLocalPort switch the remote's choice and, with it, whether the baud-rate list may be
 * used.
 */
#include "gui/sourcechoice.h"

#include "acquisition/monitor.h"
#include "acquisition/readingstream.h"
#include "acquisition/remotesource.h"
#include "core/sourcelist.h"
#include "core/statustext.h"
#include "gui/application.h"

#include <QComboBox>

SourceChoice::SourceChoice(Monitor &monitor, QComboBox &list, QComboBox &baudRates)
    : QObject(&list), m_monitor(monitor), m_stream(monitor.stream()), m_list(list),
      m_baudRates(baudRates), m_sources(new SourceList(&list))
{
    m_sources->setStationText([this](const QString &station) {
        return m_remote ? stationEntry(station, m_remote->state()) : station;
    });
    m_list.setModel(m_sources);
    followRemote();
    connect(&m_monitor, &Monitor::remoteChanged, this, guarded([this] {
                followRemote();
                listStations();
                chooseWanted();
                Q_EMIT changed();
            }));
}

void SourceChoice::followRemote()
{
    // Cuts the old remote's connections to this object, so a replaced remote no longer rebuilds
    // the list or emits changed.
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = m_monitor.remote();
    if (!m_remote)
        return;
    connect(m_remote, &RemoteSource::stationsChanged, this, guarded([this] {
                listStations();
                chooseWanted();
            }));
    connect(m_remote, &RemoteSource::stateChanged, this, &SourceChoice::changed);
}

QString SourceChoice::shownStation() const
{
    return m_remote ? m_remote->state().station : QString();
}

void SourceChoice::setLocalPorts(const QStringList &entries)
{
    m_list.setUpdatesEnabled(false);
    m_sources->setLocalPorts(entries);
    listStations();
    m_list.setCurrentIndex(-1); // a list that fills up selects its first row by itself
    m_list.setUpdatesEnabled(true);
}

void SourceChoice::listStations()
{
    const QStringList stations = m_remote ? m_remote->stations() : QStringList();
    // An unchanged station list returns here, so the list is neither repainted nor moved off its
    // current row.
    if (stations == m_sources->stations())
        return;
    m_list.setUpdatesEnabled(false);
    // Only the rows that differ change, and the list's current row follows its source.
    m_sources->setStations(stations);
    // The shown station's row is chosen again after rebuilding. With no station shown, a current
    // row that is now a station row is cleared, so the list never seems to show a station the
    // remote has not chosen.
    if (const QString chosen = shownStation(); !chosen.isEmpty())
        m_list.setCurrentIndex(m_sources->rowOf(SourceList::Kind::Station, chosen));
    else if (m_sources->kind(m_list.currentIndex()) == SourceList::Kind::Station)
        m_list.setCurrentIndex(-1);
    m_list.setUpdatesEnabled(true);
    // The list is hidden while it has no rows at all.
    m_list.setVisible(m_list.count() > 0);
}

void SourceChoice::showWhenListed(const QString &station)
{
    m_wanted = station;
    chooseWanted();
}

void SourceChoice::chooseWanted()
{
    if (m_wanted.isEmpty())
        return;
    // rowOf gives a negative row for an unlisted station; m_wanted then stays set, so the next
    // listStations round tries again.
    const int row = m_sources->rowOf(SourceList::Kind::Station, m_wanted);
    if (row < 0)
        return;
    m_wanted.clear();
    m_list.setCurrentIndex(row);
    Q_EMIT wantedChosen();
}

void SourceChoice::showStation(const QString &station)
{
    // The local link is closed before the remote is switched, so readings from both never arrive
    // together.
    m_stream.close();
    m_remote->choose(station);
    m_baudRates.setEnabled(false);
    m_baudRates.setToolTip(QStringLiteral("Die Station %1 liest ihr Messgerät selbst; die "
                                          "Baudrate wird dort eingestellt.")
                               .arg(station));
}

void SourceChoice::showLocalPort()
{
    // With no station shown, the local port is already in use and the baud-rate list is left as it
    // is.
    if (shownStation().isEmpty())
        return;
    // An empty name chooses no station on the remote.
    m_remote->choose(QString());
    m_baudRates.setEnabled(true);
    m_baudRates.setToolTip(QString());
}
