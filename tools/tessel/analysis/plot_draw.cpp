/*
 * Small cairo helpers that the panels build on. They change the context without saving it: label,
 * gridLine and marker leave their own colour set, while text and line draw in whatever colour is
 * current, so callers set the colour again before them.
 */
#include "plot_draw.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessel::cli::draw {

std::string hzLabel(double hz) { return hz >= 1000 ? number(hz / 1000, "%gk") : number(hz, "%g"); }

void text(cairo_t* cr, double x, double y, const std::string& t, double size, double align) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  cairo_move_to(cr, x - align * e.x_advance, y);
  cairo_show_text(cr, t.c_str());
}

void colour(cairo_t* cr, double r, double g, double b) { cairo_set_source_rgb(cr, r, g, b); }

void label(cairo_t* cr, double x, double y, const std::string& t, double size, double align,
           double r, double g, double b) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  double left = x - align * e.x_advance;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  // The ground reaches 2 past the text on both sides and 3 below the baseline; the outlines kept
  // for placing labels repeat these margins.
  cairo_rectangle(cr, left - 2, y - size, e.x_advance + 4, size + 3);
  cairo_fill(cr);
  colour(cr, r, g, b);
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, t.c_str());
}

void frame(cairo_t* cr, const Box& b) {
  colour(cr, 1, 1, 1);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_fill(cr);
}

void border(cairo_t* cr, const Box& b) {
  colour(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  // Half a pixel in, so that the stroke of width 1 covers whole pixels when the box has whole
  // coordinates.
  cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1);
  cairo_stroke(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

void gridLine(cairo_t* cr, double x0, double y0, double x1, double y1, double grey) {
  colour(cr, grey, grey, grey);
  cairo_set_line_width(cr, 1);
  line(cr, x0, y0, x1, y1);
}

void marker(cairo_t* cr, double x0, double y0, double x1, double y1, double r, double g, double b) {
  const double dash[] = {5, 3};
  colour(cr, r, g, b);
  cairo_set_line_width(cr, 1.2);
  cairo_set_dash(cr, dash, 2, 0);
  line(cr, x0, y0, x1, y1);
  // The dash stays in the context, so later strokes would be dashed without this reset.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The span must be above zero for the logarithm. A span of 24720 in 8 parts gives 3090, so the
// step is 5000.
double niceStep(double span, double parts) {
  double raw = span / parts, p = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

} // namespace tessel::cli::draw
