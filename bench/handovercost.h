#pragma once

// What this machine charges for the hand-over a publish makes: one thread writes a byte to a
// socket pair that another thread sleeps on in select(), as libmosquitto's own thread does,
// once for every message. On virtual machines each sleep and wakeup costs tens of
// microseconds, which sets a floor under what any publishing through a second thread costs.
struct HandOverCost
{
    double idleWakeupUs = 0; // a thread waking from a timer-length sleep, doing nothing
    double writerUs = 0;     // what the write adds to the writing thread's wakeup
    double wokenUs = 0;      // the woken thread: its wakeup, select and read
};

// Measured over a few seconds of timer-length sleeps.
HandOverCost measureHandOverCost();
