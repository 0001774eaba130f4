#pragma once

#include <QImage>
#include <QLine>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <deque>
#include <optional>

class QPainter;

// A scrolling strip chart with one line: while active it samples the line's position every
// interval, scrolls its picture left by two pixels and draws the new strip. The position is a
// percentage of the height (0 bottom, 100 top) and is not clamped.
class SimScope : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGridSize = 16;       // pixels between grid lines
    static constexpr int kUpdateTimeSteps = 2; // pixels scrolled per sample
    static constexpr int kBaseLinePercent = 50;
    static constexpr int kDefaultPosition = 50;
    // A vertical grid line enters at the right edge once per this many samples.
    static constexpr int kSamplesPerGridLine = kGridSize / kUpdateTimeSteps;

    explicit SimScope(QWidget *parent = nullptr);

    // Starts or stops sampling; starting does not clear the picture.
    void setActive(bool active);
    bool active() const;

    // Sampling interval in hundredths of a second (10 is 100 ms), at least 1.
    void setInterval(int hundredths);
    int interval() const { return m_interval; }
    // The period the sampling timer runs with.
    int samplePeriodMs() const;

    // The line "scope1": stores the value only, it is drawn at the next sample.
    void setPosition(qint32 position) { m_position = position; }
    qint32 position() const { return m_position; }
    // The reading the position stands for (the frequency), kept with each sample for the
    // history; not a number until set.
    void setValue(double value) { m_value = value; }

    // One sample as the chart keeps it: when it was taken (milliseconds since the Unix epoch)
    // and the reading it showed.
    struct Sample
    {
        qint64 timeMs = 0;
        double value = std::nan("");
    };
    // The samples the chart shows, oldest first: one per point of the trace inside the width.
    const std::deque<Sample> &history() const { return m_history; }
    // How many samples fit across the width: a point every kUpdateTimeSteps pixels from the
    // right edge.
    static int visibleSamples(int width);
    static QString lineName() { return QStringLiteral("scope1"); }

    // One sampling step, as the timer makes it; a chart on screen shows it after one pass of the
    // event loop.
    void sample();

    // The chart as drawn so far, always the widget's size.
    const QImage &picture() const;
    // Columns the picture is drawn with beyond the widget's width: a sample moves the shown
    // columns on by kUpdateTimeSteps, and they are moved back to the left edge only once they
    // reach the end, not on every sample.
    static constexpr int kSpareColumns = 64;
    // Samples taken since the last vertical grid line entered at the right edge.
    int gridPhase() const { return m_gridPhase; }

    // Pixel row from the top for a position: height - round-half-even(position * height / 100).
    // Exact for every 32-bit position.
    static qint64 rowOfPosition(qint64 position, int height);
    // Rows of the horizontal grid: every kGridSize pixels from the base line, inside the height.
    static QList<int> horizontalGridRows(int height);
    // Columns of the vertical grid after gridPhase samples, left to right.
    static QList<int> verticalGridColumns(int width, int gridPhase);
    // The part of a segment inside an image of the given size, rounded to pixels; none when the
    // segment misses it. Works on any 64-bit coordinates, which the raster engine cannot take.
    static std::optional<QLine> clipSegment(qint64 x0, qint64 y0, qint64 x1, qint64 y1,
                                            const QSize &bounds);

Q_SIGNALS:
    void sampled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensurePicture() const;
    QSize shownSize() const;
    void scrollPicture();
    void keepSample();
    void forgetHiddenSamples();
    void drawNewStrip(qint32 from, qint32 to);
    static void drawBackground(QPainter &painter, const QSize &size, int firstColumn,
                               int gridPhase);
    static void drawTrace(QPainter &painter, const QSize &size, qint32 from, qint32 to);

    QTimer m_timer;
    // A hidden widget gets its resize event only when shown, so the picture follows the size
    // lazily, also from the const accessor. It is kSpareColumns wider than the widget; the
    // widget's columns begin at m_shownLeft.
    mutable QImage m_picture;
    mutable int m_shownLeft = 0;
    // What picture() returns: the shown columns, copied when asked for after a sample.
    mutable QImage m_shown;
    mutable bool m_shownStale = true;
    int m_interval = 10;
    int m_gridPhase = 0;
    qint32 m_position = kDefaultPosition;
    qint32 m_lastSample = kDefaultPosition;
    double m_value = std::nan("");
    std::deque<Sample> m_history;
};
