// A command that keeps child processes and temporary files stops on its own terms: while a
// StopSignals lives, SIGINT, SIGTERM and SIGHUP only set a flag the command polls; it unwinds,
// cleaning up on the way, and then ends the way the signal would have ended it.
#pragma once

namespace tessel::cli {

class StopSignals {
public:
  StopSignals();
  ~StopSignals(); // the previous handlers again
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// Thrown by throwIfStopped once a signal has come.
struct Stopped {
  int signal;
};
void throwIfStopped();

// Ends the process by `signal`, as if it had not been caught.
[[noreturn]] void endBySignal(int signal);

} // namespace tessel::cli
