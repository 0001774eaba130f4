#include "measurement/meterclock.h"

#include "measurement/frequency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr double kPpm = 1e6;
constexpr std::int64_t kTicksPerBucket = static_cast<std::int64_t>(kTicksPerSecond);
// The slope's window: an hour of device seconds.
constexpr std::size_t kSlopeWindowSeconds = 3600;
// The offset's window: recent enough that an error of the slope moves nothing (0.1 ppm over
// it is 30 us), long enough that some bound in it came close to the truth.
constexpr double kOffsetWindowTicks = 300.0 * kTicksPerSecond;
// A slope from fewer seconds than this is noise; one from more replaces a slope measured
// before a lost telegram once it spans as much, or this much at the latest.
constexpr double kMinFitSpanTicks = 60.0 * kTicksPerSecond;
constexpr double kOwnFitSpanTicks = 600.0 * kTicksPerSecond;
// Locked: the rate measured and the offset from this much of the segment.
constexpr double kLockSpanTicks = 20.0 * kTicksPerSecond;
// The spread is the mean height of this many of the lowest recent bounds above the line.
constexpr std::size_t kSpreadPoints = 8;

bool keepsRate(MeterClock::Reason why)
{
    return why == MeterClock::Reason::LostTelegram || why == MeterClock::Reason::ClockStep;
}

} // namespace

std::vector<std::int64_t> MeterClock::date(const HostTime &poll,
                                           std::span<const std::uint16_t> counts)
{
    std::vector<std::int64_t> times(counts.size());
    date(poll, counts, times);
    return times;
}

void MeterClock::date(const HostTime &poll, std::span<const std::uint16_t> counts,
                      std::span<std::int64_t> timesUs)
{
    const std::optional<std::int64_t> previousPoll =
        std::exchange(m_previousPollUs, poll.monotonicUs);
    if (counts.empty())
        return;
    const std::int64_t wallOffset = poll.wallUs - poll.monotonicUs;
    bool began = false;
    if (!m_started || m_pending) {
        beginSegment(poll, m_pending);
        m_pending.reset();
        began = true;
    } else if (std::llabs(wallOffset - m_wallOffsetUs) > kClockStepUs) {
        // The device's clock and the monotonic one ran on undisturbed: the fit stays, only the
        // conversion to wall time is new.
        m_wallOffsetUs = wallOffset;
        m_anyTime = false;
        ++m_segment;
        m_state = NewSegment{Reason::ClockStep};
        began = true;
    }

    const std::int64_t firstTicks = m_ticks;
    for (const std::uint16_t count : counts)
        m_ticks += count;
    std::optional<Point> lower;
    if (previousPoll && !began)
        lower = Point{static_cast<double>(firstTicks + counts.front()),
                      static_cast<double>(*previousPoll - m_baseMonotonicUs)};
    addBounds(
        {static_cast<double>(m_ticks), static_cast<double>(poll.monotonicUs - m_baseMonotonicUs)},
        lower);

    // Ticks at each telegram's end, summed again rather than kept: no storage per telegram.
    std::int64_t ticks = firstTicks;
    const std::int64_t toWall = m_baseMonotonicUs + m_wallOffsetUs;
    for (std::size_t i = 0; i < counts.size() && i < timesUs.size(); ++i) {
        ticks += counts[i];
        std::int64_t time = std::llround(lineUs(static_cast<double>(ticks))) + toWall;
        if (m_anyTime)
            time = std::max(time, m_lastTimeUs + 1);
        m_lastTimeUs = time;
        m_anyTime = true;
        timesUs[i] = time;
    }

    if (began && m_segment > 1)
        return;
    if (m_rateMeasured && m_upper.span() >= kLockSpanTicks)
        m_state = Locked{m_spreadUs};
    else
        m_state = Converging{};
}

void MeterClock::restart(Reason why)
{
    // A reopen or rate change outweighs a lost telegram reported before it.
    if (!m_pending || !keepsRate(why))
        m_pending = why;
}

MeterClock::State MeterClock::state() const
{
    return m_state;
}

std::optional<double> MeterClock::ratePpm() const
{
    if (!m_rateMeasured)
        return std::nullopt;
    return (kNominalUsPerTick / m_usPerTick - 1.0) * kPpm;
}

void MeterClock::beginSegment(const HostTime &poll, std::optional<Reason> why)
{
    const bool first = !m_started;
    m_started = true;
    ++m_segment;
    if (why && !keepsRate(*why)) {
        m_usPerTick = kNominalUsPerTick;
        m_rateMeasured = false;
        m_inheritedSpanTicks = 0.0;
    } else {
        m_inheritedSpanTicks = std::max(m_inheritedSpanTicks, m_upper.span());
    }
    m_state = first || !why ? State{Converging{}} : State{NewSegment{*why}};
    m_baseMonotonicUs = poll.monotonicUs;
    m_wallOffsetUs = poll.wallUs - poll.monotonicUs;
    m_ticks = 0;
    m_anyTime = false;
    m_haveOffset = false;
    m_upper.clear();
    m_lower.clear();
    m_spreadUs = 0.0;
}

