/*
 * Outside Windows, the handler only stores the signal's number, which throwIfStopped() turns into
 * an exception at a point the command chooses.
 */
#include "stop_signals.h"

#include <csignal>
#include <cstdlib>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tessel::cli {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

#if !defined(_WIN32)
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

void note(int signal) { stopSignal = signal; }
#endif

} // namespace

StopSignals::StopSignals() {
#if !defined(_WIN32)
  // Cleared before the handlers go in, so that a signal arriving during setup is kept.
  stopSignal = 0;
  struct sigaction sa {};
  sa.sa_handler = note;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0; // no restart: a wait in progress returns at once
  for (int i = 0; i < 3; ++i)
    sigaction(SIGNALS[i], &sa, &previous[i]);
#endif
}

StopSignals::~StopSignals() {
#if !defined(_WIN32)
  for (int i = 0; i < 3; ++i)
    sigaction(SIGNALS[i], &previous[i], nullptr);
#endif
}

void throwIfStopped() {
  if (stopSignal != 0) throw Stopped{stopSignal};
}

void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Reached only if raise() returns; SIGINT, 2, then gives 130.
  std::_Exit(128 + signal);
}

} // namespace tessel::cli
