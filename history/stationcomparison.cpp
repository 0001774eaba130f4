/*
 * Compares one station's telegram stream with a reference's. Helpers turn a count into its period
 * in microseconds and split a stream into segments wherever startsSegment sees a break. The
 * frequency and phase differences each walk the compared stream once while an index into the
 * reference only moves forward, so both inputs must be in time order; the mean difference matches
 * aggregate slots by arithmetic instead. pointStatistics and telegramEnvelope summarise points and
 * telegrams over a time range, and ComparedStation holds a station's history together with a
 * bounded, time-ordered deque of its recent telegrams, which the telegram-level comparisons read.
 */
#include "history/stationcomparison.h"

#include "history/aggregateseries.h"
#include "measurement/frequency.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMilliHzPerHz = 1000.0;
// A count is in half-microsecond ticks: 40013 gives a period of 20006.5 µs.
constexpr double kUsPerTick = 0.5;
constexpr double kFullCycle = 360.0;
constexpr double kHalfCycle = 180.0;
constexpr std::int64_t kUsPerMs = 1000;

double periodUs(const Reading &reading)
{
    return reading.count * kUsPerTick;
}

// Into (−180°, 180°].
double aroundZero(double degrees)
{
    // fmod keeps its argument's sign, so the value lies in (−360°, 360°) and one shift brings it
    // into (−180°, 180°]: −190° becomes 170°, 180° stays, and −180° becomes 180°.
    double wrapped = std::fmod(degrees, kFullCycle);
    if (wrapped > kHalfCycle)
        wrapped -= kFullCycle;
    else if (wrapped <= -kHalfCycle)
        wrapped += kFullCycle;
    return wrapped;
}

// The segment each telegram belongs to, numbered from 0 in time order.
std::vector<std::size_t> segmentsOf(std::span<const Reading> readings)
{
    // The first telegram is always in segment 0; index 0 keeps the zero it was constructed with.
    std::vector<std::size_t> segments(readings.size());
    std::size_t segment = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        if (startsSegment(readings[i - 1], readings[i]))
            ++segment;
        segments[i] = segment;
    }
    return segments;
}

} // namespace

bool startsSegment(const Reading &previous, const Reading &next)
{
    // A zero count has no period, so it breaks the stream on both sides.
    if (next.count == 0 || previous.count == 0)
        return true;
    const double period = periodUs(next);
    const auto stepUs = static_cast<double>(next.timeUs - previous.timeUs);
    // The tolerance is measured in the next telegram's period: with a count of 40000 (20 000 µs),
    // steps from 10 000 to 30 000 µs continue the segment, while 31 000 µs or a negative step
    // starts a new one.
    return std::fabs(stepUs - period) > kSegmentTolerance * period;
}

std::vector<ComparedPoint> frequencyDifferenceMilliHz(std::span<const Reading> reference,
                                                      std::span<const Reading> other)
{
    std::vector<ComparedPoint> points;
    std::size_t at = 0; // the first reference telegram ending at or after the middle
    bool matchedBefore = false;
    const Reading *previous = nullptr;
    for (const Reading &telegram : other) {
        // A zero count is skipped without touching matchedBefore or previous; the double step that
        // follows it still makes startsSegment break the line.
        if (telegram.count == 0)
            continue;
        // A telegram marks the end of its period, so its middle lies half a period before its
        // time.
        const double middleUs = static_cast<double>(telegram.timeUs) - periodUs(telegram) / 2;
        // at never moves back, so the walk is linear in both sizes and depends on both spans being
        // in time order.
        while (at < reference.size() && static_cast<double>(reference[at].timeUs) < middleUs)
            ++at;
        // The reference telegram at covers [its time − its period, its time]: one at 100 000 µs
        // with a period of 20 000 µs covers 80 000 to 100 000, so a middle at 85 000 matches it.
        const bool matched = at < reference.size() && reference[at].count != 0 &&
                             static_cast<double>(reference[at].timeUs) - periodUs(reference[at]) <=
                                 middleUs;
        if (matched) {
            // The line breaks at the first match, after an unmatched telegram, or where the
            // compared station's own stream breaks.
            const bool segmentStart =
                !matchedBefore || !previous || startsSegment(*previous, telegram);
            points.push_back({telegram.timeUs,
                              (frequencyHz(telegram.count) - frequencyHz(reference[at].count)) *
                                  kMilliHzPerHz,
                              segmentStart});
        }
        matchedBefore = matched;
        previous = &telegram;
    }
    return points;
}

