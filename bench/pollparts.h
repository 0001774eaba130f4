#pragma once

class PortInventory;
class Tconfig;

// What each part of a poll that brings telegrams costs the window's thread, timed by direct
// calls back to back (so a lower bound: code and data stay in the caches, where in the window
// each poll comes 50 ms after the last), in microseconds of thread CPU per poll of three
// telegrams.
struct PollParts
{
    double streamAndDecoder = 0; // a stream of its own: decode, date, hand on to no one
    double consumers = 0;        // a monitor of its own: the same with its consumers
    double recorder = 0;         // not recording, as in the live run
    double silenceWatch = 0;
    double eventWatch = 0;
    double history = 0;
    double readoutText = 0;   // the reading's text
    double chartValue = 0;    // the charts' current position and value
    double windowHandler = 0; // the window's handler for the telegrams and the pass of the event
                              // loop that paints and flushes what changed
};

PollParts measurePollParts(Tconfig &window, PortInventory &inventory);
