#include "spectrum_detail.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace tessel::cli::detail {

namespace {

// Seven-term minimum Blackman-Harris window (sidelobes below -180 dB).
const double windowTerms[] = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                              0.06592544638803, 0.01081174209837, 0.00077658482522,
                              0.00001388721735};

double windowAt(std::size_t i, std::size_t n) {
  double t = 2 * PI * static_cast<double>(i) / static_cast<double>(n), w = 0;
  for (int k = 0; k < 7; ++k)
    w += (k % 2 ? -1 : 1) * windowTerms[k] * std::cos(k * t);
  return w;
}

// The least-squares fit of a sine at `hz` under the window: the energy it takes out and its
// amplitude. The fit holds the tone's mirror image at -hz, which the plain transform does not,
// so it stays exact down to a few cycles per segment.
struct Fit {
  double energy = 0, amplitude = 0;
};

Fit fitAt(const Windowed& s, double rate, double hz) {
  double step = 2 * PI * hz / rate;
  double cr = std::cos(step), ci = std::sin(step), c = 1, si = 0;
  double cx = 0, sx = 0, cc = 0, ss = 0, cs = 0;
  for (std::size_t i = 0; i < s.y.size(); ++i) {
    if (i % 4096 == 0) { // fresh from the library, so that rounding does not pile up
      c = std::cos(step * static_cast<double>(i));
      si = std::sin(step * static_cast<double>(i));
    }
    double w = s.w[i], wy = w * s.y[i];
    cx += wy * c;
    sx += wy * si;
    cc += w * c * c;
    ss += w * si * si;
    cs += w * c * si;
    double nc = c * cr - si * ci;
    si = si * cr + c * ci;
    c = nc;
  }
  double det = cc * ss - cs * cs;
  if (!(det > 0)) return {};
  double a = (cx * ss - sx * cs) / det, b = (sx * cc - cx * cs) / det;
  return {a * cx + b * sx, std::hypot(a, b)};
}

} // namespace

std::size_t smoothAtMost(std::size_t n) {
  for (std::size_t m = n; m > 1; --m) {
    std::size_t r = m;
    for (std::size_t f : {2, 3, 5})
      while (r % f == 0)
        r /= f;
    if (r == 1) return m;
  }
  return 1;
}

Windowed windowed(const float* x, std::size_t n) {
  Windowed s;
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(x[i])) mean += x[i];
  mean /= static_cast<double>(n);
  s.y.resize(n);
  s.w.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.w[i] = windowAt(i, n);
    s.sum += s.w[i];
    s.y[i] = std::isfinite(x[i]) ? x[i] - mean : 0.0;
  }
  return s;
}

Spectrum transform(const Windowed& s, double rate) {
  std::size_t n = s.y.size();
  Spectrum out;
  out.size = n;
  out.binHz = rate / static_cast<double>(n);
  double* in = fftw_alloc_real(n);
  fftw_complex* bins = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, bins, FFTW_ESTIMATE);
  for (std::size_t i = 0; i < n; ++i)
    in[i] = s.y[i] * s.w[i];
  fftw_execute(plan);
  out.db.resize(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double mag = std::hypot(bins[k][0], bins[k][1]) * 2 / s.sum;
    out.db[k] = static_cast<float>(20 * std::log10(std::max(mag, 1e-15)));
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(bins);
  return out;
}

Component interpolated(const Spectrum& s, std::size_t k) {
  if (k == 0 || k + 1 >= s.db.size()) return {s.hzOf(static_cast<double>(k)), s.db[k]};
  double a = s.db[k - 1], b = s.db[k], c = s.db[k + 1];
  // Within half a bin: a bin that is not the highest of its neighbours (a harmonic's place
  // where nothing is) has no peak beyond it to reach for.
  double d = a - 2 * b + c, p = d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
  return {s.hzOf(static_cast<double>(k) + p), b - 0.25 * (a - c) * p};
}

// A bin that is the highest of its neighbourhood (the first of equals), so that the skirts of a
// strong component do not count as components of their own.
std::vector<Component> peaks(const Spectrum& s, double floorDb) {
  std::vector<Component> out;
  std::size_t n = s.db.size();
  for (std::size_t k = 1; k + 1 < n; ++k) {
    float v = s.db[k];
    if (v <= floorDb || v < s.db[k - 1] || v < s.db[k + 1]) continue;
    std::size_t lo = k > LOBE ? k - LOBE : 0, hi = std::min(n - 1, k + LOBE);
    bool highest = true;
    for (std::size_t j = lo; j <= hi && highest; ++j)
      highest = j == k || s.db[j] < v || (s.db[j] == v && j > k);
    if (highest) out.push_back(interpolated(s, k));
  }
  return out;
}

// Golden-section search.
Component refine(const Windowed& s, double rate, double hz, double span) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double lo = std::max(hz - span, 1e-9), hi = std::min(hz + span, rate / 2);
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = fitAt(s, rate, a).energy, fb = fitAt(s, rate, b).energy;
  for (int i = 0; i < 48 && hi - lo > 1e-9; ++i) {
    if (fa < fb) {
      lo = a;
      a = b;
      fa = fb;
      b = lo + g * (hi - lo);
      fb = fitAt(s, rate, b).energy;
    } else {
      hi = b;
      b = a;
      fb = fa;
      a = hi - g * (hi - lo);
      fa = fitAt(s, rate, a).energy;
    }
  }
  double f = (lo + hi) / 2;
  return {f, dbOf(fitAt(s, rate, f).amplitude)};
}

std::optional<Component> strongestOf(const float* x, std::size_t n, double rate, Spectrum* keep,
                                     std::vector<Component>* all) {
  Windowed w = windowed(x, n);
  Spectrum s = transform(w, rate);
  std::vector<Component> found = peaks(s, ALIAS_FLOOR_DB);
  std::optional<Component> best;
  for (const auto& p : found)
    if (p.db > TONE_FLOOR_DB && (!best || p.db > best->db)) best = p;
  if (best) best = refine(w, rate, best->hz, s.binHz);
  if (keep) *keep = std::move(s);
  if (all) *all = std::move(found);
  return best;
}

} // namespace tessel::cli::detail
