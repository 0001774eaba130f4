#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

// The host's clocks read at one instant: the wall clock and the monotonic clock, both in
// microseconds (the wall clock since the Unix epoch). Read back to back at each poll.
struct HostTime
{
    std::int64_t wallUs = 0;
    std::int64_t monotonicUs = 0;
};

// Dates the device's telegrams from the device's own clock. Each count is one mains period in
// ticks of the device's 2 MHz crystal, so the running sum of the counts is a continuous clock
// of the device; a telegram is sent at the end of its period. Each poll bounds the send time of
// the telegrams it received from above, and the tightest bounds lie close to the truth: the
// device's clock is fitted to the host's monotonic clock below those bounds (immune to steps of
// the wall clock) and converted to wall time with the wall clock's offset of the segment.
//
// The slope is the device's rate: the lower convex hull of the lowest bound of each second of
// device time over the last hour, its edge spanning the mean tick (the linear-programming skew
// estimate), averaged with the same from the lower bounds (a chunk's first telegram was not
// there at the poll before), whose noise is independent. The offset is the lowest bound of the last
// minutes with that slope, so a telegram is never dated after the poll that received it. Until the
// rate is measured it is the nominal one, and the first poll gives its last telegram the poll's own
// time, as a single poll would.
//
// A segment is a stretch of times that never go backwards and hide no jump: a lost telegram,
// a reopen, a change of rate (restart()) or a step of the host's wall clock against the
// monotonic one ends it and starts the next. The rate measured stays (same crystal), except on
// a reopen or a change of rate. Cost per poll: the poll's telegrams plus O(1); once per second
// of device time the hull over at most an hour's seconds, and while an adapter's releases are
// learned the hulls of their last ten minutes.
//
// An adapter that holds bytes and releases them on a timer (an FTDI chip's latency timer) adds up
// to its period to every bound, and only a send just before a release and a poll just after it
// make a tight one. Told the timer's period, the clock learns the timer's lattice of releases on
// the monotonic clock (phase and period, the period on the adapter's own crystal) from which
// telegrams each poll received: a telegram sent before a release and received by the poll means
// that release was before the poll, one still missing means the next one was after it. Once
// that lattice is consistent, a poll's bound is the last release before it, and the poll before a
// chunk bounds its first telegram from below by the last release before that poll: both as
// tight as a send close to a release, no longer also a poll close to it. A lattice that stops
// fitting the polls (the timer is not what it was said to be, or its latency varies) is dropped
// and the bounds are the polls' own again.
class MeterClock
{
public:
    enum class Reason {
        LostTelegram, // the decoder dropped bytes: the device's clock lost periods
        Reopen,       // the link opened anew
        RateChange,   // the line's rate changed
        ClockStep,    // the host's wall clock jumped against its monotonic clock
    };

    // Too few bounds yet, or the rate not measured: times as exact as a single poll's.
    struct Converging
    {
        bool operator==(const Converging &) const = default;
    };
    // Rate measured and the offset from enough bounds; spreadUs says how far the lowest bounds
    // of the recent seconds lie above the line (the mean of the lowest few).
    struct Locked
    {
        double spreadUs = 0.0;
        bool operator==(const Locked &) const = default;
    };
    // The poll just dated began a segment: its times owe nothing to the ones before.
    struct NewSegment
    {
        Reason why = Reason::Reopen;
        bool operator==(const NewSegment &) const = default;
    };
    using State = std::variant<Converging, Locked, NewSegment>;

    static constexpr double kNominalUsPerTick = 0.5;
    // The wall clock moving against the monotonic one by more than this is a step: both are
    // slewed alike, so only a step moves one against the other, and reading the two clocks
    // one after the other differs by microseconds.
    static constexpr std::int64_t kClockStepUs = 1000;
    // A crystal this far off is no crystal: such a fit is refused (a device sending faster
    // than its counts say, as a simulation may).
    static constexpr double kMaxPlausiblePpm = 1000.0;

    // Dates the telegrams one poll received, in order, into timesUs (as many as counts; wall
    // microseconds). Call it for every poll, with or without telegrams: a poll without any
    // dates nothing but says that what comes next had not arrived by then. Each poll is taken
    // to have read everything that was waiting.
    void date(const HostTime &poll, std::span<const std::uint16_t> counts,
              std::span<std::int64_t> timesUs);
    std::vector<std::int64_t> date(const HostTime &poll, std::span<const std::uint16_t> counts);

    // The adapter's release timer, when it has one (an FTDI chip's latency_timer); 0: none known.
    // Periods shorter than kMinBurstUs are ignored: the polls' own bounds are that tight already.
    void setBurstPeriodUs(std::int64_t periodUs);
    std::int64_t burstPeriodUs() const { return static_cast<std::int64_t>(m_lattice.nominalUs); }
    static constexpr std::int64_t kMinBurstUs = 4000;
    // True while the release lattice is learned and used for the bounds.
    bool usesBurstLattice() const { return m_lattice.locked; }

    // The next poll begins a new segment for this reason (a lost telegram, a reopen, a change
    // of rate; a clock step is found by the clock itself).
    void restart(Reason why);

    // After the last date(): a NewSegment for the poll that began one, else converging or locked.
    State state() const;
    // The device's clock against the host's, in parts per million (positive: the device runs
    // fast); nothing while not measured.
    std::optional<double> ratePpm() const;
    // Segments begun so far; the first poll begins the first.
    std::uint64_t segment() const { return m_segment; }

private:
    struct Point
    {
        double ticks = 0.0; // device ticks since the segment began, at the last telegram
        double us = 0.0;    // monotonic microseconds since the segment began, of its poll
    };

