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
// The rate from an adapter's releases is taken once the rates they leave are this narrow.
constexpr double kTightRatePpm = 3.0;
// Bounds from an adapter's releases are checked against each other over this much.
constexpr double kCrossingWindowTicks = 20.0 * kTicksPerSecond;
// The spread is the mean height of this many of the lowest recent bounds above the line.
constexpr std::size_t kSpreadPoints = 8;

// The release lattice: its points bucketed by host second over ten minutes; its phase searched
// in this many steps of a period over this many chunks, trusting a telegram's release only
// this far (in periods) from a release of the lattice as it stands; the slope from this much
// of it, and used once this long and this narrow (in periods).
constexpr double kUsPerSecond = 1e6;
constexpr std::size_t kLatticeWindowSeconds = 600;
constexpr int kPhaseSteps = 64;
constexpr std::size_t kPhaseChunks = 40;
constexpr double kPhaseMargin = 0.1;
constexpr double kTrackMargin = 0.25;
constexpr double kLineMargin = 0.125;
// A lattice that has taken no telegram for this long is lost (its phase drifted too far).
constexpr std::int64_t kLatticeStaleSeconds = 30;
constexpr double kLatticeSlopeSeconds = 5.0;
constexpr double kLatticeLockSeconds = 60.0;
constexpr double kLatticeLockBand = 1.0 / 16.0;
constexpr int kSlopeSearchSteps = 60;
// Bounds from the lattice may cross by this much before it is dropped (a poll's time is read
// a few microseconds after its bytes).
constexpr double kLatticeToleranceUs = 50.0;
// Releases may reach the host late by a varying while, up to this (in periods; more while the
// period is the nominal one): beyond it the lattice is dropped.
constexpr double kMaxDelay = 1.0 / 16.0;
constexpr double kUnfittedTolerance = 1.0 / 8.0;
// An adapter's crystal is taken to be off by at most this before its period is measured.
constexpr double kAdapterPpm = 200.0;
// Added to the lattice's own uncertainty wherever a bound is taken from it.
constexpr double kLatticeGuardUs = 20.0;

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
    // Lattice and meter coordinates differ by where each began.
    const auto shift = static_cast<double>(m_baseMonotonicUs - m_lattice.baseUs);
    const auto pollUs = static_cast<double>(poll.monotonicUs - m_baseMonotonicUs);
    std::optional<double> previousUs;
    if (previousPoll && !began)
        previousUs = static_cast<double>(*previousPoll - m_baseMonotonicUs);
    const auto lastTicks = static_cast<double>(m_ticks);
    const auto chunkTicks = static_cast<double>(firstTicks + counts.front());
    std::optional<Point> lower;
    if (previousUs)
        lower = Point{chunkTicks, *previousUs};
    std::optional<Point> tightUpper;
    std::optional<Point> tightLower;
    if (m_lattice.locked) {
        // The last release before the poll bounds its last telegram from above; the last one
        // before the poll that lacked the chunk's first telegram (less how late a release has
        // reached the host) bounds that one from below. The lattice may lie anywhere within
        // its uncertainty: each is taken where it bounds least.
        const Lattice &l = m_lattice;
        const double half = l.uncertaintyAt(pollUs + shift) + kLatticeGuardUs;
        const double releasedUs = l.lastAt(l.phaseUs - half, pollUs + shift) + 2.0 * half - shift;
        tightUpper = Point{lastTicks, std::min(pollUs, releasedUs)};
        if (previousUs) {
            const double lacked = *previousUs + shift - l.delayUs;
            tightLower = Point{chunkTicks, l.lastAt(l.phaseUs + half, lacked) - 2.0 * half - shift};
        }
    }
    addBounds({lastTicks, pollUs}, lower, tightUpper, tightLower);
    if (m_rateMeasured && m_upper.span() >= kLockSpanTicks)
        m_segmentLocked = true;
    if (previousUs && m_lattice.nominalUs > 0.0 && !m_lattice.refused && m_segmentLocked)
        learnLattice(*previousUs + shift, pollUs + shift, firstTicks + counts.front(), m_ticks);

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
    if (m_segmentLocked)
        m_state = Locked{m_spreadUs};
    else
        m_state = Converging{};
}

