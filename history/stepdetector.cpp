/*
 * Watches a stream of readings for a step in frequency larger than a threshold, and reports when a
 * step starts and when it ends. take keeps at most kPeriods recent samples. A reading far enough
 * from one of them becomes a candidate, and a step starts only when the next reading confirms the
 * move in the same direction, so a single garbled reading does not start one. A step ends after
 * kHoldOffUs without a confirmed move or a pending candidate, at a gap in the readings, or at
 * finish.
 */
#include "history/stepdetector.h"

#include "measurement/frequency.h"
#include "measurement/reading.h"

#include <cmath>

StepDetector::StepDetector(double thresholdHz) : m_thresholdHz(thresholdHz)
{}

std::vector<StepEvent> StepDetector::feed(std::span<const Reading> readings)
{
    std::vector<StepEvent> events;
    for (const Reading &reading : readings)
        take(reading, events);
    return events;
}

std::vector<StepEvent> StepDetector::checkGap(std::int64_t nowUs)
{
    std::vector<StepEvent> events;
    // Lets a silent stream end a running step without any new reading, using the same gap test
    // that take applies.
    if (m_lastUs && nowUs - *m_lastUs > kGapUs) {
        end(events);
        m_recent.clear();
        m_candidate.reset();
    }
    return events;
}

std::vector<StepEvent> StepDetector::finish()
{
    std::vector<StepEvent> events;
    end(events);
    m_recent.clear();
    m_candidate.reset();
    return events;
}

void StepDetector::take(const Reading &reading, std::vector<StepEvent> &events)
{
    // Zero counts and readings not after the last one taken are ignored, so the samples kept are
    // strictly increasing in time.
    if (reading.count == 0 || (m_lastUs && reading.timeUs <= *m_lastUs))
        return;
    if (m_lastUs && reading.timeUs - *m_lastUs > kGapUs) {
        end(events);
        m_recent.clear();
        m_candidate.reset();
    }
    m_lastUs = reading.timeUs;
    const Sample now{reading.timeUs, frequencyHz(reading.count)};

    bool moved = false;
    if (m_candidate) {
        const Candidate candidate = *m_candidate;
        m_candidate.reset();
        // The candidate is confirmed only if this reading is still more than the threshold past
        // the candidate's base, in the candidate's direction.
        if (candidate.sign * (now.hz - candidate.fromHz) > m_thresholdHz) {
            moved = true;
            if (!m_running) {
                m_running = true;
                m_step = {StepEvent::Kind::Started, candidate.startUs, now.timeUs, candidate.fromHz,
                          now.hz};
                events.push_back(m_step);
            }
            m_step.endUs = now.timeUs;
        } else if (!m_recent.empty()) {
            // The reading that made it was garbled: no base for the next change either.
            m_recent.pop_back();
        }
    }
    if (!moved)
        m_candidate = candidateAt(now);
    if (m_running && !moved && !m_candidate && now.timeUs - m_step.endUs > kHoldOffUs)
        end(events);

    m_recent.push_back(now);
    if (m_recent.size() > static_cast<std::size_t>(kPeriods))
        m_recent.pop_front();
}

std::optional<StepDetector::Candidate> StepDetector::candidateAt(const Sample &now) const
{
    // The farthest of the recent readings, the latest of equals: a clean jump is measured from
    // the reading just before it.
    std::optional<std::size_t> from;
    double farthest = m_thresholdHz;
    for (std::size_t i = 0; i < m_recent.size(); ++i) {
        const double distance = std::abs(now.hz - m_recent[i].hz);
        // Because of the ≥ and the forward loop, the latest of several equally far readings wins.
        if (distance > m_thresholdHz && distance >= farthest) {
            farthest = distance;
            from = i;
        }
    }
    if (!from)
        return std::nullopt;
    const double fromHz = m_recent[*from].hz;
    const double sign = now.hz > fromHz ? 1.0 : -1.0;
    std::int64_t startUs = now.timeUs;
    for (std::size_t i = *from + 1; i < m_recent.size(); ++i) {
        // The step starts at the first later reading that is already half the threshold past the
        // base; if none is, the current reading's time stands.
        if (sign * (m_recent[i].hz - fromHz) > m_thresholdHz / 2) {
            startUs = m_recent[i].timeUs;
            break;
        }
    }
    return Candidate{startUs, fromHz, sign};
}

void StepDetector::end(std::vector<StepEvent> &events)
{
    if (!m_running)
        return;
    m_running = false;
    StepEvent ended = m_step;
    ended.kind = StepEvent::Kind::Ended;
    events.push_back(ended);
}
