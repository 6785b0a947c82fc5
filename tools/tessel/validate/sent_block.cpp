/*
 * Keeps a note of the block being sent to the plug-in and puts it into words when a crash has to
 * be explained. SendingBlock publishes a pointer to its own copy of the block for as long as it
 * lives; describeSent asks which call is open and, if that is the noted processBlock, tells the
 * block and its events. The text is written piece by piece into the caller's FixedText, because a
 * crash handler must not allocate.
 */
#include "sent_block.h"

#include "audio_rig.h"
#include "call_watch.h"
#include "description.h"
#include "pin_value.h"

#include <atomic>
#include <cstring>

namespace tessel::validate {

namespace {

// Points into the innermost living SendingBlock, null when there is none. Relaxed order is enough
// because the handler runs on the thread that stored it.
std::atomic<const SentBlock*> noted{nullptr};

// A block's events told one by one up to here; the rest are counted.
constexpr std::size_t TOLD_EVENTS = 24;

// Null when the description has no such pin; callers must expect that and then tell the id alone.
const host::PinInfo* pinOf(const host::Description& d, std::int32_t id) {
  for (const auto& p : d.pins)
    if (p.id == id) return &p;
  return nullptr;
}

void pinText(FixedText& out, const host::PinInfo* pin, std::int32_t id) {
  out.add("pin ").number(id);
  if (pin) out.add(" \"").add(pin->name.data(), pin->name.size()).add('"');
}

// The value as the pin's datatype reads it, when the record carries one of its size; else the
// record's claimed size and the first bytes.
void valueText(FixedText& out, const PlannedEvent& e, const host::PinInfo* pin) {
  // A dataSize of -1 stands for no separate claim, and the payload's real size is used.
  std::int32_t size = e.dataSize != -1 ? e.dataSize : static_cast<std::int32_t>(e.payload.size());
  int natural = pin && !host::isAudio(*pin) ? host::valueSize(*pin) : -1;
  // Both the claimed size and the bytes present must fit the datatype, which keeps the copies
  // below inside the payload. A Float event that claims 8 bytes is therefore shown as bytes, not
  // as a number.
  if (natural > 0 && size == natural && e.payload.size() >= std::size_t(natural)) {
    const std::uint8_t* b = e.payload.data();
    switch (pin->datatype) {
    case host::Datatype::Float: {
      float f;
      std::memcpy(&f, b, 4);
      out.real(f);
      return;
    }
    case host::Datatype::Int:
    case host::Datatype::Enum: {
      std::int32_t i;
      std::memcpy(&i, b, 4);
      out.number(i);
      return;
    }
    case host::Datatype::Bool:
      out.add(b[0] ? "true" : "false");
      return;
    default:
      break;
    }
  }
  // The size told is the claimed one, while the loop is bound by the payload: a claim of 100 with
  // two bytes present prints "100 bytes" and two hex values.
  out.number(size).add(size == 1 ? " byte" : " bytes");
  for (std::size_t i = 0; i < e.payload.size() && i < 8; ++i)
    out.add(' ').hex(e.payload[i], 2);
  if (e.payload.size() > 8) out.add(" ...");
}

void eventText(FixedText& out, const PlannedEvent& e, const host::Description& d) {
  const host::PinInfo* pin = pinOf(d, e.pinId);
  out.add("at ").number(e.time).add(' ');
  switch (e.type) {
  case EVENT_PIN_VALUE:
    pinText(out, pin, e.pinId);
    out.add(" = ");
    valueText(out, e, pin);
    return;
  case EVENT_STREAM_ON:
  case EVENT_STREAM_OFF:
    out.add(e.type == EVENT_STREAM_ON ? "stream on for " : "stream off for ");
    pinText(out, pin, e.pinId);
    return;
  case EVENT_MIDI:
    out.add("MIDI for ");
    pinText(out, pin, e.pinId);
    out.add(", ").number(static_cast<std::int64_t>(e.payload.size())).add(" bytes");
    return;
  case EVENT_INITIAL_UPDATE:
    out.add("initial update");
    return;
  default:
    out.add("type ").number(e.type).add(" for ");
    pinText(out, pin, e.pinId);
  }
}

} // namespace

// sent_ is declared before previous_, so the copy is complete before the exchange publishes its
// address.
SendingBlock::SendingBlock(const SentBlock& sent)
    : sent_(sent), previous_(noted.exchange(&sent_, std::memory_order_relaxed)) {}

// Puts back the outer note, so these objects must end in the reverse order of their making, as
// locals do.
SendingBlock::~SendingBlock() { noted.store(previous_, std::memory_order_relaxed); }

void describeSent(FixedText& out) {
  Call call;
  std::int32_t argument;
  if (!callOpenNow(call, argument)) return;
  const SentBlock* b = noted.load(std::memory_order_relaxed);
  // The argument of an open processBlock is its sample count. If it differs from the note's, the
  // note belongs to another block, and only the call's name is told.
  if (call != Call::ProcessBlock || !b || b->count != argument) {
    out.add(callName(call));
    if (call == Call::AttachBuffer || call == Call::GuiValue || call == Call::GuiUpdate)
      out.add(" for pin ").number(argument);
    return;
  }
  out.add("processBlock of ").number(b->count).add(b->count == 1 ? " sample" : " samples");
  out.add(" (block ").number(b->block).add(")");
  const std::size_t n = b->plan ? b->plan->events.size() : 0;
  if (n == 0) {
    out.add(", no events");
    return;
  }
  out.add(n == 1 ? ", its event: " : ", its events: ");
  for (std::size_t i = 0; i < n && i < TOLD_EVENTS; ++i) {
    if (i > 0) out.add("; ");
    eventText(out, b->plan->events[i], *b->description);
  }
  // With 30 events, 24 are told and the text ends in "; and 6 more".
  if (n > TOLD_EVENTS)
    out.add("; and ").number(static_cast<std::int64_t>(n - TOLD_EVENTS)).add(" more");
}

} // namespace tessel::validate