void MeterClock::setBurstPeriodUs(std::int64_t periodUs)
{
    const double nominal = periodUs >= kMinBurstUs ? static_cast<double>(periodUs) : 0.0;
    if (nominal == m_lattice.nominalUs)
        return;
    dropLattice();
    m_lattice.refused = false;
    m_lattice.nominalUs = nominal;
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
    // The adapter's timer runs on through a lost telegram or a step of the wall clock; a
    // reopen may start it afresh.
    m_lattice.recent.clear();
    if (why && !keepsRate(*why)) {
        m_usPerTick = kNominalUsPerTick;
        m_rateMeasured = false;
        m_inheritedSpanTicks = 0.0;
        m_lattice.reset();
        m_lattice.refused = false;
    } else {
        m_inheritedSpanTicks = std::max(m_inheritedSpanTicks, m_upper.span());
    }
    m_state = first || !why ? State{Converging{}} : State{NewSegment{*why}};
    m_baseMonotonicUs = poll.monotonicUs;
    m_wallOffsetUs = poll.wallUs - poll.monotonicUs;
    m_ticks = 0;
    m_anyTime = false;
    m_haveOffset = false;
    m_segmentLocked = false;
    m_upper.clear();
    m_lower.clear();
    m_tightUpper.clear();
    m_tightLower.clear();
    m_spreadUs = 0.0;
}

void MeterClock::addBounds(const Point &upper, std::optional<Point> lower,
                           std::optional<Point> tightUpper, std::optional<Point> tightLower)
{
    const std::int64_t second = m_ticks / kTicksPerBucket;
    if (lower)
        m_lower.add(*lower, second, m_usPerTick);
    if (tightLower)
        m_tightLower.add(*tightLower, second, m_usPerTick);
    if (tightUpper)
        m_tightUpper.add(*tightUpper, second, m_usPerTick);
    const Point &tightest = tightUpper ? *tightUpper : upper;
    const double height = tightest.us - m_usPerTick * tightest.ticks;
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
    m_offsetUs = std::min(m_offsetUs, tightest.us - m_usPerTick * tightest.ticks);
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
    // 0: the slope's window, an hour of device seconds.
    const std::size_t cap = maxBuckets > 0 ? maxBuckets : kSlopeWindowSeconds;
    const double window = windowTicks > 0.0 ? windowTicks : kSlopeWindowSeconds * kTicksPerSecond;
    const double oldest = buckets.back().ticks - window;
    while (buckets.size() > cap || buckets.front().ticks < oldest)
        buckets.pop_front();
    return true;
}

void MeterClock::Envelope::lowerHull(double nominal, std::vector<Point> &hull) const
{
    // Heights above the nominal line keep the numbers small; the shear leaves the hull a hull.
    const double shear = sign * nominal;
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
    for (const Point &p : buckets) {
        while (hull.size() >= 2 && below(hull[hull.size() - 2], hull.back(), p))
            hull.pop_back();
        hull.push_back(p);
    }
}

