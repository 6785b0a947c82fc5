#include "osc4_tables.h"

#include "osc_math.h"

#include <memory>

namespace osc4 {

namespace {

using namespace tessel::osc;

const double SINE_STEP = 0.01227184630308513; // 2 pi / 512
// sin(2 pi / 8) as the tri-saw's second partial has always been built with: three ulps short of
// the sine's.
const double SIN_QUARTER_PI = 0.7071067811865472;

// One family: row r adds harmonic(r) with coefficient(h) rounded to a float, each entry one
// double multiply-add rounded to a float; row 0 is the first partial alone, a product (so an
// entry of -0 stays -0).
template <int Rows, class Harmonic, class Coefficient>
void buildFamily(float (&rows)[Rows][ROW], const float* sine, Harmonic harmonic,
                 Coefficient coefficient) {
  const double first = static_cast<float>(coefficient(harmonic(0)));
  for (int j = 0; j < ROW; ++j)
    rows[0][j] = static_cast<float>(first * static_cast<double>(sine[j]));
  for (int r = 1; r < Rows; ++r) {
    const int h = harmonic(r);
    const double c = static_cast<float>(coefficient(h));
    int j = 0;
#if defined(TESSEL_OSC_PAIRS)
    for (; j + 2 <= ROW; j += 2) {
      const Pair s = {sine[(j * h) % SINE_POINTS], sine[((j + 1) * h) % SINE_POINTS]};
      storeFloats(&rows[r][j], loadFloats(&rows[r - 1][j]) + c * s);
    }
#endif
    for (; j < ROW; ++j)
      rows[r][j] = static_cast<float>(static_cast<double>(rows[r - 1][j]) +
                                      c * static_cast<double>(sine[(j * h) % SINE_POINTS]));
  }
}

double alternating(int n) { return n % 2 == 0 ? 1.0 : -1.0; } // (-1)^n

std::unique_ptr<Tables> build() {
  auto t = std::make_unique<Tables>();
  for (int i = 0; i < SINE_POINTS; ++i)
    t->sine[i] = static_cast<float>(0.5 * sine(SINE_STEP * i));

  const auto odd = [](int r) { return 2 * r + 1; };
  const auto every = [](int r) { return r + 1; };
  buildFamily(t->triangle, t->sine, odd, [](int h) {
    return alternating((h - 1) / 2) * EIGHT_OVER_PI_SQUARED / double(h * h);
  });
  buildFamily(t->triSaw, t->sine, every, [](int h) {
    const double s = h == 2 ? SIN_QUARTER_PI : sine(h * PI / 8.0);
    return -TWO_OVER_PI_SQUARED * alternating(h) * (8.0 / 7.0) * 8.0 * s / double(h * h);
  });
  buildFamily(t->saw, t->sine, every, [](int h) { return -TWO_OVER_PI / double(h); });
  buildFamily(t->square, t->sine, odd, [](int h) { return FOUR_OVER_PI / double(h); });
  return t;
}

// Built by the library's static initialisers, on the thread that loads it and before any
// instance exists: no instance builds or waits for them, and nothing guards them afterwards.
// On the heap rather than in static storage, which a WebAssembly build's first memory must hold.
const std::unique_ptr<const Tables> shared = build();

} // namespace

const Tables& sharedTables() { return *shared; }

} // namespace osc4
