// The band-limited tables that every audio_osc4 instance reads: built once, while the library
// loads, and never written again.
#pragma once

namespace osc4 {

inline constexpr int SINE_POINTS = 512; // points per cycle, of the sine and of every row
inline constexpr int ROW = 258;         // 257 points of half a cycle and one past them
inline constexpr int ODD_ROWS = 128;    // triangle, square: odd harmonics 1 to 255
inline constexpr int ALL_ROWS = 256;    // tri-saw, sawtooth: harmonics 1 to 256

// Row r of a family holds its waveform with its lowest r + 1 partials.
struct Tables {
  float sine[SINE_POINTS];
  float triangle[ODD_ROWS][ROW];
  float triSaw[ALL_ROWS][ROW];
  float saw[ALL_ROWS][ROW];
  float square[ODD_ROWS][ROW];
};

// The library's one set, shared by all its instances.
const Tables& sharedTables();

} // namespace osc4