std::optional<double> MeterClock::Envelope::slope(double minSpanTicks, double nominal,
                                                  std::vector<Point> &hull) const
{
    if (buckets.size() < 2 || span() < minSpanTicks)
        return std::nullopt;
    const double shear = sign * nominal;
    const auto height = [shear](const Point &p) {
        return p.us - shear * p.ticks;
    };
    lowerHull(nominal, hull);
    double sumTicks = 0.0;
    for (const Point &p : buckets)
        sumTicks += p.ticks;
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

std::pair<double, double> MeterClock::between(const std::vector<Point> &above,
                                              const std::vector<Point> &belowMirrored, double slope)
{
    double atMost = std::numeric_limits<double>::infinity();
    for (const Point &p : above)
        atMost = std::min(atMost, p.us - slope * p.ticks);
    double after = std::numeric_limits<double>::infinity();
    for (const Point &p : belowMirrored)
        after = std::min(after, p.us + slope * p.ticks);
    return {atMost, -after};
}

MeterClock::Sandwich MeterClock::sandwich(const std::vector<Point> &above,
                                          const std::vector<Point> &belowMirrored, double low,
                                          double high)
{
    const auto band = [&](double slope) {
        const auto [atMost, after] = between(above, belowMirrored, slope);
        return atMost - after;
    };
    const double lowest = low;
    const double highest = high;
    // The band is concave in the slope: the slopes that leave one at all are a range, and the
    // line's is the middle of it (or where the band is widest, if none does).
    for (int i = 0; i < kSlopeSearchSteps; ++i) {
        const double a = low + (high - low) / 3.0;
        const double b = high - (high - low) / 3.0;
        if (band(a) < band(b))
            low = a;
        else
            high = b;
    }
    const double widest = (low + high) / 2.0;
    Sandwich fit{widest, 0.0, band(widest)};
    if (fit.band > 0.0) {
        const auto edge = [&](double inside, double outside) {
            for (int i = 0; i < kSlopeSearchSteps; ++i) {
                const double mid = (inside + outside) / 2.0;
                (band(mid) > 0.0 ? inside : outside) = mid;
            }
            return inside;
        };
        const double from = edge(widest, lowest);
        const double to = edge(widest, highest);
        fit.slope = (from + to) / 2.0;
        fit.halfRange = (to - from) / 2.0;
    }
    return fit;
}

void MeterClock::fitSlope()
{
    if (m_lattice.locked && m_tightUpper.buckets.size() >= 2 && m_tightLower.buckets.size() >= 2) {
        // Bounded as tightly from both sides, the slope is the middle of those that leave a
        // line between them; taken once that range is narrow, whatever the polls' own say.
        m_tightUpper.lowerHull(kNominalUsPerTick, m_hull);
        m_tightLower.lowerHull(kNominalUsPerTick, m_otherHull);
        const double plausible = kNominalUsPerTick * kMaxPlausiblePpm / kPpm;
        const Sandwich fit = sandwich(m_hull, m_otherHull, kNominalUsPerTick - plausible,
                                      kNominalUsPerTick + plausible);
        if (fit.band >= 0.0 && fit.halfRange / kNominalUsPerTick * kPpm <= kTightRatePpm) {
            // Within that range, the hulls' edges over the middle say more than its middle.
            double usPerTick = fit.slope;
            const std::optional<double> upper = m_tightUpper.slope(0.0, kNominalUsPerTick, m_hull);
            const std::optional<double> lower = m_tightLower.slope(0.0, kNominalUsPerTick, m_hull);
            if (upper && lower)
                usPerTick = std::clamp((*upper + *lower) / 2.0, fit.slope - fit.halfRange,
                                       fit.slope + fit.halfRange);
            m_usPerTick = usPerTick;
            m_rateMeasured = true;
            return;
        }
    }
    const double needed =
        std::max(kMinFitSpanTicks, std::min(m_inheritedSpanTicks, kOwnFitSpanTicks));
    const std::optional<double> upper = m_upper.slope(needed, kNominalUsPerTick, m_hull);
    if (!upper)
        return;
    double usPerTick = *upper;
    if (const std::optional<double> lower = m_lower.slope(needed, kNominalUsPerTick, m_hull))
        usPerTick = (usPerTick + *lower) / 2.0;
    if (!(usPerTick > 0.0) ||
        std::abs(kNominalUsPerTick / usPerTick - 1.0) * kPpm > kMaxPlausiblePpm)
        return;
    m_usPerTick = usPerTick;
    m_rateMeasured = true;
}

void MeterClock::fitOffset()
{
    const bool tight = m_lattice.locked && !m_tightUpper.buckets.empty();
    const std::deque<Point> &buckets = tight ? m_tightUpper.buckets : m_upper.buckets;
    const Point &newest = *m_upper.open;
    const double from = newest.ticks - kOffsetWindowTicks;
    double offset = newest.us - m_usPerTick * newest.ticks;
    for (auto it = buckets.rbegin(); it != buckets.rend() && it->ticks >= from; ++it)
        offset = std::min(offset, it->us - m_usPerTick * it->ticks);
    if (tight && !m_tightLower.buckets.empty()) {
        // Bounded from below as tightly as from above: the truth lies between, about midway.
        double below = -std::numeric_limits<double>::infinity();
        for (auto it = m_tightLower.buckets.rbegin();
             it != m_tightLower.buckets.rend() && it->ticks >= from; ++it)
            below = std::max(below, -it->us - m_usPerTick * it->ticks);
        // Over the last seconds, where an error of the slope moves nothing, no telegram may
        // have been sent after the release that carried it.
        const double recent = newest.ticks - kCrossingWindowTicks;
        double aboveRecent = newest.us - m_usPerTick * newest.ticks;
        for (auto it = buckets.rbegin(); it != buckets.rend() && it->ticks >= recent; ++it)
            aboveRecent = std::min(aboveRecent, it->us - m_usPerTick * it->ticks);
        double belowRecent = -std::numeric_limits<double>::infinity();
        for (auto it = m_tightLower.buckets.rbegin();
             it != m_tightLower.buckets.rend() && it->ticks >= recent; ++it)
            belowRecent = std::max(belowRecent, -it->us - m_usPerTick * it->ticks);
        if (belowRecent > aboveRecent + kLatticeToleranceUs) {
            // The lattice is not the adapter's.
            dropLattice();
            fitOffset();
            return;
        }
        offset = (offset + std::min(below, offset)) / 2.0;
    }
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

void MeterClock::Lattice::reset()
{
    tracking = false;
    locked = false;
    uncertaintyUs = 0.0;
    delayUs = 0.0;
    released.clear();
    missing.clear();
    recent.clear();
}

void MeterClock::dropLattice()
{
    // Bounds taken from a lattice that no longer fits are no bounds; the polls' own were
    // kept beside them all along.
    const bool wasLocked = m_lattice.locked;
    m_tightUpper.clear();
    m_tightLower.clear();
    m_lattice.reset();
    // One that fitted for a minute and then did not is no timer to rely on (its latency
    // varies): the polls' own bounds until the link opens anew.
    m_lattice.refused = wasLocked;
}

void MeterClock::learnLattice(double previousPollUs, double pollUs, std::int64_t firstTicks,
                              std::int64_t lastTicks)
{
    Lattice &l = m_lattice;
    if (!l.tracking && l.recent.empty()) {
        // Lattice coordinates begin with the segment that finds it: small numbers for hours.
        const auto moved = static_cast<double>(m_baseMonotonicUs - l.baseUs);
        l.baseUs = m_baseMonotonicUs;
        previousPollUs -= moved;
        pollUs -= moved;
    }
    const double toLattice = static_cast<double>(m_baseMonotonicUs - l.baseUs);
    if (!l.tracking) {
        l.recent.push_back({previousPollUs, pollUs, firstTicks, lastTicks});
        if (l.recent.size() < kPhaseChunks)
            return;
        if (!findPhase()) {
            // Try again a while later over newer chunks.
            l.recent.erase(l.recent.begin(),
                           l.recent.begin() + static_cast<std::ptrdiff_t>(kPhaseChunks / 2));
            return;
        }
        l.recent.clear();
        l.tracking = true;
        l.released.windowTicks = l.missing.windowTicks =
            static_cast<double>(kLatticeWindowSeconds) * kUsPerSecond / l.nominalUs;
        l.released.maxBuckets = l.missing.maxBuckets = kLatticeWindowSeconds;
        l.fitSecond = static_cast<std::int64_t>(pollUs / kUsPerSecond);
        return;
    }

    const std::int64_t second = static_cast<std::int64_t>(std::floor(pollUs / kUsPerSecond));
    if (second - l.fitSecond > kLatticeStaleSeconds) {
        dropLattice();
        return;
    }
    // Which release carried a telegram, trusted only away from the lattice's points: the
    // meter's line may be off by a little.
    const auto release = [&](std::int64_t ticks) -> std::optional<double> {
        const double sentUs = lineUs(static_cast<double>(ticks)) + toLattice;
        const double x = (sentUs - l.phaseUs) / l.periodUs;
        const double k = std::ceil(x);
        const double near = std::min(k - x, 1.0 - (k - x)) * l.periodUs;
        if (near <
            std::max(kTrackMargin * l.periodUs, l.uncertaintyAt(sentUs) + kLineMargin * l.periodUs))
            return std::nullopt;
        return k;
    };
    bool closed = false;
    if (const std::optional<double> k = release(lastTicks))
        closed = l.released.add({*k, pollUs}, second, l.periodUs);
    if (const std::optional<double> k = release(firstTicks))
        closed = l.missing.add({*k, previousPollUs}, second, l.periodUs) || closed;
    if (closed && second != l.fitSecond) {
        l.fitSecond = second;
        fitLattice();
    }
}

bool MeterClock::findPhase()
{
    Lattice &l = m_lattice;
    const double toLattice = static_cast<double>(m_baseMonotonicUs - l.baseUs);
    const double period = l.nominalUs;
    std::array<int, kPhaseSteps> violations{};
    for (int step = 0; step < kPhaseSteps; ++step) {
        const double phase = period * step / kPhaseSteps;
        // The release after a send, unless the send is too near a release to say which.
        const auto release = [&](std::int64_t ticks) -> std::optional<double> {
            const double sentUs = lineUs(static_cast<double>(ticks)) + toLattice;
            const double x = (sentUs - phase) / period;
            const double k = std::ceil(x);
            if (k - x < kPhaseMargin || k - x > 1.0 - kPhaseMargin)
                return std::nullopt;
            return phase + k * period;
        };
        for (const Lattice::Chunk &chunk : l.recent) {
            if (const auto at = release(chunk.lastTicks); at && *at > chunk.pollUs)
                ++violations[static_cast<std::size_t>(step)];
            if (const auto at = release(chunk.firstTicks); at && *at <= chunk.previousPollUs)
                ++violations[static_cast<std::size_t>(step)];
        }
    }
    // The phase is the middle of the longest run of steps that fit every chunk, if that run
    // is short enough to be one phase.
    const int fewest = *std::min_element(violations.begin(), violations.end());
    if (fewest > 0)
        return false;
    int bestStart = -1;
    int bestLength = 0;
    for (int start = 0; start < kPhaseSteps; ++start) {
        const auto at = [&](int i) {
            return violations[static_cast<std::size_t>((start + i) % kPhaseSteps)];
        };
        const int before =
            violations[static_cast<std::size_t>((start + kPhaseSteps - 1) % kPhaseSteps)];
        if (at(0) != 0 || before == 0)
            continue;
        int length = 0;
        while (length < kPhaseSteps && at(length) == 0)
            ++length;
        if (length > bestLength) {
            bestLength = length;
            bestStart = start;
        }
    }
    if (bestStart < 0 || bestLength > kPhaseSteps / 8)
        return false;
    l.phaseUs = period * (bestStart + (bestLength - 1) / 2.0) / kPhaseSteps;
    l.periodUs = period;
    l.uncertaintyUs = period * bestLength / kPhaseSteps;
    l.periodSpreadUs = period * kAdapterPpm / kPpm;
    l.centerUs = l.recent.back().pollUs;
    return true;
}

void MeterClock::fitLattice()
{
    Lattice &l = m_lattice;
    if (l.released.buckets.empty() || l.missing.buckets.empty())
        return;
    l.released.lowerHull(l.periodUs, m_hull);
    l.missing.lowerHull(l.periodUs, m_otherHull);
    const double needed = kLatticeSlopeSeconds * kUsPerSecond / l.nominalUs;
    const bool fitted = l.released.span() >= needed && l.missing.span() >= needed;
    if (fitted) {
        const double plausible = l.nominalUs * kMaxPlausiblePpm / kPpm;
        const Sandwich fit =
            sandwich(m_hull, m_otherHull, l.nominalUs - plausible, l.nominalUs + plausible);
        l.periodUs = fit.slope;
        l.periodSpreadUs = fit.halfRange;
        double sumK = 0.0;
        for (const Point &p : l.released.buckets)
            sumK += p.ticks;
        l.centerUs = l.at(sumK / static_cast<double>(l.released.buckets.size()));
    }
    // The latest phase the released points allow and the earliest the missing ones do: the
    // lattice lies between, if anywhere.
    const auto [atMost, after] = between(m_hull, m_otherHull, l.periodUs);
    const double width = atMost - after;
    const double tolerance = l.nominalUs * (fitted ? kMaxDelay : kUnfittedTolerance);
    if (width < -tolerance) {
        dropLattice();
        return;
    }
    // Releases that reach the host a varying while later leave no room: some poll just after
    // a release still lacked its telegram. The released points stay right (nothing arrives
    // before its release), the missing ones are off by up to that delay.
    l.delayUs = std::max(-width, 0.0);
    const double earliest = after - l.delayUs;
    l.phaseUs = (atMost + earliest) / 2.0;
    l.uncertaintyUs = (atMost - earliest) / 2.0;
    const double room = std::max(width, 0.0) + l.delayUs;
    if (!l.locked && fitted &&
        room + 2.0 * l.periodSpreadUs * l.released.span() <= l.nominalUs * kLatticeLockBand &&
        l.released.span() * l.periodUs >= kLatticeLockSeconds * kUsPerSecond) {
        l.locked = true;
        m_tightUpper.clear();
        m_tightLower.clear();
    }
}