void MeterClock::addBounds(const Point &upper, std::optional<Point> lower)
{
    const std::int64_t second = m_ticks / kTicksPerBucket;
    if (lower)
        m_lower.add(*lower, second, m_usPerTick);
    const double height = upper.us - m_usPerTick * upper.ticks;
    if (m_upper.add(upper, second, m_usPerTick)) {
        fitSlope();
        fitOffset();
    }
    if (!m_haveOffset) {
        // The segment's first bound: its last telegram gets the poll's time.
        m_offsetUs = height;
        m_haveOffset = true;
    }
    // A bound below the line moves it down at once: no time is ever after its poll.
    m_offsetUs = std::min(m_offsetUs, upper.us - m_usPerTick * upper.ticks);
}

void MeterClock::Envelope::clear()
{
    buckets.clear();
    open.reset();
}

double MeterClock::Envelope::span() const
{
    return buckets.empty() ? 0.0 : buckets.back().ticks - buckets.front().ticks;
}

bool MeterClock::Envelope::add(const Point &bound, std::int64_t second, double usPerTick)
{
    const Point mirrored{bound.ticks, sign * bound.us};
    const auto height = [&](const Point &p) {
        return p.us - sign * usPerTick * p.ticks;
    };
    if (!open) {
        open = mirrored;
        openSecond = second;
        return false;
    }
    if (second == openSecond) {
        if (height(mirrored) < height(*open))
            open = mirrored;
        return false;
    }
    buckets.push_back(*open);
    open = mirrored;
    openSecond = second;
    const double oldest = buckets.back().ticks - kSlopeWindowSeconds * kTicksPerSecond;
    while (buckets.size() > kSlopeWindowSeconds || buckets.front().ticks < oldest)
        buckets.pop_front();
    return true;
}

std::optional<double> MeterClock::Envelope::slope(double minSpanTicks,
                                                  std::vector<Point> &hull) const
{
    if (buckets.size() < 2 || span() < minSpanTicks)
        return std::nullopt;
    // Heights above the nominal line keep the numbers small; the shear leaves the hull a hull.
    const double shear = sign * kNominalUsPerTick;
    const auto height = [shear](const Point &p) {
        return p.us - shear * p.ticks;
    };
    const auto below = [&](const Point &o, const Point &a, const Point &b) {
        // b lies on or below the line from o through a: a is no vertex of the lower hull.
        return (a.ticks - o.ticks) * (height(b) - height(o)) -
                   (height(a) - height(o)) * (b.ticks - o.ticks) <=
               0.0;
    };
    hull.clear();
    double sumTicks = 0.0;
    for (const Point &p : buckets) {
        while (hull.size() >= 2 && below(hull[hull.size() - 2], hull.back(), p))
            hull.pop_back();
        hull.push_back(p);
        sumTicks += p.ticks;
    }
    // The line below all bounds that is highest on average: the hull's edge over the mean.
    const double meanTicks = sumTicks / static_cast<double>(buckets.size());
    std::size_t edge = 1;
    while (edge + 1 < hull.size() && hull[edge].ticks < meanTicks)
        ++edge;
    const Point &a = hull[edge - 1];
    const Point &b = hull[edge];
    if (b.ticks <= a.ticks)
        return std::nullopt;
    return sign * (shear + (height(b) - height(a)) / (b.ticks - a.ticks));
}

void MeterClock::fitSlope()
{
    const double needed =
        std::max(kMinFitSpanTicks, std::min(m_inheritedSpanTicks, kOwnFitSpanTicks));
    const std::optional<double> upper = m_upper.slope(needed, m_hull);
    if (!upper)
        return;
    double usPerTick = *upper;
    if (const std::optional<double> lower = m_lower.slope(needed, m_hull))
        usPerTick = (usPerTick + *lower) / 2.0;
    if (!(usPerTick > 0.0) ||
        std::abs(kNominalUsPerTick / usPerTick - 1.0) * kPpm > kMaxPlausiblePpm)
        return;
    m_usPerTick = usPerTick;
    m_rateMeasured = true;
}

void MeterClock::fitOffset()
{
    const std::deque<Point> &buckets = m_upper.buckets;
    const Point &newest = *m_upper.open;
    const double from = newest.ticks - kOffsetWindowTicks;
    double offset = newest.us - m_usPerTick * newest.ticks;
    for (auto it = buckets.rbegin(); it != buckets.rend() && it->ticks >= from; ++it)
        offset = std::min(offset, it->us - m_usPerTick * it->ticks);
    m_offsetUs = offset;
    m_haveOffset = true;

    // The lowest few heights above the line, without sorting the window.
    std::array<double, kSpreadPoints> lowest{};
    lowest.fill(std::numeric_limits<double>::infinity());
    std::size_t found = 0;
    for (auto it = buckets.rbegin(); it != buckets.rend() && it->ticks >= from; ++it) {
        const double above = it->us - lineUs(it->ticks);
        auto worst = std::max_element(lowest.begin(), lowest.end());
        if (above < *worst)
            *worst = above;
        ++found;
    }
    const std::size_t used = std::min(found, kSpreadPoints);
    double sum = 0.0;
    for (const double above : lowest) {
        if (std::isfinite(above))
            sum += above;
    }
    m_spreadUs = used == 0 ? 0.0 : sum / static_cast<double>(used);
}
