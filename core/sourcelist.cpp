/*
 * Keeps the rows of a source picker: local ports at rows 0 to firstStationRow()-1 and the stations
 * after them. The station names stay sorted, and m_stationTexts holds each one's display text at
 * the same index. Every change is wrapped in begin/end insert or remove calls so attached views
 * keep their current row. rowOf's binary search relies on the sorting.
 */
#include "core/sourcelist.h"

#include <algorithm>

void SourceList::setStationText(StationText text)
{
    m_stationText = std::move(text);
    // Every station's text is rebuilt with the new function, and one dataChanged covers all
    // station rows.
    for (qsizetype i = 0; i < m_stations.size(); ++i)
        m_stationTexts[i] = textOf(m_stations.at(i));
    if (!m_stations.isEmpty())
        Q_EMIT dataChanged(index(firstStationRow()), index(rowCount() - 1), {Qt::DisplayRole});
}

void SourceList::setLocalPorts(const QStringList &entries)
{
    if (entries == m_ports)
        return;
    // Ports are replaced as a whole: the old rows are removed and the new ones inserted, and each
    // step is announced around the change so the station rows' numbers stay consistent for views.
    if (!m_ports.isEmpty()) {
        beginRemoveRows({}, 0, firstStationRow() - 1);
        m_ports.clear();
        endRemoveRows();
    }
    if (!entries.isEmpty()) {
        beginInsertRows({}, 0, static_cast<int>(entries.size()) - 1);
        m_ports = entries;
        endInsertRows();
    }
}

void SourceList::setStations(QStringList stations)
{
    // Sorting first puts equal names side by side and makes binary_search and the merge below
    // valid.
    stations.sort();
    stations.removeDuplicates();
    const auto wanted = [&stations](const QString &station) {
        return std::binary_search(stations.cbegin(), stations.cend(), station);
    };
    // Each run of rows that goes, the last first, so the runs before keep their rows.
    for (qsizetype end = m_stations.size(); end > 0;) {
        if (wanted(m_stations.at(end - 1))) {
            --end;
            continue;
        }
        // Walks back to the start of the run of unwanted names that ends at end, so one remove
        // call covers the whole run.
        qsizetype begin = end - 1;
        while (begin > 0 && !wanted(m_stations.at(begin - 1)))
            --begin;
        removeStations(begin, end - begin);
        end = begin;
    }
    // What is left is in the new list, in its order: each run of new ones goes in before the
    // next one that stays.
    qsizetype at = 0;
    // With b and d left and the new list b, c, d, e: b matches; c is not d, so [c] goes in at 1; d
    // matches; e, past the end, goes in at 3. The result is b, c, d, e.
    for (qsizetype i = 0; i < stations.size();) {
        if (at < m_stations.size() && m_stations.at(at) == stations.at(i)) {
            ++at;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < stations.size() &&
               !(at < m_stations.size() && m_stations.at(at) == stations.at(end)))
            ++end;
        insertStations(at, stations.mid(i, end - i));
        at += end - i;
        i = end;
    }
}

void SourceList::insertStations(qsizetype at, const QStringList &names)
{
    const int first = firstStationRow() + static_cast<int>(at);
    beginInsertRows({}, first, first + static_cast<int>(names.size()) - 1);
    QStringList texts;
    texts.reserve(names.size());
    for (const QString &name : names)
        texts << textOf(name);
    // The view is told before the lists change, and both lists get the same slice so the texts
    // stay aligned with the names.
    m_stations = m_stations.first(at) + names + m_stations.sliced(at);
    m_stationTexts = m_stationTexts.first(at) + texts + m_stationTexts.sliced(at);
    endInsertRows();
}

void SourceList::removeStations(qsizetype at, qsizetype count)
{
    const int first = firstStationRow() + static_cast<int>(at);
    beginRemoveRows({}, first, first + static_cast<int>(count) - 1);
    m_stations.remove(at, count);
    m_stationTexts.remove(at, count);
    endRemoveRows();
}

std::optional<SourceList::Kind> SourceList::kind(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return row < firstStationRow() ? Kind::LocalPort : Kind::Station;
}

QString SourceList::key(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // Rows past the ports index the stations shifted by the port count, so with 2 ports row 3 is
    // station 1.
    return row < firstStationRow() ? m_ports.at(row) : m_stations.at(row - firstStationRow());
}

int SourceList::rowOf(Kind kind, const QString &key) const
{
    if (kind == Kind::LocalPort)
        return static_cast<int>(m_ports.indexOf(key));
    const auto found = std::lower_bound(m_stations.cbegin(), m_stations.cend(), key);
    if (found == m_stations.cend() || *found != key)
        return -1;
    return firstStationRow() + static_cast<int>(found - m_stations.cbegin());
}

int SourceList::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_ports.size() + m_stations.size());
}

QVariant SourceList::data(const QModelIndex &index, int role) const
{
    const auto rowKind = kind(index.row());
    if (!index.isValid() || !rowKind)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return *rowKind == Kind::LocalPort ? m_ports.at(index.row())
                                           : m_stationTexts.at(index.row() - firstStationRow());
    case KindRole:
        return static_cast<int>(*rowKind);
    case KeyRole:
        return key(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> SourceList::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(KeyRole, "key");
    return names;
}

QString SourceList::textOf(const QString &station) const
{
    return m_stationText ? m_stationText(station) : station;
}