std::vector<ComparedPoint> phaseDifferenceDegrees(std::span<const Reading> reference,
                                                  std::span<const Reading> other)
{
    std::vector<ComparedPoint> points;
    // With fewer than two reference telegrams, no telegram can lie between two of them.
    if (reference.size() < 2)
        return points;
    const std::vector<std::size_t> referenceSegments = segmentsOf(reference);
    const std::vector<std::size_t> otherSegments = segmentsOf(other);
    std::size_t next = 0; // the first reference telegram after tB
    bool havePrevious = false;
    std::size_t previousReferenceSegment = 0;
    std::size_t previousOtherSegment = 0;
    double previousWrapped = 0.0;
    double previousValue = 0.0;
    for (std::size_t b = 0; b < other.size(); ++b) {
        const Reading &telegram = other[b];
        // After this, reference[next − 1] is the last reference telegram at or before tB.
        while (next < reference.size() && reference[next].timeUs <= telegram.timeUs)
            ++next;
        if (next == 0 || next == reference.size() ||
            referenceSegments[next] != referenceSegments[next - 1]) {
            // Before, after or across a break of the reference: no phase, and the next one
            // begins anew.
            havePrevious = false;
            continue;
        }
        const Reading &before = reference[next - 1];
        // The time since the reference's last telegram is taken as a share of the period that
        // follows it: 5 000 µs with a period of 20 000 µs is 90°. tB is never before tA, so fmod
        // leaves the value in [0°, 360°).
        const double wrapped =
            std::fmod(kFullCycle * static_cast<double>(telegram.timeUs - before.timeUs) /
                          periodUs(reference[next]),
                      kFullCycle);
        // Unwrapping goes on only while both streams stay in the segments they were in at the
        // previous point.
        const bool segmentStart = !havePrevious ||
                                  referenceSegments[next] != previousReferenceSegment ||
                                  otherSegments[b] != previousOtherSegment;
        // Each step from the previous wrapped value is taken the short way round: 350° shows as
        // −10°, and a following 10° adds 20° to give 10°, so a steady drift can carry the value
        // outside (−180°, 180°].
        const double value = segmentStart ? aroundZero(wrapped)
                                          : previousValue + aroundZero(wrapped - previousWrapped);
        points.push_back({telegram.timeUs, value, segmentStart});
        havePrevious = true;
        previousReferenceSegment = referenceSegments[next];
        previousOtherSegment = otherSegments[b];
        previousWrapped = wrapped;
        previousValue = value;
    }
    return points;
}

std::vector<ComparedPoint> meanDifferenceMilliHz(const AggregateSeries &reference,
                                                 const AggregateSeries &other)
{
    std::vector<ComparedPoint> points;
    // Slots are matched by arithmetic, so both series need the same positive step; with any other
    // step nothing is compared.
    if (reference.stepMs <= 0 || reference.stepMs != other.stepMs)
        return points;
    const std::int64_t step = reference.stepMs;
    bool inRun = false;
    for (std::size_t slot = 0; slot < other.slots.size(); ++slot) {
        const std::int64_t atMs = other.slotStartMs(slot);
        // Integer division truncates toward zero, so an atMs just before the reference's start
        // would land on slot 0; the atMs ≥ startMs test below rules that out.
        const std::int64_t referenceSlot = (atMs - reference.startMs) / step;
        const bool both = atMs >= reference.startMs &&
                          referenceSlot < static_cast<std::int64_t>(reference.slots.size()) &&
                          !other.slots[slot].empty() &&
                          !reference.slots[static_cast<std::size_t>(referenceSlot)].empty();
        if (!both) {
            inRun = false;
            continue;
        }
        const double difference =
            other.slots[slot].mean() -
            reference.slots[static_cast<std::size_t>(referenceSlot)].mean();
        // The slot's middle is turned from ms into µs: a 1000 ms slot starting at 5000 ms is
        // placed at 5 500 000 µs.
        points.push_back({(atMs + step / 2) * kUsPerMs, difference * kMilliHzPerHz, !inRun});
        inRun = true;
    }
    return points;
}