    // The bounds of one side, one per second of device time: the upper bounds (the polls that
    // received a chunk, its last telegram) keep their lowest, the lower bounds (the poll before,
    // the chunk's first telegram, which was not there yet) their highest. Lower bounds are kept
    // mirrored (us negated), so both sides are fitted as lower hulls.
    struct Envelope
    {
        double sign = 1.0;
        double windowTicks = 0.0;   // the oldest bucket kept, behind the newest
        std::size_t maxBuckets = 0; // both 0: the slope's window, an hour of device seconds
        std::deque<Point> buckets;
        std::optional<Point> open;
        std::int64_t openSecond = 0;

        void clear();
        double span() const;
        // Takes a bound; true when it closed the second before.
        bool add(const Point &bound, std::int64_t second, double usPerTick);
        // The slope of the line below the bounds that is highest on average, if the bounds
        // span at least minSpanTicks; nominal is a slope near it, which keeps the numbers small.
        std::optional<double> slope(double minSpanTicks, double nominal,
                                    std::vector<Point> &hull) const;
        void lowerHull(double nominal, std::vector<Point> &hull) const;
    };

    // The adapter's releases at phaseUs + k * periodUs on the monotonic clock (microseconds
    // since baseUs). Points are (k, poll): "released" ones say release k came at or before the
    // poll, "missing" ones that it came after it; the lattice is the line between the two.
    struct Lattice
    {
        double nominalUs = 0.0; // 0: no timer known
        std::int64_t baseUs = 0;
        bool tracking = false; // a phase found, constraints being gathered
        bool locked = false;   // consistent long enough: the bounds use it
        bool refused = false;  // dropped once used: not learned again until a reopen
        double phaseUs = 0.0;
        double periodUs = 0.0;
        double uncertaintyUs = 0.0;  // half the band of phases the points leave
        double delayUs = 0.0;        // how much later than others a release reached the host
        double periodSpreadUs = 0.0; // half the range of periods they leave
        double centerUs = 0.0;       // where the fit is tightest
        Envelope released{1.0, 0.0, 0, {}, {}, 0};
        Envelope missing{-1.0, 0.0, 0, {}, {}, 0};
        struct Chunk
        {
            double previousPollUs = 0.0; // monotonic since baseUs
            double pollUs = 0.0;
            std::int64_t firstTicks = 0; // the meter segment's ticks at the chunk's first telegram
            std::int64_t lastTicks = 0;
        };
        std::deque<Chunk> recent; // for finding the phase
        std::int64_t fitSecond = 0;

        void reset();
        double at(double k) const { return phaseUs + periodUs * k; }
        // How far the lattice may be off at us: the period's error grows away from the points.
        double uncertaintyAt(double us) const
        {
            return uncertaintyUs + periodSpreadUs * std::abs(us - centerUs) / periodUs;
        }
        // The index of the last release at or before us.
        double lastBefore(double us) const { return std::floor((us - phaseUs) / periodUs); }
        // The last release at or before us, were the phase this.
        double lastAt(double phase, double us) const
        {
            return phase + periodUs * std::floor((us - phase) / periodUs);
        }
    };

    void beginSegment(const HostTime &poll, std::optional<Reason> why);
    void addBounds(const Point &upper, std::optional<Point> lower, std::optional<Point> tightUpper,
                   std::optional<Point> tightLower);
    // The slope of the line between points above it and points below it (mirrored), searched
    // from low to high: the middle of the slopes that leave a band between them, half their
    // range, and the band's width there (negative: none does, the widest one).
    struct Sandwich
    {
        double slope = 0.0;
        double halfRange = 0.0;
        double band = 0.0;
    };
    static std::pair<double, double> between(const std::vector<Point> &above,
                                             const std::vector<Point> &belowMirrored, double slope);
    static Sandwich sandwich(const std::vector<Point> &above,
                             const std::vector<Point> &belowMirrored, double low, double high);
    void fitSlope();
    void fitOffset();
    void learnLattice(double previousPollUs, double pollUs, std::int64_t firstTicks,
                      std::int64_t lastTicks);
    bool findPhase();
    void fitLattice();
    void dropLattice();
    double lineUs(double ticks) const { return m_offsetUs + m_usPerTick * ticks; }

    // Set by restart(), taken by the next poll.
    std::optional<Reason> m_pending;
    bool m_started = false;
    std::uint64_t m_segment = 0;
    State m_state = Converging{};

    std::int64_t m_baseMonotonicUs = 0; // the segment's origin on the monotonic clock
    std::int64_t m_wallOffsetUs = 0;    // wall minus monotonic, fixed within a segment
    std::int64_t m_ticks = 0;           // device ticks since the segment began
    std::int64_t m_lastTimeUs = 0;      // the segment's last time given
    bool m_anyTime = false;
    std::optional<std::int64_t> m_previousPollUs; // monotonic, any poll

    double m_usPerTick = kNominalUsPerTick;
    bool m_rateMeasured = false;
    double m_inheritedSpanTicks = 0.0; // the span the slope was measured over, from before
    double m_offsetUs = 0.0;
    bool m_haveOffset = false;
    bool m_segmentLocked = false; // locked once in this segment: stays so

    Envelope m_upper{1.0, 0.0, 0, {}, {}, 0};
    Envelope m_lower{-1.0, 0.0, 0, {}, {}, 0};
    // The same from the adapter's releases while its lattice is used: kept apart, since
    // mixed with the polls' own (up to a period higher) they would tilt the hulls.
    Envelope m_tightUpper{1.0, 0.0, 0, {}, {}, 0};
    Envelope m_tightLower{-1.0, 0.0, 0, {}, {}, 0};
    Lattice m_lattice;
    std::vector<Point> m_hull; // reused by each fit
    std::vector<Point> m_otherHull;
    double m_spreadUs = 0.0;
};
