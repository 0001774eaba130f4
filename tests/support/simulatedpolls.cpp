/*
 * Generates host polls from a seeded device model, and scores a MeterClock against the known send
 * times. sendUntil advances the device period by period up to a host time. Each period's telegram
 * is dropped, or queued with the time the adapter hands it over. next chooses each poll's time,
 * fills the queue up to it, and hands back the telegrams already available. scoreMeterClock feeds
 * those polls to a clock and compares its dates with the true wall times.
 */
#include "tests/support/simulatedpolls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kUsPerSecond = 1e6;
constexpr double kUsPerMs = 1e3;
constexpr double kNominalHz = 50.0;
constexpr double kTicksPerUs = 2.0;
constexpr double kPpm = 1e6;
// The grid: a slow random walk per period, pulled back, never far from nominal.
constexpr double kWalkHzPerPeriod = 0.0015;
constexpr double kReversionPerPeriod = 0.999;
constexpr double kLimitHz = 0.2;
// The device's first period ends a little after the run begins, off any poll's phase.
constexpr double kFirstSendUs = 7'300.0;
constexpr double kReopenGapSeconds = 1.0;
// Errors right after an event belong to it, not to the fit.
constexpr double kEventExclusionSeconds = 1.0;

} // namespace

SimulatedPolls::SimulatedPolls(PollPlan plan) : m_plan(std::move(plan)), m_random(m_plan.seed)
{
    m_lastSentUs = kFirstSendUs;
    // The device counter runs at 2 ticks per µs scaled by the crystal error; at 0 ppm the first
    // period ends at 14600 ticks.
    m_meterTicks = std::llround(m_lastSentUs * kTicksPerUs * (1.0 + m_plan.ppm / kPpm));
    // The adapter's burst lattice gets a random phase within one burst; the max keeps the range at
    // [0, 0] when adapterMs is zero or negative.
    std::uniform_real_distribution<double> phase(0.0, std::max(m_plan.adapterMs, 0.0) * kUsPerMs);
    m_burstPhaseUs = phase(m_random);
}

std::int64_t SimulatedPolls::stepsUntil(double hostUs) const
{
    std::int64_t total = 0;
    for (const PollPlan::Step &step : m_plan.steps) {
        // Wall-clock steps add up from the second they are placed at, so a send or poll at or
        // after a step's second carries its offset.
        if (step.at * kUsPerSecond <= hostUs)
            total += step.byUs;
    }
    return total;
}

void SimulatedPolls::sendUntil(double hostUs)
{
    std::normal_distribution<double> walk(0.0, kWalkHzPerPeriod);
    const double endUs = m_plan.seconds * kUsPerSecond;
    for (;;) {
        // The period follows the walked frequency: at 0 Hz deviation it is 20000 µs, and at +0.2
        // Hz about 19920 µs.
        const double periodUs = kUsPerSecond / (kNominalHz + m_deviationHz);
        const double sentUs = m_lastSentUs + periodUs;
        // Once a period would end past the run, stopped stays set and every later call returns at
        // once.
        if (sentUs > endUs)
            m_stopped = true;
        if (sentUs > hostUs || m_stopped)
            return;
        m_lastSentUs = sentUs;
        // The new deviation shapes the next period. The pull of 0.999 plus Gaussian steps, clamped
        // to ±0.2 Hz, keeps the frequency near nominal.
        m_deviationHz =
            std::clamp(m_deviationHz * kReversionPerPeriod + walk(m_random), -kLimitHz, kLimitHz);
        const std::int64_t ticks = std::llround(sentUs * kTicksPerUs * (1.0 + m_plan.ppm / kPpm));
        // The counter advances even for dropped telegrams, so each count covers only its own
        // period. It wraps to 16 bits: 20000 µs at 0 ppm gives 40000.
        const auto count = static_cast<std::uint16_t>(ticks - m_meterTicks);
        m_meterTicks = ticks;

        // Only the first period ending at or after each lostAt second is dropped, and the next
        // queued telegram carries LostTelegram.
        if (m_nextLost < m_plan.lostAt.size() &&
            sentUs >= m_plan.lostAt[m_nextLost] * kUsPerSecond) {
            ++m_nextLost;
            m_restart = MeterClock::Reason::LostTelegram;
            continue;
        }
        if (m_nextReopen < m_plan.reopenAt.size() &&
            sentUs >= m_plan.reopenAt[m_nextReopen] * kUsPerSecond) {
            // Sends in the second after a reopen are dropped. The first one past it advances the
            // index and is queued with Reopen.
            if (sentUs < (m_plan.reopenAt[m_nextReopen] + kReopenGapSeconds) * kUsPerSecond) {
                // What the device sends while the link is closed is never read.
                m_restart = MeterClock::Reason::Reopen;
                continue;
            }
            ++m_nextReopen;
        }

        double availableUs = sentUs;
        if (m_plan.adapterMs > 0.0) {
            const double burstUs = m_plan.adapterMs * kUsPerMs / (1.0 + m_plan.adapterPpm / kPpm);
            // Sends are rounded up to the next release on the lattice: phase 5000, burst 16000 and
            // a send at 30000 give ceil(1.5625) = 2, so 37000 µs.
            availableUs = m_burstPhaseUs + std::ceil((sentUs - m_burstPhaseUs) / burstUs) * burstUs;
            if (m_plan.adapterJitterMs > 0.0) {
                std::uniform_real_distribution<double> jitter(0.0,
                                                              m_plan.adapterJitterMs * kUsPerMs);
                availableUs += jitter(m_random);
            }
        }
        // exchange moves any pending restart reason onto this telegram and clears it for the next.
        m_waiting.push_back({sentUs, availableUs, count, std::exchange(m_restart, std::nullopt)});
    }
}

