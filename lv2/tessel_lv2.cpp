// The bundle's one binary: every audio-side module in the bundle's modules/ folder is a plug-in
// of it, urn:tessel:<deliverable>, in the order of their file names. The TTL files say the same,
// written from the same modules at build time.
#include "lv2_module.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessel::lv2::Module;

constexpr const char* uriPrefix = "urn:tessel:";

// The descriptor's URI points into uri, and a short string keeps its characters inside the object
// itself, so an Offered must not move once its descriptor is filled in.
struct Offered {
  std::string uri;
  LV2_Descriptor descriptor;
};

// Asks the dynamic linker which file holds lv2_descriptor, an address inside this binary; the path
// is empty when it cannot tell.
fs::path bundleDir() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&lv2_descriptor), &info) || !info.dli_fname) return {};
  return fs::path(info.dli_fname).parent_path();
}

// Undoes the naming in offered(): urn:tessel:abc loads modules/abc.so. Module's constructor throws
// on failure, and no exception may cross the C interface, so a failure becomes a null handle.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const*) {
  try {
    std::string name = std::string(descriptor->URI).substr(std::string(uriPrefix).size());
    fs::path dir = bundle && *bundle ? fs::path(bundle) : bundleDir();
    return new Module(dir / "modules" / (name + ".so"), rate);
  } catch (...) {
    return nullptr;
  }
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
  static_cast<Module*>(h)->connect(port, static_cast<float*>(data));
}

// Module::activate() may build a new instance, which can throw; the exception stops here because
// the caller is C.
void activate(LV2_Handle h) {
  try {
    static_cast<Module*>(h)->activate();
  } catch (...) {
  }
}

void run(LV2_Handle h, uint32_t frames) { static_cast<Module*>(h)->run(frames); }

// Nothing to do: the next activate() starts the module afresh if it has run.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle h) { delete static_cast<Module*>(h); }

const void* extensionData(const char*) { return nullptr; }

// Read once, on the first call, from the bundle's modules folder.
const std::vector<std::unique_ptr<Offered>>& offered() {
  static std::vector<std::unique_ptr<Offered>> all;
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bundleDir() / "modules", ec)) {
      if (entry.path().extension() != ".so") continue;
      // A file whose description cannot be read is left out, and the others are still offered.
      try {
        tessel::host::Description d = tessel::host::parseDescription(
            tessel::host::readDescriptionBytes(entry.path().string()));
        // The same condition that Module's constructor checks before it loads a library.
        if (d.hasAudio && !d.hasGui) names.push_back(entry.path().stem().string());
      } catch (...) {
      }
    }
    // Directory iteration has no defined order; sorting keeps each plug-in's index the same from
    // load to load.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      auto o = std::make_unique<Offered>();
      o->uri = uriPrefix + n;
      o->descriptor = {o->uri.c_str(), instantiate, connectPort,  activate, run,
                       deactivate,     cleanup,     extensionData};
      all.push_back(std::move(o));
    }
  });
  return all;
}

} // namespace

// The host counts index up from 0 until it gets null.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  try {
    const auto& all = offered();
    return index < all.size() ? &all[index]->descriptor : nullptr;
  } catch (...) {
    return nullptr;
  }
}
