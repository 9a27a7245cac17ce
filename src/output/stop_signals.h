// The signals that ask a program to stop (SIGINT, SIGTERM, SIGHUP), for
// every program and tool: their handlers only note the signal, and are
// installed without SA_RESTART, so that a blocked call returns instead of
// waiting on; whatever waits (a pipe, a FIFO with no reader or writer)
// looks at the note at least every kStopPoll. A closed pipe and a file over
// its size limit become failed writes (SIGPIPE, SIGXFSZ ignored).
#pragma once

#include <chrono>

namespace host {

// How long a wait may go without looking for a signal.
constexpr std::chrono::milliseconds kStopPoll{100};

void InstallStopSignals();

// The signal noted and not yet taken, or 0.
int PendingStopSignal();
// The signal noted, now taken (0 if none).
int TakeStopSignal();
// Throws HostStop{true, signal} when a signal is noted (and leaves it noted).
void ThrowIfStopSignal();

// "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
const char* StopSignalName(int sig);

// Blocks the stop signals in the calling thread, so that they reach the
// program's own thread: for worker threads, before they start waiting.
void BlockStopSignalsInThisThread();

}  // namespace host
