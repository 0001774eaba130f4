#pragma once

#include "history/envelope.h"
#include "history/history.h"
#include "measurement/reading.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

struct AggregateSeries;

// Stations set side by side: one station's frequency against a reference's, as the difference
// in mHz and as the phase that follows from the times of their telegrams. Each telegram is sent
// at the end of one mains period, so where a station's period ends within the reference's
// period says how far its mains lags the reference's.

// A telegram starts a new segment of its station's stream when it does not follow the one
// before by its own period: more than kSegmentTolerance of that period early or late is a
// lost telegram, a gap, a jump or a step back of the clock. The first telegram starts one too.
inline constexpr double kSegmentTolerance = 0.5;
bool startsSegment(const Reading &previous, const Reading &next);

// A value at a time, from one telegram or one second of the compared station.
struct ComparedPoint
{
    std::int64_t timeUs = 0;
    double value = 0.0;
    bool segmentStart = false; // the line is not drawn from the point before

    bool operator==(const ComparedPoint &) const = default;
};

// For each telegram of `other` whose period's middle lies in one of the reference's periods:
// its frequency minus that period's, in mHz. Both in time order.
std::vector<ComparedPoint> frequencyDifferenceMilliHz(std::span<const Reading> reference,
                                                      std::span<const Reading> other);

// For each telegram of `other` at tB between two telegrams of one segment of the reference:
// 360° × (tB − tA) / (the reference's period then), tA the last telegram of the reference at or
// before tB; wrapped into a cycle, then unwrapped along a segment. A new segment of either
// stream starts the unwrapping anew, at a value in (−180°, 180°].
std::vector<ComparedPoint> phaseDifferenceDegrees(std::span<const Reading> reference,
                                                  std::span<const Reading> other);

// Second by second (or minute by minute, as the series are) over the slots both hold data in:
// the other's mean minus the reference's, in mHz, at the slot's middle. A slot without data in
// either begins a new segment at the next one that has both.
std::vector<ComparedPoint> meanDifferenceMilliHz(const AggregateSeries &reference,
                                                 const AggregateSeries &other);

// Least, greatest, mean and standard deviation (over the whole population) of the values of
// points in [fromUs, toUs).
struct PointStatistics
{
    std::size_t count = 0;
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double standardDeviation = 0.0;

    bool operator==(const PointStatistics &) const = default;
};
PointStatistics pointStatistics(std::span<const ComparedPoint> points, std::int64_t fromUs,
                                std::int64_t toUs);

// `width` pixel columns across [fromMs, toMs) from the telegrams themselves, for a range short
// enough to have them: column i takes the telegrams sent in its share of the time, its least,
// greatest and mean frequency; nothing where none was sent. Telegrams in time order.
std::vector<EnvelopePixel> telegramEnvelope(std::span<const Reading> telegrams,
                                            std::int64_t fromMs, std::int64_t toMs, int width);

// What the window keeps of a station it compares: its seconds and minutes (history.h), and its
// telegrams of the last kRecentUs, at most kMaxRecent of them, so a station that sends too much
// cannot grow it.
class ComparedStation
{
public:
    static constexpr std::int64_t kRecentUs = 10LL * 60 * 1000 * 1000;
    static constexpr std::size_t kMaxRecent = 10 * 60 * 80;

    // Telegrams in time order; one not after the newest kept (the clock stepped back) starts the
    // recent ones over.
    void add(std::span<const Reading> telegrams);
    void clear();

    const History &history() const { return m_history; }
    const std::deque<Reading> &recent() const { return m_recent; }
    // The recent telegrams in [fromUs, toUs) as one contiguous copy.
    std::vector<Reading> recentBetween(std::int64_t fromUs, std::int64_t toUs) const;
    // The time of the oldest recent telegram; nothing when there is none.
    std::optional<std::int64_t> recentFromUs() const;

private:
    History m_history;
    std::deque<Reading> m_recent;
};
