// A crash of the validator's child told to its parent before the process ends, as one "crashed"
// message on the channel: the check that ran, what was being sent to the plug-in, and the
// crashing thread's stack. Natively from a signal handler with the C++ runtime's unwinder; in
// tessel.exe from the unhandled-exception filter with the debug-help stack walk. The process then
// ends as it would have: the same signal, the same exception code.
#pragma once

#include <atomic>

namespace tessel::cli {
class ChannelWriter;
}

namespace tessel::validate {

// `runningCheck`: the place in allChecks() of the check running, -1 between checks.
void reportCrashes(cli::ChannelWriter& channel, const std::atomic<long>& runningCheck);

} // namespace tessel::validate
