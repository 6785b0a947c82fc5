/*
 * Publishes the call in progress as a single atomic word and lets a detached thread time it.
 * enterCall() and leaveCall() run on the checks' thread and must be paired, innermost first, while
 * the watcher and callOpenNow() only load the word.
 */
#include "call_watch.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tessel::validate {

namespace {

// The open call as one word: a sequence number that tells one call from the next, the call and
// its argument. 0 when no call is open.
std::atomic<std::uint64_t> openCall{0};
// The checks' thread's alone: the word it stored last.
std::uint32_t sequence = 0;
std::uint64_t current = 0;

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the mark must cost a store, not a lock");

// The sequence fills bits 40 to 63, the call bits 32 to 39 and the argument the low 32. The cast
// through uint32 keeps a negative argument such as -1 from spreading ones over the upper fields.
constexpr std::uint64_t word(std::uint32_t seq, Call call, std::int32_t argument) {
  return (std::uint64_t(seq & 0xFFFFFFu) << 40) | (std::uint64_t(call) << 32) |
         std::uint64_t(static_cast<std::uint32_t>(argument));
}

} // namespace

const char* callName(Call call) {
  switch (call) {
  case Call::None:
    break;
  case Call::Load:
    return "loading the library";
  case Call::GetFactory:
    return "MP_GetFactory";
  case Call::MakeInstance:
    return "makeInstance";
  case Call::Release:
    return "releasing an instance";
  case Call::AttachBuffer:
    return "attachBuffer";
  case Call::ProcessBlock:
    return "processBlock";
  case Call::GuiValue:
    return "receivePinValue";
  case Call::GuiUpdate:
    return "receivePinUpdate";
  case Call::Interfaces:
    return "a call on the factory's or an instance's interfaces";
  }
  return "a call";
}

std::string callText(Call call, std::int32_t argument) {
  const std::string n = std::to_string(argument);
  switch (call) {
  case Call::AttachBuffer:
  case Call::GuiValue:
  case Call::GuiUpdate:
    return callName(call) + (" for pin " + n);
  case Call::ProcessBlock:
    return "processBlock of " + n + (argument == 1 ? " sample" : " samples");
  default:
    return callName(call);
  }
}

// Undoes word(). One load yields call and argument together, so they cannot come from two
// different calls.
bool callOpenNow(Call& call, std::int32_t& argument) {
  std::uint64_t now = openCall.load(std::memory_order_acquire);
  call = static_cast<Call>((now >> 32) & 0xFF);
  argument = static_cast<std::int32_t>(now & 0xFFFFFFFFu);
  return now != 0;
}

std::uint64_t enterCall(Call call, std::int32_t argument) {
  // Never 0, even when the sequence wraps.
  if (++sequence > 0xFFFFFFu) sequence = 1;
  std::uint64_t previous = current;
  current = word(sequence, call, argument);
  openCall.store(current, std::memory_order_release);
  return previous;
}

// Puts back the outer word with its old sequence number, or 0 when there was no outer call.
void leaveCall(std::uint64_t previous) {
  current = previous;
  openCall.store(previous, std::memory_order_release);
}

void watchCalls(double limitSeconds, std::function<void(Call, std::int32_t)> hung) {
  std::thread([limitSeconds, hung = std::move(hung)] {
    using clock = std::chrono::steady_clock;
    const std::chrono::duration<double> limit(limitSeconds);
    std::uint64_t seen = 0;
    clock::time_point since = clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::uint64_t now = openCall.load(std::memory_order_acquire);
      // The clock starts when a poll first sees the word, so a hang is reported slightly later
      // than the limit. A nested call that a poll catches restarts the outer call's time.
      if (now != seen) {
        seen = now;
        since = clock::now();
        continue;
      }
      if (now != 0 && clock::now() - since >= limit) {
        hung(static_cast<Call>((now >> 32) & 0xFF), static_cast<std::int32_t>(now & 0xFFFFFFFFu));
        // Ends the watcher, so no later call is timed if hung returns.
        return;
      }
    }
  }).detach();
}

} // namespace tessel::validate
