#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "measurement/meterclock.h"

// Poll sequences with known truth for the meter clock, in simulated time (no clock read, no
// sleeping): a device whose crystal is off by some ppm sends one telegram at the end of each
// mains period, an adapter holds the bytes until its next burst, the host polls with some
// lateness, and events happen at given seconds. Seeded, so a run repeats exactly.
struct PollPlan
{
    double ppm = 0.0;        // the device's crystal against the host's clock
    double pollMs = 50.0;    // the host's poll period
    double pollLateMs = 3.0; // each poll late by up to this (uniform)
    double adapterMs = 16.0; // the adapter releases bytes every this much; 0: at once
    double adapterPpm = 0.0; // the adapter's own crystal against the host's clock
    double adapterJitterMs = 0.0; // each telegram reaches the host up to this after its release (uniform)
    double burstHintUs = 0.0;     // the release period the clock is told; 0: none
    double seconds = 600.0;  // how long the device sends
    std::uint32_t seed = 1;
    std::vector<double> lostAt;   // the first telegram sent from this second on is lost
    std::vector<double> reopenAt; // the link reopens here; a second of telegrams is missed
    struct Step
    {
        double at = 0.0;
        std::int64_t byUs = 0;
    };
    std::vector<Step> steps; // the host's wall clock steps
};

struct SimulatedPoll
{
    HostTime at;
    std::vector<std::uint16_t> counts;
    std::vector<std::int64_t> trueWallUs;      // each telegram's true send time on the wall clock
    std::vector<double> sentAt;                // the same in seconds since the run began
    std::optional<MeterClock::Reason> restart; // what the caller knows before this poll
};

class SimulatedPolls
{
public:
    explicit SimulatedPolls(PollPlan plan);

    // The next poll that received at least one telegram; nothing once the device has stopped
    // and everything sent was received.
    std::optional<SimulatedPoll> next();

    static constexpr std::int64_t kWallBaseUs = 1'797'000'000'000'000; // Dec 2026
    static constexpr std::int64_t kMonotonicBaseUs = 86'400'000'000;   // a day of uptime

private:
    struct Sent
    {
        double sentUs = 0.0;      // true host time of the send
        double availableUs = 0.0; // when the adapter hands it over
        std::uint16_t count = 0;
        std::optional<MeterClock::Reason> restart; // the caller learns it before this one
    };

    void sendUntil(double hostUs);
    std::int64_t stepsUntil(double hostUs) const;

    PollPlan m_plan;
    std::mt19937 m_random;
    std::vector<Sent> m_waiting;
    double m_lastSentUs = 0.0;
    bool m_stopped = false; // the next period would end after the run
    double m_deviationHz = 0.0;
    std::int64_t m_meterTicks = 0; // rounded device clock at the last period's end
    std::int64_t m_pollIndex = 0;
    double m_burstPhaseUs = 0.0;
    std::size_t m_nextLost = 0;
    std::size_t m_nextReopen = 0;
    std::optional<MeterClock::Reason> m_restart;
};

// What a run of a plan through a MeterClock shows against the truth.
struct ClockScore
{
    double meanErrorUs = 0.0;     // constant offset of (dated - true), after settling
    double spreadUs = 0.0;        // its standard deviation
    double maxAbsErrorUs = 0.0;   // the largest error after settling
    double ratePpm = 0.0;         // the rate measured at the end (nan: none)
    std::int64_t backwards = 0;   // times not after the one before within a segment
    std::int64_t futureTimes = 0; // times after the poll that received them
    bool usedLattice = false;     // the clock dated by the adapter's releases at the end
    std::vector<MeterClock::Reason> newSegments;
    // Seconds from each new segment to the next Locked state; negative if never.
    std::vector<double> relockSeconds;
    std::int64_t telegrams = 0;
    std::int64_t polls = 0;
};

// Runs the plan; errors count from settleSeconds on, except a second after an event.
ClockScore scoreMeterClock(const PollPlan &plan, double settleSeconds);
