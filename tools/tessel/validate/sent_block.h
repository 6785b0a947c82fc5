// What the checks are sending the plug-in, for the report of a crash: the call open now and, for
// processBlock, the block and its events. The rig notes each block with a pointer store, so the
// note costs nothing; a crash handler on the checks' thread reads it without allocating.
#pragma once

#include "fixed_text.h"

#include <cstdint>

namespace tessel::host {
struct Description;
}

namespace tessel::validate {

class Plan;

struct SentBlock {
  const Plan* plan; // null: no events
  const host::Description* description;
  std::int32_t count;
  int block; // of the instance, from 0
};

// Notes `sent` as the block being sent while this object lives.
class SendingBlock {
public:
  explicit SendingBlock(const SentBlock& sent);
  ~SendingBlock();
  SendingBlock(const SendingBlock&) = delete;
  SendingBlock& operator=(const SendingBlock&) = delete;

private:
  SentBlock sent_;
  const SentBlock* previous_;
};

// "processBlock of 64 samples (block 3), events: at 0 pin 1 "Gain" = nan; ...", "makeInstance";
// nothing when no call into the plug-in is open. Safe in a crash handler.
void describeSent(FixedText& out);

} // namespace tessel::validate
