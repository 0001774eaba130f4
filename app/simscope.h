#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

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

    explicit SimScope(QWidget *parent = nullptr);

    // Starts or stops sampling; starting does not clear the picture.
    void setActive(bool active);
    bool active() const;

    // Sampling interval in hundredths of a second (10 is 100 ms).
    void setInterval(int hundredths);
    int interval() const { return m_interval; }

    // The line "scope1": stores the value only, it is drawn at the next sample.
    void setPosition(qint32 position) { m_position = position; }
    qint32 position() const { return m_position; }
    static QString lineName() { return QStringLiteral("scope1"); }

    // One sampling step, as the timer makes it.
    void sample();

    const QImage &picture() const { return m_picture; }

    // Pixel row from the top for a position: height - round-half-even(position * height / 100).
    static qint64 rowOfPosition(qint64 position, int height);

Q_SIGNALS:
    void sampled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QTimer m_timer;
    QImage m_picture;
    int m_interval = 10;
    qint32 m_position = kDefaultPosition;
};
