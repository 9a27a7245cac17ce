// The stop signals' handlers and the note they leave.
#include "output/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "output/errors.h"

namespace host {

namespace {

std::atomic<int> gStopSignal{0};

// Runs in signal context, so it does no more than store a number; a second signal before the first
// is taken replaces it.
void OnStopSignal(int sig) {
  gStopSignal.store(sig);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read, write or open returns EINTR
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // By default either signal would kill the process; ignored, the write returns EPIPE or EFBIG
  // instead.
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int PendingStopSignal() {
  return gStopSignal.load();
}

int TakeStopSignal() {
  // Read and cleared in one step, so a signal arriving meanwhile is not lost.
  return gStopSignal.exchange(0);
}

void ThrowIfStopSignal() {
  if (int sig = gStopSignal.load()) throw HostStop{true, sig};
}

const char* StopSignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void BlockStopSignalsInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  // The mask belongs to the thread, though the handlers are shared by the process; threads started
  // from this one inherit it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace host
