/*
 * Chooses a panel's frequency axis, resamples spectra onto it and draws the scales and marker
 * lines that go with them. A panel takes one FreqAxis from axisFor and hands that same axis to
 * levelsAlong, frequencyTicks and frequencyMarkers, which is what keeps levels, ticks and markers
 * lined up. The spectrum panel draws its ticks before the curves, the spectrogram after its image.
 * The marker labels come back as outlines, which the spectrum panel adds to the lines its alias
 * label keeps off.
 */
#include "analysis_report.h"
#include "plot_draw.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

// Same hue order as lightColour, so a layer's harmonics match its curve; the fifth layer starts
// again at the first colour.
Rgb darkColour(std::size_t layer) {
  static const Rgb c[] = {{0.7, 0.1, 0.05}, {0.1, 0.25, 0.7}, {0.1, 0.5, 0.15}, {0.5, 0.15, 0.6}};
  return c[layer % 4];
}

Rgb lightColour(std::size_t layer) {
  static const Rgb c[] = {{0.85, 0.55, 0.5}, {0.55, 0.65, 0.9}, {0.6, 0.8, 0.6}, {0.8, 0.65, 0.85}};
  return c[layer % 4];
}

void colour(cairo_t* cr, const Rgb& c) { colour(cr, c.r, c.g, c.b); }

FreqAxis axisFor(const ChannelAnalysis& a, double rate, bool linear) {
  double nyquist = rate / 2;
  // A little room past Nyquist, so that its marker shows.
  if (linear) return {0, nyquist * 1.03, false};
  std::optional<Component> tone = a.fundamental ? a.fundamental : a.strongest;
  double lo = tone && tone->hz < 20 && !a.pitchChanges ? 1 : 10;
  // Down to a whole decade, and not from far below one bin: with bins of 187.5 Hz the axis starts
  // at 100, with bins of 3 Hz at 10.
  lo = std::pow(10, std::floor(std::log10(std::max(lo, a.spectrum.binHz))));
  // At low rates the cap keeps at least a decade on the axis: a rate of 48 Hz gives 2.4 to 26.88
  // Hz.
  return {std::min(lo, nyquist / 10), nyquist * 1.12, true};
}

// The level at each step of the axis: the highest bin within it, or between two bins where the
// step is narrower than a bin, so that the curve is one line however dense the bins.
std::vector<double> levelsAlong(const Spectrum& s, const FreqAxis& axis, int steps) {
  // Steps past the last bin keep this level, which the spectrogram's colours clamp to black.
  std::vector<double> out(static_cast<std::size_t>(steps), DB_LO - 100);
  if (s.db.empty()) return out;
  double last = static_cast<double>(s.db.size() - 1);
  for (int i = 0; i < steps; ++i) {
    // The step's edges counted in bins, as fractions.
    double k0 = axis.hzAt(static_cast<double>(i) / steps) / s.binHz;
    double k1 = axis.hzAt(static_cast<double>(i + 1) / steps) / s.binHz;
    // Frequency rises with i, so the later steps lie past the last bin too.
    if (k0 > last) break;
    k1 = std::min(k1, last);
    double best = -1e9;
    for (auto k = static_cast<std::size_t>(std::ceil(k0)); static_cast<double>(k) <= k1; ++k)
      best = std::max(best, static_cast<double>(s.db[k]));
    // No whole bin fell within the step. From 10.1 to 10.4 bins, the middle 10.25 gives three
    // quarters of bin 10 and one quarter of bin 11.
    if (best < -1e8) {
      double k = std::min((k0 + k1) / 2, last);
      auto j = static_cast<std::size_t>(k);
      double t = k - static_cast<double>(j);
      best = j + 1 < s.db.size() ? (1 - t) * s.db[j] + t * s.db[j + 1] : s.db[j];
    }
    out[static_cast<std::size_t>(i)] = best;
  }
  return out;
}

