// What the plot draws, checked through the routines that decide it: the waveform's curve and
// span, the markers' text, where a label goes, how low the level axis reaches. Linux only, as
// the plot is.
#include "tool_run.h"

#if !defined(_WIN32)

#include "analysis/analysis.h"
#include "analysis/plot_layout.h"

#include <cmath>

using namespace tessel;
using cli::draw::Box;
using cli::draw::Point;

namespace {

const double pi = 3.14159265358979323846;

std::vector<float> sine(double hz, double amplitude, double seconds, double phase,
                        double rate = 48000) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2 * pi * hz * i / rate + phase));
  return x;
}

// A 12 kHz sine at 48 kHz is four samples a cycle; at a phase of 45 degrees they are +0.354,
// +0.354, -0.354, -0.354, which straight lines join into a trapezium. The converter plays the
// sine, peaking at 0.5 between the samples: the curve is drawn as it sounds.
TEST(PlotWaveform, ABandLimitedSignalIsDrawnAsItSoundsBetweenItsSamples) {
  struct Case {
    double hz, phase;
  } cases[] = {{12000, pi / 4}, {12000, 0}, {18000, 1}, {1000, 0.3}};
  for (const auto& c : cases) {
    std::vector<float> x = sine(c.hz, 0.5, 0.5, c.phase);
    cli::ChannelAnalysis a = cli::analyzeChannel(x, 48000);
    // Away from the start, where the signal begins out of silence.
    cli::draw::WaveView v = cli::draw::waveView(a, x.size(), 48000, 4800);
    std::vector<Point> curve = cli::draw::waveformCurve(x, v, 470);
    EXPECT_GE(curve.size(), 470u) << c.hz << ": a point per pixel at least";
    double worst = 0, top = 0;
    for (const auto& p : curve) {
      double t = static_cast<double>(v.first) + p.x;
      double truth = 0.5 * std::sin(2 * pi * c.hz * t / 48000 + c.phase);
      worst = std::max(worst, std::fabs(p.y - truth));
      top = std::max(top, p.y);
    }
    EXPECT_LT(worst, 0.005) << c.hz << " Hz: the curve strays from the sine it plays";
    EXPECT_NEAR(0.5, top, 0.005) << c.hz << " Hz";
    EXPECT_DOUBLE_EQ(0.0, curve.front().x);
    EXPECT_NEAR(v.span, curve.back().x, 1e-9);
  }
}

// The waveform shows four cycles, and its title says how many it shows.
TEST(PlotWaveform, ShowsFourCyclesAndSaysSo) {
  struct Case {
    double hz;
    const char* title;
  } cases[] = {{12000, "first 0.333 ms (4 cycles)"},
               {20000, "first 0.2 ms (4 cycles)"},
               {1000, "first 4 ms (4 cycles)"},
               {44, "first 90.9 ms (4 cycles)"}};
  for (const auto& c : cases) {
    std::vector<float> x = sine(c.hz, 0.5, 0.5, 0);
    cli::ChannelAnalysis a = cli::analyzeChannel(x, 48000);
    cli::draw::WaveView v = cli::draw::waveView(a, x.size(), 48000);
    EXPECT_EQ(c.title, v.title) << c.hz;
    ASSERT_TRUE(v.cycles) << c.hz;
    EXPECT_NEAR(4, *v.cycles, 1e-9) << c.hz;
  }
}

// A control signal, held from value to value, is shown over the whole render: its cycles, if it
// has any, say nothing of it.
TEST(PlotWaveform, AControlSignalIsShownOverItsLength) {
  std::vector<float> x;
  for (float level : {0.2f, 0.5f, 0.3f, 0.6f, 0.2f, 0.5f, 0.3f, 0.6f})
    x.insert(x.end(), 12000, level);
  cli::ChannelAnalysis a = cli::analyzeChannel(x, 48000);
  ASSERT_TRUE(a.steps);
  cli::draw::WaveView v = cli::draw::waveView(a, x.size(), 48000);
  EXPECT_EQ("all 2 s", v.title);
  EXPECT_EQ(0u, v.first);
  EXPECT_DOUBLE_EQ(static_cast<double>(x.size()), v.span);
}

