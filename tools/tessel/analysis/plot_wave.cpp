/*
 * Draws one channel on a cairo context, either as a waveform or as the levels and holds of a
 * control signal. waveformPanel splits its box into a sub-panel for each segment, or a single one
 * for the whole channel, and computes the curves before it draws any, because they share one
 * vertical scale. drawPart then draws each sub-panel that has a span. stepsPanel works straight
 * from the samples, one pixel column at a time. Both get their time axis from timeAxis.
 */
#include "analysis_report.h"
#include "plot_draw.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

namespace {

// Samples this many pixels apart or more are marked where they lie on the curve.
constexpr double DOT_SPACING = 4;
// A control signal's levels are marked one by one up to this many.
constexpr std::size_t MARKED_LEVELS = 12;

// One sub-panel: a span of the channel and the curve drawn through it.
struct Part {
  const ChannelAnalysis* a;
  WaveView view;
  std::vector<Point> curve;
};

// The largest distance from zero on either side, so a trough counts like a crest. An empty curve
// gives 0, and a NaN point is passed over because std::max keeps its first argument when the
// comparison fails.
double highest(const std::vector<Point>& curve) {
  double top = 0;
  for (const auto& p : curve)
    top = std::max(top, std::fabs(p.y));
  return top;
}

// `unit` turns seconds into the unit of the axis: 0.02 s with a unit of 1000 is a span of 20. The
// span must be above zero, since tick positions are divided by it.
void timeAxis(cairo_t* cr, const Box& b, double seconds, double unit, const char* name) {
  double span = seconds * unit, step = niceStep(span, 6);
  // Repeated adding gathers rounding error; the small allowance keeps a last tick that lands just
  // past the span.
  for (double t = 0; t <= span * 1.0001; t += step) {
    double xx = b.x + b.w * t / span;
    gridLine(cr, xx, b.y, xx, b.y + b.h, 0.92);
    colour(cr, 0, 0, 0);
    text(cr, xx, b.y + b.h + 13, number(t, "%g"), 10, 0.5);
  }
  text(cr, b.x + b.w, b.y + b.h + 26, name, 10, 1);
}

void drawPart(cairo_t* cr, const Box& b, const std::vector<float>& x, const Part& p, double top,
              double rate, bool levels) {
  const double pad = 6;
  const WaveView& v = p.view;
  frame(cr, b);
  auto px = [&](double i) { return b.x + b.w * i / v.span; };
  // Zero lies at mid-height and the extremes `pad` pixels inside the box. With a height of 212 and
  // top 0.5, the levels 0.5, 0 and -0.5 fall 6, 106 and 206 pixels below the upper edge.
  auto py = [&](double s) { return b.y + pad + (b.h / 2 - pad) * (1 - s / top); };
  for (double s : {top, top / 2, 0.0, -top / 2, -top}) {
    gridLine(cr, b.x, py(s), b.x + b.w, py(s), s == 0 ? 0.75 : 0.88);
    colour(cr, 0, 0, 0);
    if (levels) text(cr, b.x - 4, py(s) + 4, s == 0 ? std::string("0") : number(s, "%+.3g"), 10, 1);
  }
  if (levels) text(cr, b.x - 4, b.y - 5, "FS", 10, 1);
  timeAxis(cr, b, v.span / rate, 1000, "time, ms");
  // The clip holds the curve and the dots inside the box; the restore lifts it before the border
  // is drawn.
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  colour(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.3);
  for (std::size_t i = 0; i < p.curve.size(); ++i)
    (i ? cairo_line_to : cairo_move_to)(cr, px(p.curve[i].x), py(p.curve[i].y));
  cairo_stroke(cr);
  // The samples themselves, where they stand apart: the curve is what they sound like.
  if (b.w / v.span >= DOT_SPACING)
    for (std::size_t i = 0; static_cast<double>(i) <= v.span && v.first + i < x.size(); ++i) {
      // A sample that is not finite gets its dot on the zero line.
      float s = x[v.first + i];
      cairo_new_path(cr);
      cairo_arc(cr, px(static_cast<double>(i)), py(std::isfinite(s) ? s : 0.0), 2.2, 0, 2 * pi);
      cairo_fill(cr);
    }
  cairo_restore(cr);
  border(cr, b);
}

} // namespace