std::optional<SimulatedPoll> SimulatedPolls::next()
{
    std::uniform_real_distribution<double> late(0.0, m_plan.pollLateMs * kUsPerMs);
    for (;;) {
        ++m_pollIndex;
        // Poll k falls at k × pollMs plus a uniform lateness, so with the defaults the first is
        // between 50000 and 53000 µs.
        const double pollUs =
            static_cast<double>(m_pollIndex) * m_plan.pollMs * kUsPerMs + late(m_random);
        sendUntil(pollUs);
        // A telegram after a loss opens the caller's next chunk: it is told before that chunk.
        std::size_t taken = 0;
        // Takes the available prefix of the queue, but stops before a later telegram that carries
        // a restart. That telegram then opens the next poll, which reports its reason.
        while (taken < m_waiting.size() && m_waiting[taken].availableUs <= pollUs &&
               (taken == 0 || !m_waiting[taken].restart))
            ++taken;
        // Polls that receive nothing are skipped rather than returned; the sequence ends only when
        // the device has stopped and the queue is drained.
        if (taken == 0) {
            if (m_stopped && m_waiting.empty())
                return std::nullopt;
            continue;
        }
        SimulatedPoll poll;
        const auto host = std::llround(pollUs);
        // The wall time includes the clock steps so far; the monotonic time does not.
        poll.at = {kWallBaseUs + host + stepsUntil(pollUs), kMonotonicBaseUs + host};
        poll.restart = m_waiting.front().restart;
        for (std::size_t i = 0; i < taken; ++i) {
            const Sent &sent = m_waiting[i];
            poll.counts.push_back(sent.count);
            poll.trueWallUs.push_back(kWallBaseUs + std::llround(sent.sentUs) +
                                      stepsUntil(sent.sentUs));
            poll.sentAt.push_back(sent.sentUs / kUsPerSecond);
        }
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(taken));
        return poll;
    }
}

ClockScore scoreMeterClock(const PollPlan &plan, double settleSeconds)
{
    // Loss, reopen and step seconds all count as events, and errors are excluded for one second
    // after each.
    std::vector<double> events = plan.lostAt;
    events.insert(events.end(), plan.reopenAt.begin(), plan.reopenAt.end());
    for (const PollPlan::Step &step : plan.steps)
        events.push_back(step.at);
    const auto nearEvent = [&events](double at) {
        return std::any_of(events.begin(), events.end(), [at](double event) {
            return at >= event && at < event + kEventExclusionSeconds;
        });
    };

    ClockScore score;
    MeterClock clock;
    clock.setBurstPeriodUs(std::llround(plan.burstHintUs));
    SimulatedPolls polls(plan);
    std::vector<std::int64_t> times;
    std::uint64_t lastSegment = 0;
    std::int64_t lastTime = 0;
    bool relocking = false;
    double relockFrom = 0.0;
    double sum = 0.0;
    double sumSquares = 0.0;
    std::int64_t counted = 0;
    while (const auto poll = polls.next()) {
        if (poll->restart)
            clock.restart(*poll->restart);
        times.assign(poll->counts.size(), 0);
        clock.date(poll->at, poll->counts, times);
        ++score.polls;
        const double pollSeconds =
            static_cast<double>(poll->at.monotonicUs - SimulatedPolls::kMonotonicBaseUs) /
            kUsPerSecond;
        const MeterClock::State state = clock.state();
        if (const auto *begun = std::get_if<MeterClock::NewSegment>(&state)) {
            score.newSegments.push_back(begun->why);
            // A new segment while the previous one is still relocking records -1 for the previous
            // one, since it never locked.
            if (relocking)
                score.relockSeconds.push_back(-1.0);
            relocking = true;
            relockFrom = pollSeconds;
        } else if (relocking && std::holds_alternative<MeterClock::Locked>(state)) {
            score.relockSeconds.push_back(pollSeconds - relockFrom);
            relocking = false;
        }
        const bool sameSegment = clock.segment() == lastSegment;
        for (std::size_t i = 0; i < times.size(); ++i) {
            // The first time in a poll is compared with the last poll's only if the segment did
            // not change.
            if ((i > 0 || sameSegment) && times[i] <= lastTime)
                ++score.backwards;
            if (times[i] > poll->at.wallUs)
                ++score.futureTimes;
            lastTime = times[i];
            ++score.telegrams;
            if (poll->sentAt[i] < settleSeconds || nearEvent(poll->sentAt[i]))
                continue;
            const auto error = static_cast<double>(times[i] - poll->trueWallUs[i]);
            sum += error;
            sumSquares += error * error;
            ++counted;
            score.maxAbsErrorUs = std::max(score.maxAbsErrorUs, std::abs(error));
        }
        lastSegment = clock.segment();
    }
    if (relocking)
        score.relockSeconds.push_back(-1.0);
    if (counted > 0) {
        const auto n = static_cast<double>(counted);
        score.meanErrorUs = sum / n;
        // Spread is sqrt(E[e²] − mean²); the max keeps rounding from producing a negative under
        // the root.
        score.spreadUs =
            std::sqrt(std::max(0.0, sumSquares / n - score.meanErrorUs * score.meanErrorUs));
    }
    score.usedLattice = clock.usesBurstLattice();
    // NaN marks a clock that measured no rate.
    score.ratePpm = clock.ratePpm().value_or(std::numeric_limits<double>::quiet_NaN());
    return score;
}
