#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <functional>
#include <optional>

// What a window can show readings from: its local ports first, in the order the inventory or
// a probe names them, then the stations on a broker, sorted by name. Each row says what it is
// and names its source by a key (a port's entry, a station's name), so a view finds a row by
// what it stands for. The stations change row by row, only where they differ, so a view keeps
// its current row and never builds its rows anew.
class SourceList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Kind { LocalPort, Station };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole };
    // The text of a station's row from its name.
    using StationText = std::function<QString(const QString &station)>;

    using QAbstractListModel::QAbstractListModel;

    // The station's name alone until this is set.
    void setStationText(StationText text);
    // Replaces the local ports' rows; the stations' stay.
    void setLocalPorts(const QStringList &entries);
    // The stations' rows become these (in any order, once each counted); rows of stations that
    // stay are left alone.
    void setStations(QStringList stations);

    const QStringList &localPorts() const { return m_ports; }
    const QStringList &stations() const { return m_stations; }
    // Nothing and an empty key for a row that is not there (a list without a current row).
    std::optional<Kind> kind(int row) const;
    QString key(int row) const;
    // The row of the source of this kind and key; -1 when it is not listed.
    int rowOf(Kind kind, const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString textOf(const QString &station) const;
    int firstStationRow() const { return static_cast<int>(m_ports.size()); }
    void insertStations(qsizetype at, const QStringList &names);
    void removeStations(qsizetype at, qsizetype count);

    QStringList m_ports;
    QStringList m_stations;     // sorted
    QStringList m_stationTexts; // each station's row text, in the same order
    StationText m_stationText;
};