// The dashed line at the module's limit is where its fundamental stops; partials can lie past
// it, and the label says so when they do.
TEST(PlotMarkers, TheLimitIsTheFundamentalsAndSaysWhenPartialsPassIt) {
  std::string past = cli::draw::limitLabel(22200, 23980);
  EXPECT_NE(std::string::npos, past.find("fundamental")) << past;
  EXPECT_NE(std::string::npos, past.find("22.2 kHz")) << past;
  EXPECT_NE(std::string::npos, past.find("partials")) << past;
  std::string within = cli::draw::limitLabel(22200, 12000);
  EXPECT_NE(std::string::npos, within.find("fundamental")) << within;
  EXPECT_EQ(std::string::npos, within.find("partials")) << within;
}

// The label's box: its left edge and baseline, as text() draws it, with the margin label() puts
// around text on a pale ground.
struct LabelBox {
  double left, top, right, bottom;
  bool holds(const Point& p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
};

// The label beside an alias: inside the panel, clear of the harmonics' line and of the circle.
TEST(PlotLabels, TheAliasLabelStaysInThePanelAndOffTheHarmonicsLine) {
  const Box panel{640, 86, 530, 194};
  const double width = 60, height = 9, radius = 4;
  struct Case {
    const char* what;
    Point alias;
    std::vector<Point> line;
  } cases[] = {
      {"the line runs level through it", {900, 180}, {{640, 178}, {1170, 178}}},
      {"the line falls across it", {900, 200}, {{860, 150}, {960, 230}}},
      {"the chord's case: a harmonic step beside it",
       {810, 189},
       {{780, 140}, {830, 190}, {870, 160}}},
      {"at the floor", {1000, 280}, {{640, 120}, {1170, 200}}},
      {"at the right edge, under the line", {1165, 250}, {{1100, 245}, {1170, 256}}},
      {"at the top left", {642, 87}, {{640, 100}, {1170, 120}}},
  };
  for (const auto& c : cases) {
    Point at = cli::draw::aliasLabelAt(panel, c.alias, width, height, c.line);
    LabelBox box{at.x - 2, at.y - height, at.x + width + 2, at.y + 3};
    EXPECT_GE(box.left, panel.x) << c.what;
    EXPECT_LE(box.right, panel.x + panel.w) << c.what;
    EXPECT_GE(box.top, panel.y) << c.what;
    EXPECT_LE(box.bottom, panel.y + panel.h) << c.what;
    for (std::size_t i = 1; i < c.line.size(); ++i)
      for (double t = 0; t <= 1; t += 1.0 / 512) {
        Point p{c.line[i - 1].x + t * (c.line[i].x - c.line[i - 1].x),
                c.line[i - 1].y + t * (c.line[i].y - c.line[i - 1].y)};
        ASSERT_FALSE(box.holds(p))
            << c.what << ": the label covers the line at " << p.x << ", " << p.y;
      }
    for (double angle = 0; angle < 2 * pi; angle += pi / 16)
      EXPECT_FALSE(
          box.holds({c.alias.x + radius * std::cos(angle), c.alias.y + radius * std::sin(angle)}))
          << c.what << ": the label covers the circle";
  }
}

// An alias weaker than the axis' usual floor is drawn where it is, not pinned to the floor.
TEST(PlotLabels, TheLevelAxisReachesDownToTheAlias) {
  struct Case {
    double aliasDbfs;
    double floorAtMost, floorAtLeast;
  } cases[] = {{-60, -140, -140}, {-125, -140, -140}, {-138, -150, -160}, {-155, -165, -180}};
  for (const auto& c : cases) {
    cli::ChannelAnalysis a;
    a.fundamental = cli::Component{440, -6};
    a.alias = cli::Component{1000, c.aliasDbfs + 6};
    double floor = cli::draw::levelFloor(a);
    EXPECT_LE(floor, c.floorAtMost) << c.aliasDbfs;
    EXPECT_GE(floor, c.floorAtLeast) << c.aliasDbfs;
  }
}

} // namespace

#endif
