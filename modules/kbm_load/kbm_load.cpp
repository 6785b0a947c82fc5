// The keyboard-map loader: reads a keyboard-mapping file when "Activate" is updated to true and
// writes its header and mapping entries to the output pins.
#include "kbm_map.h"
#include "loader_gui.h"

#include <algorithm>

namespace {

// Pins that repeat per ordinal ("1st" to "35th"), with the zeroth entry before them.
constexpr int entryPins = 36;

// Each run of 36 entry pins comes right after its own last-entry pin: the degrees take pins 8 to
// 43, PIN_LAST_ON_OFF is 44 and the flags take 45 to 80. Changing entryPins renumbers everything
// from PIN_LAST_ON_OFF on.
enum : std::int32_t {
  PIN_SIZE_OF_MAP = 2,
  PIN_START_NOTE = 3,
  PIN_REFERENCE_NOTE = 4,
  PIN_REFERENCE_FREQUENCY = 5,
  PIN_ACTIVATE = 6,
  PIN_LAST_DEGREE = 7,
  PIN_ZEROTH_DEGREE = 8,
  PIN_LAST_ON_OFF = PIN_ZEROTH_DEGREE + entryPins,
  PIN_ZEROTH_ON_OFF = PIN_LAST_ON_OFF + 1,
};

class Kbm_Gui : public tuning::LoaderGui {
public:
  explicit Kbm_Gui(mp::IMpUnknown* host) : LoaderGui(host) {
    initializePin(PIN_SIZE_OF_MAP, mapSize_);
    initializePin(PIN_START_NOTE, startNote_);
    initializePin(PIN_REFERENCE_NOTE, referenceNote_);
    initializePin(PIN_REFERENCE_FREQUENCY, referenceFrequency_);
    bindActivate(PIN_ACTIVATE);
    initializePin(PIN_LAST_DEGREE, lastDegree_);
    for (int i = 0; i < entryPins; ++i)
      initializePin(PIN_ZEROTH_DEGREE + i, degreePins_[i]);
    initializePin(PIN_LAST_ON_OFF, lastOnOff_);
    for (int i = 0; i < entryPins; ++i)
      initializePin(PIN_ZEROTH_ON_OFF + i, onOffPins_[i]);
  }

private:
  // readMap writes only the entries it meets and passes over those marked x, so values of an
  // earlier map stay in the arrays unless they are zeroed here first. The pins keep their values
  // until assignOutputs.
  void clear() override {
    map_ = {};
    std::fill(std::begin(scaleDegrees_), std::end(scaleDegrees_), 0);
    std::fill(std::begin(onOff_), std::end(onOff_), false);
  }

  void read(tuning::LineReader& lines) override {
    map_ = tuning::readMap(lines, scaleDegrees_, onOff_);
  }

  // octaveDegree has no pin of its own: it goes out as lastDegree, which readMap fills in only
  // once there is a second entry line.
  void assignOutputs() override {
    mapSize_.assign(map_.mapSize);
    startNote_.assign(map_.startNote);
    referenceNote_.assign(map_.referenceNote);
    referenceFrequency_.assign(map_.referenceFrequency);
    lastDegree_.assign(map_.lastDegree);
    lastOnOff_.assign(map_.lastOnOff);
    // Only the first 36 entries have pins. mapEntries must not fall below entryPins, or this loop
    // reads past the end of both arrays.
    for (int i = 0; i < entryPins; ++i) {
      degreePins_[i].assign(scaleDegrees_[i]);
      onOffPins_[i].assign(onOff_[i]);
    }
  }

  tuning::MapHeader map_;
  std::int32_t scaleDegrees_[tuning::mapEntries] = {};
  bool onOff_[tuning::mapEntries] = {};

  MpGuiPin<std::int32_t> mapSize_;
  MpGuiPin<std::int32_t> startNote_;
  MpGuiPin<std::int32_t> referenceNote_;
  MpGuiPin<float> referenceFrequency_;
  MpGuiPin<std::int32_t> lastDegree_;
  MpGuiPin<std::int32_t> degreePins_[entryPins];
  MpGuiPin<bool> lastOnOff_;
  MpGuiPin<bool> onOffPins_[entryPins];
};

const std::int32_t registered = registerGui(u"QEL Kbm Load", &createModule<Kbm_Gui>);

} // namespace