PointStatistics pointStatistics(std::span<const ComparedPoint> points, std::int64_t fromUs,
                                std::int64_t toUs)
{
    PointStatistics stats;
    double sum = 0.0;
    for (const ComparedPoint &point : points) {
        // The range is half-open, so a point at exactly toUs is left out.
        if (point.timeUs < fromUs || point.timeUs >= toUs)
            continue;
        // The first point in range seeds both min and max, so the zero defaults never count as
        // values.
        if (stats.count == 0 || point.value < stats.min)
            stats.min = point.value;
        if (stats.count == 0 || point.value > stats.max)
            stats.max = point.value;
        sum += point.value;
        ++stats.count;
    }
    if (stats.count == 0)
        return stats;
    stats.mean = sum / static_cast<double>(stats.count);
    // A second pass about the mean: the values may sit far from zero (an unwrapped phase).
    double squares = 0.0;
    for (const ComparedPoint &point : points)
        if (point.timeUs >= fromUs && point.timeUs < toUs)
            squares += (point.value - stats.mean) * (point.value - stats.mean);
    // Dividing by count rather than count − 1 gives the population deviation, and a single point
    // gives 0.
    stats.standardDeviation = std::sqrt(squares / static_cast<double>(stats.count));
    return stats;
}

std::vector<EnvelopePixel> telegramEnvelope(std::span<const Reading> telegrams,
                                            std::int64_t fromMs, std::int64_t toMs, int width)
{
    // A negative width gives an empty vector, and an empty or reversed range gives width untouched
    // pixels.
    std::vector<EnvelopePixel> pixels(static_cast<std::size_t>(std::max(0, width)));
    if (width <= 0 || toMs <= fromMs)
        return pixels;
    std::vector<std::uint32_t> counts(pixels.size(), 0);
    const auto spanUs = static_cast<double>((toMs - fromMs) * kUsPerMs);
    const std::int64_t fromUs = fromMs * kUsPerMs;
    const std::int64_t toUs = toMs * kUsPerMs;
    for (const Reading &telegram : telegrams) {
        if (telegram.count == 0 || telegram.timeUs < fromUs || telegram.timeUs >= toUs)
            continue;
        // A column is the telegram's share of the range times width, and the min keeps rounding at
        // the range's end inside the last column: for [0, 1000) ms over 10 columns, a telegram at
        // 250 000 µs goes to column 2.
        const auto column = std::min<std::size_t>(
            pixels.size() - 1,
            static_cast<std::size_t>(static_cast<double>(telegram.timeUs - fromUs) * width / spanUs));
        EnvelopePixel &pixel = pixels[column];
        const double hz = frequencyHz(telegram.count);
        if (!pixel.hasData) {
            pixel = {hz, hz, 0.0, true};
        } else {
            pixel.min = std::min(pixel.min, hz);
            pixel.max = std::max(pixel.max, hz);
        }
        pixel.mean += hz; // the sum until the end
        ++counts[column];
    }
    // Only columns that took telegrams are divided, so every other column stays as it was
    // constructed.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (counts[i] > 0)
            pixels[i].mean /= counts[i];
    return pixels;
}

void ComparedStation::add(std::span<const Reading> telegrams)
{
    // The history takes every telegram, zero counts and clock steps included; only the recent
    // deque filters them.
    m_history.add(telegrams);
    for (const Reading &telegram : telegrams) {
        if (telegram.count == 0)
            continue;
        // A step back of the clock starts the recent telegrams over: they stay in time order.
        if (!m_recent.empty() && telegram.timeUs <= m_recent.back().timeUs)
            m_recent.clear();
        m_recent.push_back(telegram);
    }
    if (m_recent.empty())
        return;
    // The window is measured from the newest telegram rather than from the wall clock: with the
    // newest at 700 s, everything before 100 s goes, and past 48 000 telegrams the oldest go as
    // well.
    const std::int64_t keptFromUs = m_recent.back().timeUs - kRecentUs;
    while (!m_recent.empty() &&
           (m_recent.front().timeUs < keptFromUs || m_recent.size() > kMaxRecent))
        m_recent.pop_front();
}

void ComparedStation::clear()
{
    m_history.clear();
    m_recent.clear();
}

std::vector<Reading> ComparedStation::recentBetween(std::int64_t fromUs, std::int64_t toUs) const
{
    // The deque is in time order, so two binary searches give [fromUs, toUs); the second starts at
    // the first, so a toUs below fromUs gives an empty copy.
    const auto first = std::lower_bound(
        m_recent.begin(), m_recent.end(), fromUs,
        [](const Reading &reading, std::int64_t timeUs) { return reading.timeUs < timeUs; });
    const auto last = std::lower_bound(
        first, m_recent.end(), toUs,
        [](const Reading &reading, std::int64_t timeUs) { return reading.timeUs < timeUs; });
    return {first, last};
}

std::optional<std::int64_t> ComparedStation::recentFromUs() const
{
    if (m_recent.empty())
        return std::nullopt;
    return m_recent.front().timeUs;
}
