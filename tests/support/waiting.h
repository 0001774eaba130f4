#pragma once

#include <functional>

class CommPortDriver;

// Runs the event loop until the condition holds or the time is up, and returns the condition,
// so a test asserts on it (QTRY_* would return silently inside a GoogleTest test). The loop
// sleeps between events (a timed processEvents() would spin); a short timer wakes it to look
// again, so a condition on the clock is seen within a millisecond.
[[nodiscard]] bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Runs the event loop only, as the program does between events.
void runFor(int ms);

// Returns right after the link's next poll, so what is written next is waiting in full at the
// one after; false when no poll came in time.
[[nodiscard]] bool waitForNextPoll(const CommPortDriver &link, int timeoutMs);
