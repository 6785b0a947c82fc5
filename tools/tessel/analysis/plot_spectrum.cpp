#include "analysis_report.h"
#include "plot_draw.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

namespace {

// Where the panel puts levels and frequencies.
struct Scale {
  Box b;
  FreqAxis axis;
  double floor;
  double x(double hz) const { return b.x + b.w * axis.frac(hz); }
  double y(double db) const {
    return b.y + b.h * (DB_HI - std::min(std::max(db, floor), DB_HI)) / (DB_HI - floor);
  }
};

// The spectrum's own curve, light.
void curve(cairo_t* cr, const Scale& s, const Spectrum& spectrum, const Rgb& c) {
  int steps = static_cast<int>(s.b.w);
  std::vector<double> levels = levelsAlong(spectrum, s.axis, steps);
  colour(cr, c);
  cairo_set_line_width(cr, 1);
  bool drawing = false;
  for (int i = 0; i < steps; ++i) {
    double v = levels[static_cast<std::size_t>(i)];
    if (v < s.floor - 50) continue;
    (drawing ? cairo_line_to : cairo_move_to)(cr, s.b.x + i + 0.5, s.y(v));
    drawing = true;
  }
  cairo_stroke(cr);
}

// The harmonics that sound (above the partials' floor) peak to peak, dark, with a dot at each
// where they stand apart; dashed for a second tone of a layer. The line joins harmonics at most
// two apart, so a square's missing even ones do not pull it down to the floor between its odd
// ones, and a component that only sits where a harmonic would be stands alone.
std::vector<std::vector<Point>> harmonicLine(cairo_t* cr, const Scale& s,
                                             const std::vector<Component>& h, const Rgb& c,
                                             bool dashed) {
  std::vector<std::vector<Point>> lines;
  colour(cr, c);
  cairo_set_line_width(cr, 1.6);
  const double dash[] = {6, 3};
  if (dashed) cairo_set_dash(cr, dash, 2, 0);
  std::size_t last = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (k > 0 && h[k].db < PARTIAL_FLOOR_DB) continue;
    if (lines.empty() || k - last > 2) lines.emplace_back();
    last = k;
    lines.back().push_back({s.x(h[k].hz), s.y(h[k].db)});
  }
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i)
      (i ? cairo_line_to : cairo_move_to)(cr, line[i].x, line[i].y);
    cairo_stroke(cr);
  }
  cairo_set_dash(cr, nullptr, 0, 0);
  double lastX = -1e9;
  for (const auto& line : lines)
    for (const auto& p : line) {
      if (p.x - lastX < 6) continue;
      lastX = p.x;
      cairo_new_path(cr);
      cairo_arc(cr, p.x, p.y, 2, 0, 2 * pi);
      cairo_fill(cr);
    }
  return lines;
}

// A label's box as a closed line, so that later labels keep off it.
std::vector<Point> outline(const Point& at, double width, double height) {
  double l = at.x - 2, r = at.x + width + 2, t = at.y - height, b = at.y + 3;
  return {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
}

// The alias circled and labelled beside it, clear of every line drawn.
void alias(cairo_t* cr, const Scale& s, const ChannelAnalysis& a, const Rgb& c,
           std::vector<std::vector<Point>>& lines) {
  double reference = a.fundamental ? a.fundamental->db : -1e9;
  for (const auto& t : a.tones)
    reference = std::max(reference, t.lowest.db);
  if (!a.alias || reference <= -1e9) return;
  Point at{s.x(a.alias->hz), s.y(a.alias->db + reference)};
  colour(cr, c);
  cairo_set_line_width(cr, 1.5);
  cairo_new_path(cr);
  cairo_arc(cr, at.x, at.y, 4, 0, 2 * pi);
  cairo_stroke(cr);
  std::string t =
      std::string(a.tones.empty() ? "alias " : "other ") + number(a.alias->db, "%.1f dB");
  cairo_set_font_size(cr, 9);
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  Point place = aliasLabelAt(s.b, at, e.x_advance, 9, lines);
  label(cr, place.x, place.y, t, 9, 0, c.r, c.g, c.b);
  lines.push_back(outline(place, e.x_advance, 9));
}

// The layers' legends, bottom left, each in its colour: low frequencies at low levels, where a
// tone's spectrum seldom is. Their outlines join `lines`.
void legend(cairo_t* cr, const Box& b, const std::vector<std::string>& entries,
            const std::vector<Rgb>& colours, std::vector<std::vector<Point>>& lines) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Point at{b.x + 6, b.y + b.h - 6 - 13 * static_cast<double>(entries.size() - 1 - i)};
    label(cr, at.x, at.y, entries[i], 9, 0, colours[i].r, colours[i].g, colours[i].b);
    cairo_text_extents_t e;
    cairo_text_extents(cr, entries[i].c_str(), &e);
    lines.push_back(outline(at, e.x_advance, 9));
  }
}

} // namespace

