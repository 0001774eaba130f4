#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Monitor;
class QComboBox;
class ReadingStream;
class RemoteSource;
class SourceList;

// What the port list chooses from and what is chosen: the local ports, then the stations of the
// monitor's remote source (whichever it is now), in a SourceList the list only shows. Choosing a
// station closes the local link and shows the station's readings; the baud-rate list is then the
// station's business.
class SourceChoice : public QObject
{
    Q_OBJECT

public:
    SourceChoice(Monitor &monitor, QComboBox &list, QComboBox &baudRates);

    SourceList &sources() { return *m_sources; }
    // The station whose readings are shown; empty while a local port is chosen.
    QString shownStation() const;
    const RemoteSource *remote() const { return m_remote; }

    void showStation(const QString &station);
    void showLocalPort();
    // Shows this station as soon as it is listed.
    void showWhenListed(const QString &station);
    // The local ports' rows anew; the stations' stay.
    void setLocalPorts(const QStringList &entries);

Q_SIGNALS:
    // The remote source, its state or its stations changed: the status line may say otherwise.
    void changed();
    // A wanted station is listed now and its row chosen, as a user would choose it.
    void wantedChosen();

private:
    void followRemote();
    void listStations();
    void chooseWanted();

    Monitor &m_monitor;
    ReadingStream &m_stream;
    QComboBox &m_list;
    QComboBox &m_baudRates;
    SourceList *m_sources = nullptr;
    RemoteSource *m_remote = nullptr; // the monitor's, followed through remoteChanged
    QString m_wanted;
};