void levelAxis(cairo_t* cr, const Box& b, double floor) {
  // Must agree with the scale the curve is drawn by. With a floor of -140 and a height of 150, 0
  // dB lies 10 below the top edge.
  auto py = [&](double db) { return b.y + b.h * (DB_HI - db) / (DB_HI - floor); };
  for (double db = 0; db >= floor; db -= 20) {
    gridLine(cr, b.x, py(db), b.x + b.w, py(db));
    colour(cr, 0, 0, 0);
    text(cr, b.x - 4, py(db) + 4, number(db, "%g"), 10, 1);
  }
  text(cr, b.x - 4, b.y - 5, "dBFS", 10, 1);
}

void frequencyTicks(cairo_t* cr, const Box& b, const FreqAxis& axis, bool vertical) {
  for (const auto& [hz, labelled] : axis.ticks()) {
    double f = axis.frac(hz);
    // Labels only: this runs after the spectrogram's image is painted, and grid lines would cover
    // it.
    if (vertical) {
      double y = b.y + b.h * (1 - f);
      if (labelled) {
        colour(cr, 0, 0, 0);
        text(cr, b.x - 4, y + 4, hzLabel(hz), 10, 1);
      }
      continue;
    }
    double x = b.x + b.w * f;
    gridLine(cr, x, b.y, x, b.y + b.h, labelled ? 0.85 : 0.94);
    if (labelled) {
      colour(cr, 0, 0, 0);
      text(cr, x, b.y + b.h + 13, hzLabel(hz), 10, 0.5);
    }
  }
  colour(cr, 0, 0, 0);
  if (vertical)
    text(cr, b.x - 4, b.y - 5, "Hz", 10, 1);
  else
    text(cr, b.x + b.w, b.y + b.h + 26, "frequency, Hz", 10, 1);
}

std::vector<std::vector<Point>> frequencyMarkers(cairo_t* cr, const Box& b, const FreqAxis& axis,
                                                 double rate, std::optional<double> limit,
                                                 std::optional<double> partialsTo, bool vertical) {
  struct M {
    double hz;
    std::string label;
    Rgb c;
  };
  std::vector<M> marks;
  auto named = [](double hz) {
    return hz >= 1000 ? number(hz / 1000, "%.3g kHz") : number(hz, "%.3g Hz");
  };
  if (limit) marks.push_back({*limit, limitLabel(*limit, partialsTo), {0.9, 0.45, 0.0}});
  marks.push_back({rate / 2, "Nyquist " + named(rate / 2), {0.35, 0.35, 0.35}});
  std::vector<std::vector<Point>> outlines;
  double along = b.x + 4;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const M& m = marks[i];
    double f = axis.frac(m.hz);
    // Extents depend on the current font size, so it must be the size that label() draws with
    // below.
    cairo_set_font_size(cr, 9);
    cairo_text_extents_t e;
    cairo_text_extents(cr, m.label.c_str(), &e);
    double left, baseline;
    if (vertical) {
      double y = b.y + b.h * (1 - f);
      marker(cr, b.x, y, b.x + b.w, y, m.c.r, m.c.g, m.c.b);
      // Side by side below their lines, which lie close together.
      left = along;
      baseline = y + 12;
      along += e.x_advance + 12;
    } else {
      double x = b.x + b.w * f;
      marker(cr, x, b.y, x, b.y + b.h, m.c.r, m.c.g, m.c.b);
      // Low down, where a spectrum seldom is.
      left = x - 3 - e.x_advance;
      // Stacked upwards so that neighbouring labels do not overlap: with two marks the limit sits
      // 19 above the bottom edge and Nyquist 6.
      baseline = b.y + b.h - 6 - 13 * static_cast<double>(marks.size() - 1 - i);
    }
    label(cr, left, baseline, m.label, 9, 0, m.c.r, m.c.g, m.c.b);
    // The same box that label() fills behind the text, closed by repeating its first corner.
    double l = left - 2, r = left + e.x_advance + 2, t = baseline - 9, bt = baseline + 3;
    outlines.push_back({{l, t}, {r, t}, {r, bt}, {l, bt}, {l, t}});
  }
  return outlines;
}

} // namespace tessel::cli::draw
