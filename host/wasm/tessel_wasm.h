// The C interface a module's .wasm exports for web/tessel-wasm.js: the host's driving code,
// compiled into each module. Instances are made through MP_GetFactory and driven through the
// binary interfaces only, as host/ does natively. Blocks allocate nothing: events and what the
// module sends go through fixed-size queues and logs made with the instance.
#pragma once

#include <cstdint>

extern "C" {

struct TesselAudio;
struct TesselGui;

// The sizes of the fixed queue and log each instance is made with (web/pins.js names them for the
// runtime): the events queued for one block, the values and streaming declarations logged in one
// block or GUI call, and the bytes each keeps of values longer than four.
enum : std::int32_t {
  TESSEL_QUEUE_EVENTS = 512,
  TESSEL_SENT_ENTRIES = 1024,
  TESSEL_PAYLOAD_BYTES = 64 * 1024,
};

// What an entry of the log of what a module sent holds.
enum : std::int32_t {
  TESSEL_SENT_VALUE = 0,         // a value: its bytes lie at data
  TESSEL_SENT_STREAMING_OFF = 1, // an audio output declared not streaming (size 0)
  TESSEL_SENT_STREAMING_ON = 2,  // an audio output declared streaming (size 0)
};

// One entry of the log, in the order the module sent them: a value, valid until the log is
// cleared, or (audio side) a streaming declaration, repeated ones included.
struct TesselSent {
  std::int32_t pinId;
  std::int32_t position; // sample position in the block (audio side), 0 on the GUI side
  std::int32_t size;
  const std::uint8_t* data;
  std::int32_t kind; // TESSEL_SENT_*
};

// The description exactly as embedded: the normalised .gmpxml bytes, not zero-terminated.
const char* tessel_description(void);
std::uint32_t tessel_description_size(void);

// Memory the runtime writes identifiers and payloads into.
void* tessel_alloc(std::uint32_t size);
void tessel_free(void* p);
// The number of allocations through operator new so far.
std::uint32_t tessel_allocations(void);

// makeInstance under the audio sub-type; null with the factory's result in *result on refusal.
TesselAudio* tessel_audio_create(const char16_t* id, float sampleRate, std::int32_t maxBlock,
                                 std::int32_t* result);
// Gives an audio pin a buffer of maxBlock samples (attachBuffer); its address, null when full.
float* tessel_audio_attach(TesselAudio* a, std::int32_t pinId);
// Queues one event; the payload is copied. 0, or -1 when the queue or its payload store is full.
std::int32_t tessel_audio_queue(TesselAudio* a, std::int32_t time, std::int32_t type,
                                std::int32_t pinId, const void* data, std::int32_t size);
// One block with the queued events in time order; a sleeping instance with no events is not
// called. 1 when processBlock ran. Clears the queue and, first, the log of values sent.
std::int32_t tessel_audio_process(TesselAudio* a, std::int32_t count);
std::int32_t tessel_audio_asleep(TesselAudio* a);
// The last state the output declared.
std::int32_t tessel_audio_output_streaming(TesselAudio* a, std::int32_t pinId);
// The values and streaming declarations sent during the last block, in one log in the order
// sent; the number lost to a full log.
std::int32_t tessel_audio_sent_count(TesselAudio* a);
const TesselSent* tessel_audio_sent(TesselAudio* a);
std::int32_t tessel_audio_sent_lost(TesselAudio* a);
void tessel_audio_destroy(TesselAudio* a);

TesselGui* tessel_gui_create(const char16_t* id, std::int32_t* result);
// As the host's GUI side: stores the value (receivePinValue), then runs the pin's handler
// (receivePinUpdate). Clears the log of values sent first. The handler's result.
std::int32_t tessel_gui_set(TesselGui* g, std::int32_t pinId, const void* data, std::int32_t size);
std::int32_t tessel_gui_sent_count(TesselGui* g);
const TesselSent* tessel_gui_sent(TesselGui* g);
std::int32_t tessel_gui_sent_lost(TesselGui* g);
void tessel_gui_destroy(TesselGui* g);
}
