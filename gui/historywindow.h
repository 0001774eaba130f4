#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/historygeometry.h"
#include "history/alarmdetector.h"
#include "history/rangestatistics.h"
#include "history/timeindex.h"

class History;
class HistoryLoader;
class HistoryView;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
struct EnvelopePixel;
struct LoadedHistory;

// The history window ("Verlauf"): the chart of a range of the history (historyview.h) with the
// ranges to pick, Live, the nominal frequency, the band held or the data fitted, the exports
// of the shown range, what the pointer is over, and the statistics of the range as copyable
// text. It shows either the monitor's history, which grows while the stream runs, or one read
// from a recording, which it keeps.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    struct Span
    {
        std::int64_t ms;
        const char *label;
        const char *objectName;
    };
    static constexpr std::int64_t kHourMs = 60 * kMinuteMs;
    static constexpr std::array<Span, 7> kSpans = {{{10 * kMinuteMs, "10 min", "span10min"},
                                                    {kHourMs, "1 h", "span1h"},
                                                    {6 * kHourMs, "6 h", "span6h"},
                                                    {kDayMs, "24 h", "span24h"},
                                                    {7 * kDayMs, "7 d", "span7d"},
                                                    {30 * kDayMs, "30 d", "span30d"},
                                                    {90 * kDayMs, "90 d", "span90d"}}};
    static constexpr int kDefaultSpan = 1; // 1 h
    // How often Live looks at a growing history.
    static constexpr int kLiveIntervalMs = 1000;
    // The statistics follow zooming and panning once the range has held still this long.
    static constexpr int kStatisticsDelayMs = 150;

    explicit HistoryWindow(QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // The monitor's history; Live follows it as it grows.
    void showLive(const History &history);
    // Reads a recorded file or folder in the background and shows it, saying meanwhile that
    // it reads, and afterwards what it found.
    void openRecording(const QString &path);
    // A history read from recordings, kept by the window.
    void showLoaded(const LoadedHistory &loaded);
    // The history shown grew or was replaced.
    void historyChanged();
    void setNote(const QString &note);
    void setEvents(std::vector<AlarmEvent> events);

    void setSpan(std::int64_t spanMs);
    void setLive(bool live);
    bool isLive() const;
    void setNominalHz(double nominalHz);
    // The meter's rate to correct the grid time deviation by, asked at each refresh of the
    // statistics (timeDeviationCorrectionPpm); without one, or when it says nothing, the
    // deviation is the counts' own.
    using MeterRate = std::function<std::optional<double>()>;
    void setTimeDeviationCorrection(MeterRate rate);

    // A widget under the chart, as wide as it, so the times of a chart in it line up with the
    // chart's; the window takes it.
    void addBelowChart(QWidget *widget, int stretch = 0);
    // What the statistics panel shows of a range, instead of the history's own statistics: for
    // a window that shows more than one history in this one's chart.
    using StatisticsText =
        std::function<QString(const TimeRange &range, Resolution resolution, double nominalHz)>;
    void setStatisticsText(StatisticsText text);
    // The statistics are taken afresh at once, as after a move of the range.
    void refreshStatistics();

    HistoryView &view() { return *m_view; }
    QString statistics() const;
    QString note() const;
    // Nothing when saved, else why not; the buttons ask where and show the reason.
    std::optional<QString> savePicture(const QString &path);
    std::optional<QString> saveTable(const QString &path);

Q_SIGNALS:
    // A recording opened has been read and is shown.
    void recordingShown();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildLayout();
    void rangeChanged();
    void liveTick();
    void showPointer(std::optional<std::int64_t> timeMs, const EnvelopePixel &pixel);
    void askToSavePicture();
    void askToSaveTable();
    void showSpanButton();
    void showRange(const TimeRange &range);

    HistoryView *m_view = nullptr;
    QButtonGroup *m_spans = nullptr;
    QCheckBox *m_live = nullptr;
    QCheckBox *m_holdBand = nullptr;
    QComboBox *m_nominal = nullptr;
    QPushButton *m_savePicture = nullptr;
    QPushButton *m_saveTable = nullptr;
    QPushButton *m_copyStatistics = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_pointer = nullptr;
    QPlainTextEdit *m_statistics = nullptr;
    QVBoxLayout *m_chartColumn = nullptr;
    QTimer m_liveTimer;
    QTimer m_statisticsTimer;
    HistoryLoader *m_loader = nullptr;
    StatisticsText m_statisticsText;
    std::shared_ptr<const History> m_owned;
    const History *m_history = nullptr;
    std::int64_t m_spanMs = kSpans[kDefaultSpan].ms;
    MeterRate m_meterRate;
    bool m_showingRange = false; // the window, not the user, moves the range
    bool m_following = false;    // Live
};
