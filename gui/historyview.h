#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gui/historygeometry.h"
#include "history/alarmdetector.h"
#include "history/envelope.h"
#include "history/rangestatistics.h"
#include "history/timeindex.h"

class History;
class QPainter;
class QPen;

// The history window's chart: the min/max envelope of a range of the history with its mean
// line, the nominal frequency and the band, the events marked, a local-time axis and a
// frequency axis. The wheel zooms around the pointer, dragging pans, keys do both (+/-, the
// arrows, Home/End). It reads the history only to draw; the window says when that changed.
class HistoryView : public QWidget
{
    Q_OBJECT

public:
    // Around the plot: the frequency labels on the left, the time labels below.
    static constexpr int kLeftMargin = 56;
    static constexpr int kRightMargin = 10;
    static constexpr int kTopMargin = 8;
    static constexpr int kBottomMargin = 22;
    // One notch of the wheel, or one key press, zooms by this.
    static constexpr double kZoomStep = 0.8;
    // One arrow key press pans by this share of the span.
    static constexpr double kPanShare = 0.1;

    explicit HistoryView(QWidget *parent = nullptr);

    void setHistory(const History *history);
    // The history changed (new telegrams, rebuilt): the next paint reads it afresh.
    void historyChanged();
    void setRange(const TimeRange &range);
    TimeRange range() const { return m_range; }
    // What zooming and panning stay inside: the history's data.
    TimeRange dataRange() const;
    // Seconds while the range lies inside what the second ring keeps, else minutes.
    Resolution resolution() const;
    void setNominalHz(double nominalHz);
    double nominalHz() const { return m_nominalHz; }
    // Hold the band (nominal ± 0.2 Hz and some room) instead of fitting the shown data.
    void setHoldBand(bool hold);
    bool holdsBand() const { return m_holdBand; }
    void setEvents(std::vector<AlarmEvent> events);

    // Further histories drawn over the first as their mean lines, for setting stations side
    // by side; the window keeps them alive and says when they changed (historyChanged).
    struct Overlay
    {
        const History *history = nullptr;
        QColor color;
        Qt::PenStyle style = Qt::SolidLine;
    };
    void setOverlays(std::vector<Overlay> overlays);
    const std::vector<Overlay> &overlays() const { return m_overlays; }
    // Finer columns than the seconds for a history where they are known (its telegrams of the
    // last minutes), else nothing; asked before the history's own envelope.
    using FineEnvelope = std::function<std::optional<std::vector<EnvelopePixel>>(
        const History &history, const TimeRange &range, int width)>;
    void setFineEnvelope(FineEnvelope fine);
    // The pixel columns of an overlay as last drawn.
    const std::vector<EnvelopePixel> &overlayPixels(std::size_t overlay) const;

    // The plot's rectangle inside the widget.
    QRect plotRect() const;
    // The pixel columns of the plot as last drawn, left to right.
    const std::vector<EnvelopePixel> &pixels() const;
    ValueRange valueRange() const;

    // What the chart shows, for saving as a picture.
    QImage picture();

    // Zooming and panning as the mouse and the keys do it.
    void zoomAround(double factor, std::int64_t anchorMs);
    void panBy(std::int64_t byMs);
    void showStart();
    void showEnd();

Q_SIGNALS:
    void rangeChanged(const TimeRange &range);
    // The user moved the range away from its end (pan, zoom, Home); the window leaves Live.
    void leftTheEnd();
    // End was pressed: follow the newest data.
    void endRequested();
    // The pointer is over the plot at a time, with what that pixel column shows; nothing when
    // it left the plot.
    void pointed(std::optional<std::int64_t> timeMs, const EnvelopePixel &pixel);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshPixels() const;
    void moveTo(const TimeRange &range, bool byUser);
    void drawBackground(QPainter &painter) const;
    void drawEvents(QPainter &painter) const;
    void drawGrid(QPainter &painter) const;
    void drawBandLines(QPainter &painter) const;
    void drawEnvelope(QPainter &painter) const;
    void drawMean(QPainter &painter) const;
    void drawOverlays(QPainter &painter) const;
    void drawMeanLine(QPainter &painter, const std::vector<EnvelopePixel> &columns,
                      const QPen &pen) const;
    void drawPointer(QPainter &painter) const;

    const History *m_history = nullptr;
    TimeRange m_range;
    double m_nominalHz = kNominal50Hz;
    bool m_holdBand = false;
    std::vector<AlarmEvent> m_events;
    std::vector<Overlay> m_overlays;
    FineEnvelope m_fine;
    std::optional<QPoint> m_dragFrom;
    TimeRange m_dragRange;
    std::optional<int> m_pointerX;

    // The envelope for the range and width last drawn, read again only when they or the
    // history change.
    mutable std::vector<EnvelopePixel> m_pixels;
    mutable std::vector<std::vector<EnvelopePixel>> m_overlayPixels;
    mutable TimeRange m_pixelsRange;
    mutable int m_pixelsWidth = -1;
    mutable bool m_pixelsStale = true;
};
