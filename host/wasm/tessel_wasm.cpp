/*
 * Drives one audio or GUI module at a time through its binary interfaces behind flat C exports,
 * playing the host for a WebAssembly page. On the audio side a caller creates an instance,
 * attaches a buffer per pin, queues events, runs a block, then reads back what the module sent.
 * The block consumes the queue and starts a fresh sent log, so results must be read before the
 * next block. The GUI side works the same way, with setting a pin in place of running a block.
 * Event payloads and sent bytes live in fixed arrays inside the instance, so neither queueing nor
 * logging allocates.
 */
#include "tessel_wasm.h"

#include "description.h"
#include "mp_interfaces.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// C linkage keeps the names unmangled for the caller, and "used" with default visibility keeps
// functions that nothing here calls from being dropped.
#define TESSEL_EXPORT extern "C" __attribute__((used, visibility("default")))

// web/tessel-wasm.js reads the log as five 32-bit words per entry.
static_assert(sizeof(TesselSent) == 20 && offsetof(TesselSent, data) == 12 &&
                  offsetof(TesselSent, kind) == 16,
              "TesselSent layout");

namespace {

// Bounds the per-pin arrays, so pin ids 0 to 255 have a buffer and a streaming flag.
constexpr int maxPins = 256;
constexpr int maxEvents = TESSEL_QUEUE_EVENTS;
constexpr int maxSent = TESSEL_SENT_ENTRIES;
// Sizes two separate stores: the queued event payloads and the bytes of sent values.
constexpr int payloadBytes = TESSEL_PAYLOAD_BYTES;

// Asks for the factory on the first call and keeps the answer, a null one included, so a failed
// lookup is not tried again. "made" stays null if the interface is not provided, which callers
// check for.
mp::IMpFactory* factory() {
  static mp::IMpFactory* f = [] {
    void* object = nullptr;
    if (MP_GetFactory(&object) != mp::MP_RESULT_OK || !object) return (mp::IMpFactory*)nullptr;
    auto* unknown = static_cast<mp::IMpUnknown*>(object);
    void* made = nullptr;
    unknown->queryInterface(&mp::MP_IID_FACTORY, &made);
    return static_cast<mp::IMpFactory*>(made);
  }();
  return f;
}

// What a module sent, values and streaming declarations in the order sent, with the values'
// bytes in one fixed store. One log keeps their order, which a host passing them on must keep.
struct SentLog {
  TesselSent entries[maxSent];
  // Value entries point into this array, so a log must stay where it is while its entries are in
  // use, and clearing it lets later values overwrite what they point to.
  std::uint8_t bytes[payloadBytes];
  std::int32_t count = 0, used = 0, lost = 0;

  void clear() { count = used = lost = 0; }
  // Copies the data, since the sender's pointer need not outlive the call. A value that does not
  // fit is dropped whole and counted in "lost"; a smaller one after it may still be stored.
  // Comparing with the space left, rather than adding to "used", cannot overflow.
  void add(std::int32_t pinId, std::int32_t position, std::int32_t size, const void* data) {
    if (size < 0 || count == maxSent || size > payloadBytes - used) {
      ++lost;
      return;
    }
    if (size) std::memcpy(bytes + used, data, size);
    entries[count++] = {pinId, position, size, bytes + used, TESSEL_SENT_VALUE};
    used += size;
  }
  void addStreaming(std::int32_t pinId, std::int32_t position, bool on) {
    if (count == maxSent) {
      ++lost;
      return;
    }
    entries[count++] = {pinId, position, 0, nullptr,
                        on ? TESSEL_SENT_STREAMING_ON : TESSEL_SENT_STREAMING_OFF};
  }
};

} // namespace

