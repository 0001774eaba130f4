#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/clockinfo.h"
#include "acquisition/gridevent.h"
#include "gui/comparisonview.h"
#include "gui/historygeometry.h"
#include "history/stationcomparison.h"
#include "history/timeindex.h"

class HistoryWindow;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class StationFeed;

// The comparison window ("Vergleich"): stations of a feed side by side. The frequency chart,
// its controls, exports and statistics panel are the history window's (historywindow.h), over
// the reference station's history with the other stations drawn on it; below it each one's
// difference to the reference in mHz or its phase in degrees (stationcomparison.h), and the
// grid events as a list and marks. A station whose host clock is not synchronised is drawn
// dashed and left out of the phase, since its times say nothing of when its mains crossed.
class ComparisonWindow : public QWidget
{
    Q_OBJECT

public:
    // Each compared station keeps about 6 MB (its history and recent telegrams).
    static constexpr std::size_t kMaxCompared = 10;
    static constexpr std::size_t kMaxGridEvents = 500;
    // Sightings of one event listed; the rest are counted.
    static constexpr std::size_t kMaxSightingsListed = 20;
    // How often new telegrams reach the charts when the range does not follow them.
    static constexpr int kRefreshMs = 1000;

    enum class Shown { Difference, Phase };

    explicit ComparisonWindow(StationFeed &feed, QWidget *parent = nullptr);
    ~ComparisonWindow() override;

    // The stations set side by side, in the order picked, at most kMaxCompared of them; the
    // feed follows these.
    void setCompared(const QStringList &stations);
    QStringList compared() const;
    // One of the compared; the first when the one asked for is not.
    void setReference(const QString &station);
    QString reference() const;
    void setShown(Shown shown);
    Shown shown() const { return m_shown; }

    HistoryWindow &history() { return *m_history; }
    ComparisonView &differences() { return *m_differences; }
    const ComparedStation *station(const QString &name) const;
    QString statistics() const;
    QString note() const;
    // The lines of the lower chart for the range, as the chart and the statistics take them.
    std::vector<ComparisonView::Trace> tracesOver(const TimeRange &range, Resolution resolution,
                                                  Shown shown) const;

public Q_SLOTS:
    // An event one or more of the stations saw; one of the same kind and start as a listed one
    // replaces it (it grew, or more stations told of it). Listed when the event loop next runs.
    void showGridEvent(const GridEvent &event);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Compared
    {
        QString name;
        std::unique_ptr<ComparedStation> data;
    };
    // The lines last taken for a range, so the chart and the statistics share them.
    struct TraceCache
    {
        bool valid = false;
        TimeRange range;
        Resolution resolution = Resolution::Second;
        std::uint64_t structure = 0;
        std::uint64_t generation = 0;
        std::vector<ComparisonView::Trace> traces;
    };

    void buildLayout();
    void listStations();
    void stationToggled(QListWidgetItem *item);
    void receive(const QString &station, const std::vector<Reading> &telegrams);
    void clockChanged(const QString &station);
    void showReference();
    void refreshOverlays();
    void refreshDifferences();
    void refreshTick();
    void listGridEvents();
    bool synchronised(const QString &station) const;
    bool leftOutOfPhase(const QString &station) const;
    QString statisticsOver(const TimeRange &range, Resolution resolution, double nominalHz) const;
    const Compared *find(const QString &name) const;
    // Taken afresh when the data changed since, unless what the chart shows will do.
    const std::vector<ComparisonView::Trace> &cachedTraces(const TimeRange &range,
                                                           Resolution resolution, Shown shown,
                                                           bool asDrawn) const;
    QColor colorOf(const QString &station) const;

    StationFeed &m_feed;
    HistoryWindow *m_history = nullptr;
    ComparisonView *m_differences = nullptr;
    QListWidget *m_stations = nullptr;
    QComboBox *m_reference = nullptr;
    QComboBox *m_shownChoice = nullptr;
    QLabel *m_note = nullptr;
    QTreeWidget *m_gridEvents = nullptr;
    std::vector<Compared> m_compared;
    QString m_referenceName;
    Shown m_shown = Shown::Difference;
    std::vector<GridEvent> m_events;
    QTimer m_refresh;
    QTimer m_relist;
    bool m_dirty = false;
    std::uint64_t m_structure = 0;  // counts the changes of the stations, reference and clocks
    std::uint64_t m_generation = 0; // and of their data
    mutable std::array<TraceCache, 2> m_traceCache; // by Shown
    bool m_listing = false; // the list is being filled, not changed by the user
};