void waveformPanel(cairo_t* cr, const Box& b, const std::vector<float>& x, const ChannelAnalysis& a,
                   double rate) {
  std::vector<Part> parts;
  std::vector<const ChannelAnalysis*> spans;
  if (a.segments.empty()) spans.push_back(&a);
  for (const auto& s : a.segments)
    spans.push_back(&s);
  const double gap = 14;
  // Three spans in a width of 628 leave 600 after two gaps, so each is 200 wide and they start 214
  // apart.
  double w =
      (b.w - gap * static_cast<double>(spans.size() - 1)) / static_cast<double>(spans.size());
  // The axis ends at the channel's peak, or higher where the curve between samples goes higher.
  double top = a.peak > 0 && std::isfinite(a.peak) ? a.peak : 1, between = 0;
  for (const ChannelAnalysis* s : spans) {
    Part p{s, waveView(*s, std::min(x.size(), s->start + s->frames), rate, s->start), {}};
    p.curve = waveformCurve(x, p.view, w);
    between = std::max(between, highest(p.curve));
    parts.push_back(std::move(p));
  }
  top = std::max(top, between);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Box sub{b.x + (w + gap) * static_cast<double>(i), b.y, w, b.h};
    // drawPart divides by the span, so a part without one gets an empty frame, which keeps its
    // place in the row.
    if (parts[i].view.span <= 0) {
      frame(cr, sub);
      border(cr, sub);
      continue;
    }
    drawPart(cr, sub, x, parts[i], top, rate, i == 0);
    colour(cr, 0, 0, 0);
    std::string title = parts[i].view.title;
    if (!a.segments.empty())
      title = spanText(*parts[i].a) + ": " + title;
    else {
      title += ", peak " + number(a.peak, "%.3g") + " = " + number(dbOf(a.peak), "%.1f dBFS");
      if (between > a.peak * 1.001) title += ", " + number(between, "%.3g") + " between samples";
    }
    text(cr, sub.x + sub.w / 2, sub.y - 6, title, 11, 0.5);
  }
}

void stepsPanel(cairo_t* cr, const Box& b, const std::vector<float>& x, const ChannelAnalysis& a,
                double rate) {
  const HeldSteps& s = *a.steps;
  // The margin keeps the outer levels off the edges: levels from -1 to 1 give an axis from -1.16
  // to 1.16. A range of zero gets a fixed margin, or py would divide by zero.
  double range = s.high - s.low, margin = range > 0 ? 0.08 * range : 0.1;
  double lo = s.low - margin, hi = s.high + margin;
  auto py = [&](double v) { return b.y + b.h * (hi - v) / (hi - lo); };
  frame(cr, b);
  std::vector<float> levels;
  if (s.levels <= MARKED_LEVELS) {
    // Sorted as a copy, because the columns below need the samples in time order.
    levels = x;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  } else {
    double step = niceStep(hi - lo, 5);
    // Starts at the first multiple of the step inside the axis: from -1.16 with a step of 0.5 that
    // is -1.
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step)
      levels.push_back(static_cast<float>(v));
  }
  for (float v : levels) {
    gridLine(cr, b.x, py(v), b.x + b.w, py(v), 0.86);
    colour(cr, 0, 0, 0);
    text(cr, b.x - 4, py(v) + 4, number(v, "%+.4g"), 10, 1);
  }
  double seconds = static_cast<double>(x.size()) / rate;
  timeAxis(cr, b, seconds, 1, "time, s");
  // Column by column, from the first value to the last through every one between.
  colour(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.3);
  auto columns = static_cast<std::size_t>(b.w);
  for (std::size_t c = 0; c < columns; ++c) {
    // Ten samples over four columns give the ranges 0-2, 2-5, 5-7 and 7-10, each end excluded.
    // With fewer samples than columns the ranges would be empty, so each takes at least one sample
    // and neighbouring columns repeat it.
    std::size_t from = c * x.size() / columns,
                to = std::max(from + 1, (c + 1) * x.size() / columns);
    float first = x[from], low = first, high = first;
    for (std::size_t i = from; i < to && i < x.size(); ++i) {
      low = std::min(low, x[i]);
      high = std::max(high, x[i]);
    }
    double xx = b.x + static_cast<double>(c) + 0.5;
    (c ? cairo_line_to : cairo_move_to)(cr, xx, py(first));
    // Running to both extremes keeps a jump narrower than a pixel visible, whichever came first.
    // The column then ends at its last sample, from which the line goes on to the next.
    if (high > low) {
      cairo_line_to(cr, xx, py(low));
      cairo_line_to(cr, xx, py(high));
    }
    cairo_line_to(cr, xx, py(x[std::min(to, x.size()) - 1]));
  }
  cairo_stroke(cr);
  border(cr, b);
  colour(cr, 0, 0, 0);
  text(cr, b.x + b.w / 2, b.y - 6,
       "all " + number(seconds, "%.4g s") + ", a control signal: its levels and holds", 11, 0.5);
}

} // namespace tessel::cli::draw