void spectrumPanel(cairo_t* cr, const Box& b, const std::vector<Layer>& layers, double rate,
                   std::optional<double> limit, std::optional<double> partialsTo, bool linear) {
  const ChannelAnalysis& first = *layers.front().a;
  double floor = DB_LO;
  for (const auto& l : layers)
    floor = std::min(floor, levelFloor(*l.a));
  Scale s{b, axisFor(first, rate, linear), floor};
  frame(cr, b);
  frequencyTicks(cr, b, s.axis, false);
  levelAxis(cr, b, floor);
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  // One colour a layer; a single layer of several tones, one colour a tone.
  bool byTone = layers.size() == 1 && first.tones.size() > 1;
  for (std::size_t i = 0; i < layers.size(); ++i)
    curve(cr, s, layers[i].a->spectrum, lightColour(i));
  std::vector<std::vector<Point>> lines;
  std::vector<std::string> entries;
  std::vector<Rgb> colours;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const ChannelAnalysis& a = *layers[i].a;
    for (auto& l : harmonicLine(cr, s, a.harmonics, darkColour(i), false))
      lines.push_back(std::move(l));
    for (std::size_t t = 0; t < a.tones.size(); ++t) {
      Rgb c = darkColour(byTone ? t : i);
      for (auto& l : harmonicLine(cr, s, a.tones[t].harmonics, c, !byTone && t > 0))
        lines.push_back(std::move(l));
      if (byTone) {
        entries.push_back(number(a.tones[t].lowest.hz, "%.3f Hz") + " and its harmonics");
        colours.push_back(c);
      }
    }
    if (!layers[i].legend.empty()) {
      entries.push_back(layers[i].legend);
      colours.push_back(darkColour(i));
    }
  }
  for (auto& o : frequencyMarkers(cr, b, s.axis, rate, limit, partialsTo, false))
    lines.push_back(std::move(o));
  legend(cr, b, entries, colours, lines);
  // A single layer's alias in green, apart from its red harmonics.
  for (std::size_t i = 0; i < layers.size(); ++i)
    alias(cr, s, *layers[i].a, layers.size() == 1 ? Rgb{0.1, 0.5, 0.1} : darkColour(i), lines);
  cairo_restore(cr);
  border(cr, b);
  colour(cr, 0, 0, 0);
  if (first.silent && layers.size() == 1)
    text(cr, b.x + b.w / 2, b.y + b.h / 2, "silent: every sample is 0", 12, 0.5);
  bool joined = !first.harmonics.empty() || !first.tones.empty();
  std::string what = layers.size() > 1 ? "each segment's harmonics (joined) over its spectrum"
                     : joined          ? "harmonics (joined) over the spectrum"
                                       : "spectrum";
  text(cr, b.x + b.w / 2, b.y - 6,
       what + ", dB to a full-scale sine, " + (linear ? "linear" : "log") + " frequency", 11, 0.5);
}

} // namespace tessel::cli::draw
