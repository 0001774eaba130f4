#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "gui/historygeometry.h"
#include "history/stationcomparison.h"

// The comparison window's lower chart: each compared station's difference to the reference
// (in mHz, or the phase in degrees) over the time range the frequency chart above shows, one
// line a station, broken where a segment starts, with the grid events marked. It draws what
// the window hands it; the range follows the chart above.
class ComparisonView : public QWidget
{
    Q_OBJECT

public:
    struct Trace
    {
        QString station;
        QColor color;
        Qt::PenStyle style = Qt::SolidLine;
        std::vector<ComparedPoint> points;
    };
    struct Mark
    {
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
    };

    // The values never span less than this, so a flat difference is not blown up into noise.
    static constexpr double kNarrowestSpan = 2.0;

    explicit ComparisonView(QWidget *parent = nullptr);

    void setRange(const TimeRange &range);
    TimeRange range() const { return m_range; }
    // The lines and what their values are ("mHz", "°"); the caption is drawn above them.
    void setTraces(std::vector<Trace> traces, const QString &unit, const QString &caption);
    const std::vector<Trace> &traces() const { return m_traces; }
    QString caption() const { return m_caption; }
    void setMarks(std::vector<Mark> marks);
    const std::vector<Mark> &marks() const { return m_marks; }
    // What the height spans: the values in the range with some room, or ±1 when there are none.
    ValueRange valueRange() const;
    QRect plotRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawTrace(QPainter &painter, const Trace &trace, const ValueRange &values) const;

    TimeRange m_range;
    std::vector<Trace> m_traces;
    std::vector<Mark> m_marks;
    QString m_unit;
    QString m_caption;
};
