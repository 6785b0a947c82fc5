// Every call the validator makes into the plug-in is marked as it goes in and comes out, with one
// atomic store each way, so a thread beside the checks can tell a call that never returns from a
// check that is merely long: a block of a few thousand samples or a factory call has no business
// taking seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tessel::validate {

enum class Call : std::uint8_t {
  None,
  Load,         // loading the library, its MP_GetFactory and the factory's interface
  GetFactory,   // MP_GetFactory
  MakeInstance, // the factory's makeInstance
  Release,      // the last release of an instance
  AttachBuffer, // attachBuffer; the argument is the pin id
  ProcessBlock, // the argument is the sample count
  GuiValue,     // receivePinValue; the argument is the pin id
  GuiUpdate,    // receivePinUpdate; the argument is the pin id
  Interfaces,   // a run of quick calls on the factory's and an instance's interfaces
};

// What the report says of a call: "processBlock of 1 sample".
std::string callText(Call call, std::int32_t argument);
// Its name alone: "processBlock", "loading the library".
const char* callName(Call call);
// The call open on the checks' thread, if there is one. Safe in a crash handler.
bool callOpenNow(Call& call, std::int32_t& argument);

// The call open now, from the thread that runs the checks. A call inside a watched run of them
// is watched on its own, and the run again after it: enterCall hands back what leaveCall restores.
std::uint64_t enterCall(Call call, std::int32_t argument);
void leaveCall(std::uint64_t previous);

class WatchedCall {
public:
  explicit WatchedCall(Call call, std::int32_t argument = 0)
      : previous_(enterCall(call, argument)) {}
  ~WatchedCall() { leaveCall(previous_); }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;

private:
  std::uint64_t previous_;
};

// Starts the watcher thread: once a call has been open for `limitSeconds`, `hung` is told what
// it is, once, on that thread. The thread lives as long as the process.
void watchCalls(double limitSeconds, std::function<void(Call, std::int32_t)> hung);

} // namespace tessel::validate
