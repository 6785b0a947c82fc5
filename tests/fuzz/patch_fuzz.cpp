// Fuzzes the patch reader: any text is read without fault, and either refused with a message or
// read into a patch that keeps every limit.
#include "audio/patch_file.h"
#include "core/inputs.h"
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace tessel::cli;
  using fuzz::check;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    PatchPlan p = readPatch(text);
    const RenderSettings& s = p.settings;
    check(s.rate >= MIN_RATE && s.rate <= MAX_RATE, "the rate is in range");
    check(s.block >= 1 && s.block <= MAX_BLOCK, "the block is in range");
    check(s.seconds >= MIN_SECONDS && s.seconds <= MAX_SECONDS, "the length is in range");
    check(!p.modules.empty(), "a patch has modules");
    for (const auto& c : p.changes)
      check(c.at >= 0 && c.at <= MAX_SECONDS, "a change is in range");
  } catch (const UserError& e) {
    check(e.what()[0] != '\0', "a refusal says why");
  }
  return 0;
}
