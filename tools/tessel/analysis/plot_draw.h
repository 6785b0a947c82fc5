// What the plot's panels share: text, lines and markers in cairo, the frequency axis, and the
// panels of spectrum and spectrogram.
#pragma once

#include "analysis.h"
#include "plot_layout.h"

#include "core/names.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel::cli::draw {

constexpr double pi = 3.14159265358979323846;

std::string hzLabel(double hz); // "500", "2k"
// align: 0 left, 0.5 centred, 1 right.
void text(cairo_t* cr, double x, double y, const std::string& t, double size = 10,
          double align = 0);
// Text on a pale ground, readable over a curve or a spectrogram.
void label(cairo_t* cr, double x, double y, const std::string& t, double size, double align,
           double r, double g, double b);
void colour(cairo_t* cr, double r, double g, double b);
void frame(cairo_t* cr, const Box& b);  // the white ground of a panel
void border(cairo_t* cr, const Box& b); // its edge, drawn last
void line(cairo_t* cr, double x0, double y0, double x1, double y1);
void gridLine(cairo_t* cr, double x0, double y0, double x1, double y1, double grey = 0.88);
void marker(cairo_t* cr, double x0, double y0, double x1, double y1, double r, double g, double b);
// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` pieces.
double niceStep(double span, double parts);

// Frequency from lo to hi Hz, log or linear, as a fraction 0 to 1 of the axis.
struct FreqAxis {
  double lo, hi;
  bool log;
  double frac(double hz) const {
    if (!log) return hz / hi;
    return (std::log10(std::max(hz, lo)) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
  }
  double hzAt(double f) const { return log ? lo * std::pow(hi / lo, f) : f * hi; }
  // (Hz, labelled): 1, 2 and 5 of each decade labelled, the rest of it as lighter lines.
  std::vector<std::pair<double, bool>> ticks() const {
    std::vector<std::pair<double, bool>> t;
    if (!log) {
      double step = niceStep(hi, 8);
      for (double hz = step; hz < hi; hz += step)
        t.push_back({hz, true});
      return t;
    }
    for (double d = std::pow(10, std::floor(std::log10(lo))); d < hi; d *= 10)
      for (int m = 1; m <= 9; ++m)
        if (m * d >= lo && m * d < hi) t.push_back({m * d, m == 1 || m == 2 || m == 5});
    return t;
  }
};

struct Rgb {
  double r, g, b;
};
// The colours of the spectrum's layers (segments, or tones): a dark one for lines and marks, a
// light one for the spectrum's own curve.
Rgb darkColour(std::size_t layer);
Rgb lightColour(std::size_t layer);
void colour(cairo_t* cr, const Rgb& c);

// The frequency axis for a channel, log from below its tone (or linear), a little past Nyquist.
FreqAxis axisFor(const ChannelAnalysis& a, double rate, bool linear);
// The level at each of `steps` steps along the axis.
std::vector<double> levelsAlong(const Spectrum& s, const FreqAxis& axis, int steps);
void levelAxis(cairo_t* cr, const Box& b, double floor);
// Along the bottom, or up the side (`vertical`) where frequency runs up.
void frequencyTicks(cairo_t* cr, const Box& b, const FreqAxis& axis, bool vertical);
// The module's limit (saying whether partials pass it) and Nyquist; the outlines of their labels.
std::vector<std::vector<Point>> frequencyMarkers(cairo_t* cr, const Box& b, const FreqAxis& axis,
                                                 double rate, std::optional<double> limit,
                                                 std::optional<double> partialsTo, bool vertical);

// One spectrum of the panel: a channel's, or a segment's, with its legend.
struct Layer {
  const ChannelAnalysis* a;
  std::string legend; // empty: none
};

void spectrumPanel(cairo_t* cr, const Box& b, const std::vector<Layer>& layers, double rate,
                   std::optional<double> limit, std::optional<double> partialsTo, bool linear);
void spectrogramPanel(cairo_t* cr, const Box& b, const std::vector<float>& x,
                      const ChannelAnalysis& a, double rate, std::optional<double> limit,
                      bool linear);
// The first cycles of a channel (of each segment, side by side), drawn as they sound.
void waveformPanel(cairo_t* cr, const Box& b, const std::vector<float>& x, const ChannelAnalysis& a,
                   double rate);
// A control signal over its whole length, its levels marked.
void stepsPanel(cairo_t* cr, const Box& b, const std::vector<float>& x, const ChannelAnalysis& a,
                double rate);

} // namespace tessel::cli::draw