struct TesselAudio final : mp::IMpHostAudioLink {
  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override {
    if (*iid == mp::MP_IID_HOST_AUDIO_LINK || *iid == mp::MP_IID_UNKNOWN) {
      *object = static_cast<mp::IMpHostAudioLink*>(this);
      return mp::MP_RESULT_OK;
    }
    *object = nullptr;
    return mp::MP_RESULT_NOT_SUPPORTED;
  }
  // The driver owns itself; the modules' references are not counted.
  std::int32_t MP_STDCALL addRef() override { return 1; }
  std::int32_t MP_STDCALL release() override { return 1; }
  std::int32_t MP_STDCALL sendPinValue(std::int32_t position, std::int32_t pinId, std::int32_t size,
                                       const void* data) override {
    sent.add(pinId, position, size, data);
    return mp::MP_RESULT_OK;
  }
  // Every declaration is logged, an unchanged one too: a module receiving it runs its pin
  // handling again, which may restart its sleep countdown.
  std::int32_t MP_STDCALL sendPinStreaming(std::int32_t position, std::int32_t pinId,
                                           std::int32_t isStreaming) override {
    // Keeps the latest state per pin across blocks, unlike the log. A pin id out of range is still
    // logged.
    if (pinId >= 0 && pinId < maxPins) streaming[pinId] = isStreaming != 0;
    sent.addStreaming(pinId, position, isStreaming != 0);
    return mp::MP_RESULT_OK;
  }
  // Only notes the request; tessel_audio_process acts on it once the block has returned.
  std::int32_t MP_STDCALL requestSleep() override {
    sleepRequested = true;
    return mp::MP_RESULT_OK;
  }
  std::int32_t MP_STDCALL reservedSlot6() override { return mp::MP_RESULT_OK; }
  std::int32_t MP_STDCALL queryBlockSize(std::int32_t* size) override {
    *size = blockSize;
    return mp::MP_RESULT_OK;
  }
  std::int32_t MP_STDCALL querySampleRate(float* rate) override {
    *rate = sampleRate;
    return mp::MP_RESULT_OK;
  }

  mp::IMpPlugin* plugin = nullptr;
  float sampleRate = 44100.0f;
  // blockSize is what queryBlockSize answers: maxBlock until the first block, then the count of
  // the latest one. maxBlock stays fixed, as it sets the length of the pin buffers.
  std::int32_t maxBlock = 0, blockSize = 0;
  bool asleep = false, sleepRequested = false;
  float* buffers[maxPins] = {};
  bool streaming[maxPins] = {};
  MpEventRecord events[maxEvents];
  std::int32_t eventCount = 0, payloadUsed = 0;
  std::uint8_t payload[payloadBytes];
  SentLog sent;
};

struct TesselGui final : mp::IMpGuiHostServices {
  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override {
    if (*iid == mp::MP_IID_GUI_HOST_SERVICES || *iid == mp::MP_IID_UNKNOWN) {
      *object = static_cast<mp::IMpGuiHostServices*>(this);
      return mp::MP_RESULT_OK;
    }
    *object = nullptr;
    return mp::MP_RESULT_NOT_SUPPORTED;
  }
  std::int32_t MP_STDCALL addRef() override { return 1; }
  std::int32_t MP_STDCALL release() override { return 1; }
  // The log has no field for the index, so it is dropped, and the position is always 0.
  std::int32_t MP_STDCALL sendPinValue(std::int32_t pinId, std::int32_t size, const void* data,
                                       std::int32_t) override {
    sent.add(pinId, 0, size, data);
    return mp::MP_RESULT_OK;
  }

  mp::IMpUserInterface* ui = nullptr;
  SentLog sent;
};

// Every allocation through the C++ operators is counted, so a test can see that blocks make none.
namespace {
// Counts calls to operator new only; memory taken straight from malloc or calloc, as in
// tessel_alloc and the pin buffers, does not show up.
std::uint32_t allocations = 0;
}

