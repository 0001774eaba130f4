#pragma once

class DesktopNotifier;
class EventWatch;

// Each event as a desktop notification: one as it starts, replaced by one as it ends.
void notifyEvents(EventWatch &events, DesktopNotifier &notifier);
