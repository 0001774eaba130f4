// The README's picture of the comparison window: three simulated stations on one grid, their
// mains reaching them 0, 40 and 90 ms apart, a step of the grid's frequency that all three saw
// and the grid event made of it in the list. Takes the path of the PNG to write.

#include "gui/application.h"
#include "gui/comparisonwindow.h"
#include "gui/historywindow.h"
#include "tests/support/fakestationfeed.h"

#include <QLocale>
#include <QPixmap>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

// A fixed seed makes the simulated readings, and so the picture, the same on every run.
constexpr unsigned kSeed = 50;
constexpr std::int64_t kStartUs = 1'797'422'400'000'000; // 2026-12-16T12:00:00Z
// Eight minutes of readings; the step comes 300.3 s after the start.
constexpr double kDurationS = 8 * 60;
constexpr double kStepAtS = 5 * 60 + 0.3;
// The step is in Hz; a negative value lowers the frequency.
constexpr double kStepHz = -0.060;
constexpr std::int64_t kMsUs = 1000;

} // namespace

int main(int argc, char **argv)
{
    TavelkornApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Expects the program name plus exactly one path; any other call exits with 2.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: comparison-picture FILE.png\n");
        return 2;
    }
    // The German locale makes the picture's numbers use a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QStringList names = {QStringLiteral("nord"), QStringLiteral("mitte"),
                               QStringLiteral("sued")};
    // The first value of each station is its delay in microseconds, 0, 40 and 90 ms, in the same
    // order as names.
    const std::vector<SimulatedStation> stations = {
        {0, 0.0}, {40 * kMsUs, 25.0}, {90 * kMsUs, -40.0}};
    const std::vector<std::vector<Reading>> telegrams =
        simulatedStations(kSeed, kStartUs, kDurationS, stations, {kStepAtS, kStepHz});

    FakeStationFeed feed;
    feed.setStations(names);
    feed.setClock(names[0], ClockInfo{3.1, true, 0.0004});
    feed.setClock(names[1], ClockInfo{-1.7, true, 0.0011});
    feed.setClock(names[2], ClockInfo{0.6, true, 0.0008});
    ComparisonWindow window(feed);
    window.resize(1500, 900);
    window.setCompared(names);
    for (std::size_t i = 0; i < stations.size(); ++i)
        feed.send(names[static_cast<qsizetype>(i)], telegrams[i]);
    window.setReference(names[0]);

    // For example, 300.3 s gives 300 300 000 µs after kStartUs.
    const auto stepUs = kStartUs + static_cast<std::int64_t>(kStepAtS * 1e6);
    GridEvent event;
    event.reach = GridEvent::Reach::GridWide;
    event.kind = QStringLiteral("Sprung");
    event.startUs = stepUs;
    // The event lasts until the latest station, 90 ms behind, has seen the step, plus a further
    // 200 ms.
    event.endUs = stepUs + 90 * kMsUs + 200 * kMsUs;
    for (std::size_t i = 0; i < stations.size(); ++i)
        event.sightings.push_back({names[static_cast<qsizetype>(i)], stepUs + stations[i].delayUs,
                                   static_cast<double>(stations[i].delayUs) / kMsUs,
                                   {}});
    window.showGridEvent(event);

    window.show();
    // The window must be exposed before it can be grabbed; if it never is, the program exits with
    // 1.
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The span is ten minutes in milliseconds, longer than the eight-minute run, so the whole run
    // fits.
    window.history().setSpan(10 * 60 * 1000);
    window.history().refreshStatistics();
    // The 200 ms lets pending paints finish before the grab.
    QTest::qWait(200);
    if (!window.grab().save(arguments[1])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
