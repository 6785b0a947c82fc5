// Where a sound changes at once and stays changed: the spectrum of the frame before each point
// against the frame after it, in bands a twelfth of an octave wide, each band's power taken to
// the quarter (the square root of its amplitude), so that a crossfade's slow turn of one tone
// into another scores low and a new waveform, a new pitch or a new set of sidebands high.
#include "analysis.h"

#include "spectrum_detail.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace tessel::cli {

namespace {

using namespace detail;

constexpr double CHANGE_FRAME_SECONDS = 0.085;
// Bands from here up (and clear of the main lobe of the frame's window around DC, so that a slow
// wave's leakage is no sound), a twelfth of an octave each but at least BAND_BINS bins wide.
constexpr double LOWEST_BAND_HZ = 40;
constexpr std::size_t LOWEST_BAND_BIN = 6;
constexpr double BAND_RATIO = 1.0594630943592953; // 2^(1/12)
constexpr std::size_t BAND_BINS = 2;
// Bands this far below the frame's whole power count as empty: leakage, not sound.
constexpr double BAND_FLOOR_DB = 60;
// One minus the cosine of the two frames' band vectors: above this the sound changes.
constexpr double CHANGE_LIMIT = 0.06;

// The first bin of each band, and one past the last band.
std::vector<std::size_t> bandEdges(std::size_t bins, double binHz) {
  std::vector<std::size_t> edges;
  auto first = static_cast<std::size_t>(std::ceil(LOWEST_BAND_HZ / binHz));
  for (std::size_t k = std::max(first, LOWEST_BAND_BIN); k < bins;) {
    edges.push_back(k);
    double next = std::ceil(static_cast<double>(k) * BAND_RATIO);
    k = std::max(k + BAND_BINS, static_cast<std::size_t>(next));
  }
  edges.push_back(bins);
  return edges;
}

class BandFrames {
public:
  BandFrames(std::size_t n, double rate)
      : n_(n), in_(fftw_alloc_real(n)), out_(fftw_alloc_complex(n / 2 + 1)),
        plan_(fftw_plan_dft_r2c_1d(static_cast<int>(n), in_, out_, FFTW_ESTIMATE)),
        edges_(bandEdges(n / 2 + 1, rate / static_cast<double>(n))), window_(n) {
    // Four-term Blackman-Harris: sidelobes below -92 dB.
    for (std::size_t i = 0; i < n; ++i) {
      double t = 2 * PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
      window_[i] =
          0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    }
  }
  ~BandFrames() {
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  BandFrames(const BandFrames&) = delete;
  BandFrames& operator=(const BandFrames&) = delete;

  // The band vector of n samples from x, demeaned and windowed.
  std::vector<double> at(const float* x) {
    double mean = 0;
    for (std::size_t i = 0; i < n_; ++i)
      mean += std::isfinite(x[i]) ? x[i] : 0.0;
    mean /= static_cast<double>(n_);
    for (std::size_t i = 0; i < n_; ++i)
      in_[i] = ((std::isfinite(x[i]) ? x[i] : 0.0) - mean) * window_[i];
    fftw_execute(plan_);
    double total = 0;
    std::vector<double> power(n_ / 2 + 1);
    for (std::size_t k = 1; k < power.size(); ++k)
      total += power[k] = out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
    double floor = total * std::pow(10, -BAND_FLOOR_DB / 10);
    std::vector<double> bands(edges_.size() - 1);
    for (std::size_t b = 0; b + 1 < edges_.size(); ++b) {
      double p = 0;
      for (std::size_t k = edges_[b]; k < edges_[b + 1]; ++k)
        p += power[k];
      bands[b] = p > floor && p > 0 ? std::sqrt(std::sqrt(p)) : 0.0;
    }
    return bands;
  }

private:
  std::size_t n_;
  double* in_;
  fftw_complex* out_;
  fftw_plan plan_;
  std::vector<std::size_t> edges_;
  std::vector<double> window_;
};

// 0 for the same sound, up to 1 for sounds with nothing in common; silence is like silence.
double unlike(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  if (aa == 0 || bb == 0) return aa == bb ? 0.0 : 1.0;
  return 1 - ab / std::sqrt(aa * bb);
}

// Where the change at the most unlike point `best` is: halfway between the points, either side,
// where the curve falls to half that, and to the nearest hundredth of a second, which is all the
// frames tell. A sudden change makes a curve like a tent, centred on it.
std::size_t placed(const std::vector<double>& novelty, std::size_t best, std::size_t step,
                   std::size_t hop, double rate) {
  double half = novelty[best] / 2, left = static_cast<double>(best), right = left;
  std::size_t l = best, r = best;
  while (l > 0 && novelty[l - 1] > half)
    --l;
  if (l > 0) left = l - (novelty[l] - half) / (novelty[l] - novelty[l - 1]);
  while (r + 1 < novelty.size() && novelty[r + 1] > half)
    ++r;
  if (r + 1 < novelty.size()) right = r + (novelty[r] - half) / (novelty[r] - novelty[r + 1]);
  double seconds =
      ((left + right) / 2 + static_cast<double>(step)) * static_cast<double>(hop) / rate;
  return static_cast<std::size_t>(std::lround(std::round(seconds * 100) / 100 * rate));
}

} // namespace

namespace detail {

std::size_t changeFrame(double rate) {
  return smoothAtMost(static_cast<std::size_t>(std::lround(CHANGE_FRAME_SECONDS * rate)));
}

} // namespace detail

std::vector<std::size_t> findChanges(const std::vector<float>& x, double rate, bool& throughout) {
  throughout = false;
  std::size_t frame = changeFrame(rate), hop = std::max<std::size_t>(frame / 4, 1);
  std::size_t n = x.size();
  if (frame < 64 || n < 4 * frame) return {};
  BandFrames bands(frame, rate);
  // Frame j starts at j * hop; the point (j + step) * hop, where frame j ends, compares it with
  // the frame that starts there.
  std::vector<std::vector<double>> frames;
  for (std::size_t s = 0; s + frame <= n; s += hop)
    frames.push_back(bands.at(x.data() + s));
  std::size_t step = frame / hop;
  std::vector<double> novelty;
  for (std::size_t j = 0; j + step < frames.size(); ++j)
    novelty.push_back(unlike(frames[j], frames[j + step]));
  // Each run of points above the limit is one change, at its most unlike point; the stretches
  // between them are the steady segments.
  std::vector<std::size_t> changes;
  std::size_t changing = 0;
  for (std::size_t j = 0; j < novelty.size();) {
    if (novelty[j] <= CHANGE_LIMIT) {
      ++j;
      continue;
    }
    std::size_t best = j;
    for (; j < novelty.size() && novelty[j] > CHANGE_LIMIT; ++j) {
      ++changing;
      if (novelty[j] > novelty[best]) best = j;
    }
    changes.push_back(placed(novelty, best, step, hop, rate));
  }
  if (changes.empty()) return {};
  // Segments long enough to measure apart, covering most of the sound, and not too many.
  bool apart = changes.size() + 1 <= MAX_SEGMENTS &&
               static_cast<double>(changing * hop) < 0.5 * static_cast<double>(n);
  for (std::size_t i = 0; i <= changes.size() && apart; ++i) {
    std::size_t begin = i ? changes[i - 1] : 0, end = i < changes.size() ? changes[i] : n;
    apart = end - begin >= 2 * frame;
  }
  throughout = !apart;
  return changes;
}

} // namespace tessel::cli