void* operator new(std::size_t n) {
  ++allocations;
  // malloc(0) may return null, which would look like a failure here, so at least one byte is
  // requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  std::abort(); // nothing catches on this target
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TESSEL_EXPORT std::uint32_t tessel_allocations(void) { return allocations; }

TESSEL_EXPORT const char* tessel_description(void) {
  return reinterpret_cast<const char*>(tessel_description_bytes);
}
TESSEL_EXPORT std::uint32_t tessel_description_size(void) { return tessel_description_length; }

TESSEL_EXPORT void* tessel_alloc(std::uint32_t size) { return std::malloc(size ? size : 1); }
TESSEL_EXPORT void tessel_free(void* p) { std::free(p); }

// Returns null on failure, with the reason in *result. The instance is handed to the module as its
// host, so it must outlive the module.
TESSEL_EXPORT TesselAudio* tessel_audio_create(const char16_t* id, float sampleRate,
                                               std::int32_t maxBlock, std::int32_t* result) {
  *result = mp::MP_RESULT_FAIL;
  mp::IMpFactory* f = factory();
  if (!f || maxBlock <= 0) return nullptr;
  auto* a = new (std::nothrow) TesselAudio();
  if (!a) return nullptr;
  a->sampleRate = sampleRate;
  a->maxBlock = a->blockSize = maxBlock;
  void* object = nullptr;
  *result = f->makeInstance(id, MP_SUB_TYPE_PROCESSOR, a, &object);
  if (*result != mp::MP_RESULT_OK || !object) {
    // Success without an object becomes a failure, so a null return never comes with an OK result.
    if (*result == mp::MP_RESULT_OK) *result = mp::MP_RESULT_FAIL;
    delete a;
    return nullptr;
  }
  // The factory hands out the IMpUnknown address, which is also the IMpPlugin address.
  a->plugin = static_cast<mp::IMpPlugin*>(static_cast<mp::IMpUnknown*>(object));
  return a;
}

// The first call for a pin makes a zeroed buffer of maxBlock floats; later calls attach and return
// the same one. The instance owns it until tessel_audio_destroy.
TESSEL_EXPORT float* tessel_audio_attach(TesselAudio* a, std::int32_t pinId) {
  if (pinId < 0 || pinId >= maxPins) return nullptr;
  if (!a->buffers[pinId]) {
    a->buffers[pinId] = static_cast<float*>(std::calloc(a->maxBlock, sizeof(float)));
    if (!a->buffers[pinId]) return nullptr;
  }
  a->plugin->attachBuffer(pinId, a->buffers[pinId]);
  return a->buffers[pinId];
}

// Returns -1 and leaves the queue as it was when the event does not fit. Payloads of up to 4 bytes
// travel inside the record; one of 5 goes to the payload store.
TESSEL_EXPORT std::int32_t tessel_audio_queue(TesselAudio* a, std::int32_t time, std::int32_t type,
                                              std::int32_t pinId, const void* data,
                                              std::int32_t size) {
  if (a->eventCount == maxEvents || size < 0) return -1;
  MpEventRecord r{};
  r.timeStamp = time;
  r.eventType = type;
  r.pinId = pinId;
  r.dataSize = size;
  if (size <= 4) {
    if (size) std::memcpy(r.inlineData, data, size);
  } else {
    if (size > payloadBytes - a->payloadUsed) return -1;
    std::memcpy(a->payload + a->payloadUsed, data, size);
    r.extraData = a->payload + a->payloadUsed;
    a->payloadUsed += size;
  }
  // Kept in time order as queued; equal times keep the order they came in.
  std::int32_t i = a->eventCount++;
  // With times 0 and 32 queued, a new 16 moves 32 up one place and lands between them. Moving
  // records is harmless because extraData points into the payload store, and the next links are
  // set only when the block runs.
  while (i > 0 && a->events[i - 1].timeStamp > time) {
    a->events[i] = a->events[i - 1];
    --i;
  }
  a->events[i] = r;
  return 0;
}

// Returns 1 if the module ran, or 0 if it was asleep with no events, in which case its buffers are
// left untouched. count must not exceed maxBlock, the length of the buffers.
TESSEL_EXPORT std::int32_t tessel_audio_process(TesselAudio* a, std::int32_t count) {
  a->sent.clear();
  std::int32_t n = a->eventCount;
  // Resets only the counters; the records and payloads stay in place for processBlock to read
  // below.
  a->eventCount = a->payloadUsed = 0;
  if (a->asleep && n == 0) return 0;
  for (std::int32_t i = 0; i < n; ++i)
    a->events[i].next = i + 1 < n ? &a->events[i + 1] : nullptr;
  // A queued event wakes a sleeping module. Clearing the request here means that only one made
  // during this block puts it back to sleep.
  a->asleep = a->sleepRequested = false;
  a->blockSize = count;
  a->plugin->processBlock(count, n ? a->events : nullptr);
  a->asleep = a->sleepRequested;
  return 1;
}

TESSEL_EXPORT std::int32_t tessel_audio_asleep(TesselAudio* a) { return a->asleep; }
TESSEL_EXPORT std::int32_t tessel_audio_output_streaming(TesselAudio* a, std::int32_t pinId) {
  return pinId >= 0 && pinId < maxPins && a->streaming[pinId];
}
TESSEL_EXPORT std::int32_t tessel_audio_sent_count(TesselAudio* a) { return a->sent.count; }
TESSEL_EXPORT const TesselSent* tessel_audio_sent(TesselAudio* a) { return a->sent.entries; }
TESSEL_EXPORT std::int32_t tessel_audio_sent_lost(TesselAudio* a) { return a->sent.lost; }

TESSEL_EXPORT void tessel_audio_destroy(TesselAudio* a) {
  // The module goes first, as it still holds the buffer pointers and its host pointer.
  a->plugin->release();
  for (float* b : a->buffers)
    std::free(b);
  delete a;
}

TESSEL_EXPORT TesselGui* tessel_gui_create(const char16_t* id, std::int32_t* result) {
  *result = mp::MP_RESULT_FAIL;
  mp::IMpFactory* f = factory();
  if (!f) return nullptr;
  auto* g = new (std::nothrow) TesselGui();
  if (!g) return nullptr;
  void* object = nullptr;
  *result = f->makeInstance(id, MP_SUB_TYPE_GUI, g, &object);
  if (*result == mp::MP_RESULT_OK && object) {
    auto* unknown = static_cast<mp::IMpUnknown*>(object);
    void* ui = nullptr;
    unknown->queryInterface(&mp::MP_IID_USER_INTERFACE, &ui);
    // Drops the reference from makeInstance; the one obtained for the user interface keeps the
    // object alive until tessel_gui_destroy.
    unknown->release();
    g->ui = static_cast<mp::IMpUserInterface*>(ui);
  }
  // Covers a failed makeInstance, a missing object and an object without the user interface; the
  // last two report not supported.
  if (!g->ui) {
    if (*result == mp::MP_RESULT_OK) *result = mp::MP_RESULT_NOT_SUPPORTED;
    delete g;
    return nullptr;
  }
  return g;
}

// Stores the value first, then announces the update, which is skipped if the value is refused.
// Afterwards the log holds what the module sent during these calls.
TESSEL_EXPORT std::int32_t tessel_gui_set(TesselGui* g, std::int32_t pinId, const void* data,
                                          std::int32_t size) {
  g->sent.clear();
  std::int32_t r = g->ui->receivePinValue(pinId, 0, size, data);
  if (r != mp::MP_RESULT_OK) return r;
  return g->ui->receivePinUpdate(pinId, 0);
}
TESSEL_EXPORT std::int32_t tessel_gui_sent_count(TesselGui* g) { return g->sent.count; }
TESSEL_EXPORT const TesselSent* tessel_gui_sent(TesselGui* g) { return g->sent.entries; }
TESSEL_EXPORT std::int32_t tessel_gui_sent_lost(TesselGui* g) { return g->sent.lost; }

TESSEL_EXPORT void tessel_gui_destroy(TesselGui* g) {
  g->ui->release();
  delete g;
}
