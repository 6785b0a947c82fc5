// Seeded scenarios of an audio-side deliverable (modules/<name>/same_bits.json) and the hash of
// what it does with them; docs/same-bits.md has the rules, which tests/wasm/same-bits.mjs keeps
// too.
#pragma once

#include "description.h"
#include "tessel_host.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace tessel::test {

// The inputs' generator: 32-bit integer and single-precision float operations only.
class SameBitsRng {
public:
  explicit SameBitsRng(std::uint32_t seed) : s_(seed) {}
  std::uint32_t next();
  float unit();
  float uniform(float lo, float hi);
  std::int32_t integer(std::int32_t lo, std::int32_t hi);

private:
  std::uint32_t s_;
};

struct SameBitsResult {
  std::uint32_t hash = 0;
  bool asleep = false; // at the end
  int blocksRun = 0;
};

// Runs one scenario of `file` (the whole JSON document) on the loaded deliverable.
SameBitsResult runScenario(const host::Library& lib, const host::Description& description,
                           const nlohmann::json& file, const nlohmann::json& scenario);

std::string hashText(std::uint32_t hash);

} // namespace tessel::test
