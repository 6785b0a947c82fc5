// The analysis' building blocks, shared by its files: the window, the transform, the peaks of a
// spectrum and the least-squares sine fit that places a component between the bins.
#pragma once

#include "analysis.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tessel::cli::detail {

constexpr double PI = 3.14159265358979323846;
// A component's own lobe ends this many bins from its centre.
constexpr int LOBE = ALIAS_RESOLUTION_BINS;
// A tone weaker than this (dBFS) is taken for none.
constexpr double TONE_FLOOR_DB = -140;

// The largest length at most n made of the factors 2, 3 and 5, which FFTW transforms fastest.
std::size_t smoothAtMost(std::size_t n);

// The samples demeaned and windowed, as the transform and the fit see them.
struct Windowed {
  std::vector<double> y, w;
  double sum = 0; // of the window
};
Windowed windowed(const float* x, std::size_t n);
Spectrum transform(const Windowed& s, double rate);

// Every component above `floorDb`, each the highest bin of its neighbourhood.
std::vector<Component> peaks(const Spectrum& s, double floorDb);
// The peak at bin k, placed between the bins.
Component interpolated(const Spectrum& s, std::size_t k);
// The frequency within `span` of `hz` whose sine fit takes the most energy, and its level.
Component refine(const Windowed& s, double rate, double hz, double span);

// The strongest component of n samples from x, refined; none when there is no tone. `keep` and
// `all` receive the spectrum and every component above ALIAS_FLOOR_DB.
std::optional<Component> strongestOf(const float* x, std::size_t n, double rate,
                                     Spectrum* keep = nullptr,
                                     std::vector<Component>* all = nullptr);

// The frames in which findChanges compares the sound before and after: a change found is placed
// to within a quarter of one, so half of one on either side of it is left out of the segments'
// tones.
std::size_t changeFrame(double rate);
inline std::size_t changeMargin(double rate) { return changeFrame(rate) / 2; }

} // namespace tessel::cli::detail
