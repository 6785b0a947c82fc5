// Shared by the test programs: where the built plug-ins are, and the probe's trace decoded.
#pragma once

#include "description.h"
#include "tessel_host.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessel::test {

// The file extension of a deliverable on this platform.
const char* libraryExtension();
// <build>/fixtures/<name>.so or .dll
std::filesystem::path fixture(const std::string& name);
// <build>/plugins/<name>.so or .dll
std::filesystem::path plugin(const std::string& name);
// Every deliverable in <build>/plugins, sorted.
std::vector<std::filesystem::path> builtPlugins();

// One row of the build's manifest, <build>/deliverables.tsv.
struct Deliverable {
  std::string name, identifier, kind; // kind: "audio" or "gui"
  bool checked = false;
};
// Every row of the manifest, in its order; empty when the build wrote none.
std::vector<Deliverable> manifest();

// The published tuning files the build was configured with (may not exist).
std::filesystem::path tuningCorpus();

// What a probe module's trace pin reported, and everything else it sent, in order.
struct Seen {
  enum Kind { Trace, Value, Streaming, Sleep } kind;
  int block = 0;
  std::int32_t position = 0, pinId = 0;
  probe::TraceRecord trace{};
  host::HostMessage message;
};
std::vector<Seen> decode(const std::vector<host::HostMessage>& messages);
std::vector<probe::TraceRecord> traces(const std::vector<host::HostMessage>& messages,
                                       std::int32_t kind = 0);

// A probe instance with its audio buffers attached.
struct ProbeRig {
  explicit ProbeRig(const std::string& fixtureName = "probe", int bufferSize = 4096);
  host::AudioHost host;
  host::Library lib;
  host::AudioInstance probe;
  std::vector<float> in, in2, out;
  // Sends one command at the given time stamp in a block of the given length.
  void command(std::int32_t cmd, int count = 64, std::int32_t time = 0);
};

// An audio-side deliverable with a guarded buffer on each audio pin: every buffer sits between
// two guard zones, so a test sees any write outside the span the module was given.
class ModuleRig {
public:
  ModuleRig(const std::string& deliverable, const std::u16string& id,
            const std::vector<std::int32_t>& audioPins, int maxBlock = 4096);
  host::AudioHost host;
  host::Library lib;
  host::AudioInstance module;

  float* buffer(std::int32_t pin);
  void fill(std::int32_t pin, float v);
  // One block: count samples, with the events given. Every sample past count is set to the
  // guard value first, in input buffers too, so fill inputs again before a longer block.
  void process(int count, const host::EventList* events = nullptr);
  void process(int count, const host::EventList& events) { process(count, &events); }
  // True while nothing outside the last block's samples has been written.
  bool guardsIntact() const;

  static constexpr int guard = 64;

private:
  struct Buffer {
    std::int32_t pin;
    std::vector<float> data; // guard, maxBlock samples, guard
  };
  std::vector<Buffer> buffers_;
  int maxBlock_;
  int lastCount_ = 0;
};

} // namespace tessel::test
