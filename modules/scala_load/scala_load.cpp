// The scale loader: reads a Scala scale file when "Activate" is updated to true and writes the
// number of intervals and every interval in cents to the output pins.
#include "gui_framework.h"
#include "scala_scale.h"

#include <algorithm>

namespace {

// Interval pins "1st" to "35th".
constexpr int intervalPins = 35;

enum : std::int32_t {
  PIN_PM_FILENAME = 0,
  PIN_FILENAME = 1,
  PIN_SCALE_INTERVALS = 2,
  PIN_LAST_INTERVAL = 3,
  PIN_ACTIVATE = 4,
  PIN_FIRST_INTERVAL = 5,
};

class Scala_Gui : public MpGuiBase {
public:
  explicit Scala_Gui(mp::IMpUnknown* host) : MpGuiBase(host) {
    initializePin(PIN_PM_FILENAME, pmFilename_, &Scala_Gui::onPmFilename);
    initializePin(PIN_FILENAME, filename_, &Scala_Gui::onFilename);
    initializePin(PIN_SCALE_INTERVALS, count_);
    initializePin(PIN_LAST_INTERVAL, lastInterval_);
    initializePin(PIN_ACTIVATE, activate_, &Scala_Gui::onActivate);
    for (int i = 0; i < intervalPins; ++i)
      initializePin(PIN_FIRST_INTERVAL + i, intervalPins_[i]);
  }

private:
  // The file name is both the stored parameter (pin 0) and an output to the patch (pin 1):
  // each copies itself to the other, which settles since an unchanged value is not sent.
  void onPmFilename() { filename_.assign(pmFilename_.value_); }
  void onFilename() { pmFilename_.assign(filename_.value_); }
  void onActivate() {
    if (activate_.value_) loadScaleFile();
  }

  void loadScaleFile() {
    std::fill(std::begin(intervals_), std::end(intervals_), 0.0f);
    tuning::Scale scale;
    try {
      tuning::FileSource file(pmFilename_.value_);
      if (file.isOpen()) {
        tuning::LineReader lines(file);
        scale = tuning::readScale(lines, intervals_);
      }
    } catch (...) {
      // No memory for the read buffers: nothing may reach the host, so as a file not opened.
      scale = {};
      std::fill(std::begin(intervals_), std::end(intervals_), 0.0f);
    }
    count_.assign(scale.count);
    lastInterval_.assign(scale.last);
    for (int i = 0; i < intervalPins; ++i)
      intervalPins_[i].assign(intervals_[i]);
  }

  float intervals_[tuning::scaleIntervals] = {};

  MpGuiPin<std::u16string> pmFilename_;
  MpGuiPin<std::u16string> filename_;
  MpGuiPin<std::int32_t> count_;
  MpGuiPin<float> lastInterval_;
  MpGuiPin<bool> activate_;
  MpGuiPin<float> intervalPins_[intervalPins];
};

const std::int32_t registered = registerGui(u"QEL Scala Load", &createModule<Scala_Gui>);

} // namespace
