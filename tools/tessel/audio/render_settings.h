// How a render or a patch runs, and the limits both are held to.
#pragma once

#include <cstdint>

namespace tessel::cli {

constexpr double MIN_RATE = 1000, MAX_RATE = 768000;
constexpr int MAX_BLOCK = 4096;
constexpr double MIN_SECONDS = 0.001, MAX_SECONDS = 3600;

struct RenderSettings {
  double rate = 48000;
  int block = 64;
  double seconds = 2;
  std::uint64_t seed = 1;
};

} // namespace tessel::cli
