/*
 * Turns keys into frequencies in three steps: key to degree, degree to cents, cents to hertz from
 * the reference key. noteTable checks the scale first, because the helpers divide by its count.
 * Unmapped keys stay in the table at 0 Hz.
 */
#include "tuning_table.h"

#include "core/inputs.h"

#include <cmath>

namespace tessel::cli {

namespace {

// Rounds down, not toward zero: -1 over 12 gives -1, which leaves index 11, so keys below the
// middle continue the same pattern.
int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::optional<int> degreeOf(const KeyMap& m, int key) {
  int d = key - m.middle;
  if (m.size == 0) return d;
  int repeat = floorDiv(d, m.size), index = d - repeat * m.size;
  if (index >= static_cast<int>(m.keys.size()) || !m.keys[static_cast<std::size_t>(index)])
    return std::nullopt;
  return *m.keys[static_cast<std::size_t>(index)] + repeat * m.octaveDegree;
}

double centsOf(const Scale& s, int degree) {
  int period = floorDiv(degree, s.count), index = degree - period * s.count;
  // Degree 0 has no entry, hence the shift by one: with 12 equal steps to 1200, degree -1 is -1200
  // + 1100 = -100.
  double within = index == 0 ? 0.0 : s.cents[static_cast<std::size_t>(index - 1)];
  return period * s.cents.back() + within;
}

} // namespace

std::vector<Note> noteTable(const Scale& s, const KeyMap& m) {
  if (s.count < 1 || s.cents.size() != static_cast<std::size_t>(s.count))
    throw UserError("the scale has no intervals");
  std::optional<int> reference = degreeOf(m, m.reference);
  if (!reference)
    throw UserError("the map leaves its reference key " + std::to_string(m.reference) +
                    " unmapped, so no key has a frequency");
  double referenceCents = centsOf(s, *reference);
  std::vector<Note> out;
  for (int key = 0; key < 128; ++key) {
    Note n{key, degreeOf(m, key)};
    if (n.degree) {
      n.cents = centsOf(s, *n.degree) - referenceCents;
      n.hz = m.frequency * std::pow(2.0, n.cents / 1200.0);
    }
    out.push_back(n);
  }
  return out;
}

} // namespace tessel::cli
