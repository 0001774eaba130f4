#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

struct Reading;

// A jump of the frequency (Started as soon as it is sure, Ended once it has settled).
struct StepEvent
{
    enum class Kind { Started, Ended };

    Kind kind = Kind::Started;
    // The first reading past half the change: on a clean jump, the first one at its new value.
    std::int64_t startUs = 0;
    // Started: the reading that made it sure. Ended: the last reading that still moved by the
    // threshold.
    std::int64_t endUs = 0;
    // The reading it is measured from and the one that made it sure, in its start and its end
    // alike: whether it went down or up.
    double fromHz = 0.0;
    double toHz = 0.0;

    bool operator==(const StepEvent &) const = default;
};

// Watches for steps: a change of more than the threshold within kPeriods mains periods, measured
// from the reading in those periods that lies farthest from the new one. A single garbled
// telegram is no step: the reading after it must lie beyond the threshold on the same side too.
// What moves again within kHoldOffUs of the last such change belongs to the same step, so a
// step followed by the grid's swing back stays one. No reading for more than the gap ends what
// runs, and the readings before it are no base for the next change.
class StepDetector
{
public:
    static constexpr double kDefaultThresholdHz = 0.020;
    static constexpr double kMinThresholdHz = 0.001;
    static constexpr double kMaxThresholdHz = 1.0;
    static constexpr int kPeriods = 5;
    static constexpr std::int64_t kHoldOffUs = 1'000'000;
    static constexpr std::int64_t kGapUs = 2'000'000;

    explicit StepDetector(double thresholdHz = kDefaultThresholdHz);

    // Readings in time order; a count of 0 measures nothing, and a reading not later than the
    // last one taken is passed over.
    std::vector<StepEvent> feed(std::span<const Reading> readings);
    // What the silence up to nowUs ends.
    std::vector<StepEvent> checkGap(std::int64_t nowUs);
    // Ends what runs: the readings stop for good.
    std::vector<StepEvent> finish();

    double thresholdHz() const { return m_thresholdHz; }

private:
    struct Sample
    {
        std::int64_t timeUs = 0;
        double hz = 0.0;
    };
    // A change not yet sure: the next reading decides.
    struct Candidate
    {
        std::int64_t startUs = 0;
        double fromHz = 0.0;
        double sign = 1.0;
    };

    void take(const Reading &reading, std::vector<StepEvent> &events);
    std::optional<Candidate> candidateAt(const Sample &now) const;
    void end(std::vector<StepEvent> &events);

    double m_thresholdHz = kDefaultThresholdHz;
    std::deque<Sample> m_recent; // up to kPeriods readings before the newest
    std::optional<Candidate> m_candidate;
    bool m_running = false;
    StepEvent m_step;
    std::optional<std::int64_t> m_lastUs;
};
