// The scale loader: reads a Scala scale file when "Activate" is updated to true and writes the
// number of intervals and every interval in cents to the output pins.
#include "loader_gui.h"
#include "scala_scale.h"

#include <algorithm>

namespace {

// Interval pins "1st" to "35th".
constexpr int intervalPins = 35;

enum : std::int32_t {
  PIN_SCALE_INTERVALS = 2,
  PIN_LAST_INTERVAL = 3,
  PIN_ACTIVATE = 4,
  PIN_FIRST_INTERVAL = 5,
};

class Scala_Gui : public tuning::LoaderGui {
public:
  explicit Scala_Gui(mp::IMpUnknown* host) : LoaderGui(host) {
    initializePin(PIN_SCALE_INTERVALS, count_);
    initializePin(PIN_LAST_INTERVAL, lastInterval_);
    bindActivate(PIN_ACTIVATE);
    for (int i = 0; i < intervalPins; ++i)
      initializePin(PIN_FIRST_INTERVAL + i, intervalPins_[i]);
  }

private:
  void clear() override {
    scale_ = {};
    std::fill(std::begin(intervals_), std::end(intervals_), 0.0f);
  }

  void read(tuning::LineReader& lines) override { scale_ = tuning::readScale(lines, intervals_); }

  void assignOutputs() override {
    count_.assign(scale_.count);
    lastInterval_.assign(scale_.last);
    for (int i = 0; i < intervalPins; ++i)
      intervalPins_[i].assign(intervals_[i]);
  }

  tuning::Scale scale_;
  float intervals_[tuning::scaleIntervals] = {};

  MpGuiPin<std::int32_t> count_;
  MpGuiPin<float> lastInterval_;
  MpGuiPin<float> intervalPins_[intervalPins];
};

const std::int32_t registered = registerGui(u"QEL Scala Load", &createModule<Scala_Gui>);

} // namespace
