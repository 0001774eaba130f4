#pragma once

#include <QtGlobal>

class QProcess;

// CPU time of every thread of a process in seconds, from the scheduler's own count
// (/proc/PID/task/*/schedstat): the clock tick of /proc/PID/stat is too coarse for a program
// that is idle most of the time.
double cpuSecondsPrecise(qint64 pid);

// The same for the process's first thread alone, the one that runs its event loop.
double mainThreadCpuSecondsPrecise(qint64 pid);

// How often the process's threads went to sleep of their own accord (voluntary context
// switches, every thread): each sleep ends in a wakeup, which is what an idle program pays for.
long sleepsOf(qint64 pid);

// VmHWM: the largest resident set the process has had, in MiB; -1 when unknown.
double peakResidentMiB(qint64 pid);

// Asks a child to end (SIGTERM), then makes it; the milliseconds until it ended, or the wait
// it was given when it had to be killed.
double stopChild(QProcess &child);
