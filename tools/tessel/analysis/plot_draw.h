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

void spectrumPanel(cairo_t* cr, const Box& b, const ChannelAnalysis& a, double rate,
                   std::optional<double> limit, bool linear);
void spectrogramPanel(cairo_t* cr, const Box& b, const std::vector<float>& x,
                      const ChannelAnalysis& a, double rate, std::optional<double> limit,
                      bool linear);

} // namespace tessel::cli::draw
