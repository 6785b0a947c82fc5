// The keyboard-map loader: reads a keyboard-mapping file when "Activate" is updated to true and
// writes its header and mapping entries to the output pins.
#include "gui_framework.h"
#include "kbm_map.h"

#include <algorithm>

namespace {

// Pins that repeat per ordinal ("1st" to "35th"), with the zeroth entry before them.
constexpr int entryPins = 36;

enum : std::int32_t {
  PIN_PM_FILENAME = 0,
  PIN_FILENAME = 1,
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

class Kbm_Gui : public MpGuiBase {
public:
  explicit Kbm_Gui(mp::IMpUnknown* host) : MpGuiBase(host) {
    initializePin(PIN_PM_FILENAME, pmFilename_, &Kbm_Gui::onPmFilename);
    initializePin(PIN_FILENAME, filename_, &Kbm_Gui::onFilename);
    initializePin(PIN_SIZE_OF_MAP, mapSize_);
    initializePin(PIN_START_NOTE, startNote_);
    initializePin(PIN_REFERENCE_NOTE, referenceNote_);
    initializePin(PIN_REFERENCE_FREQUENCY, referenceFrequency_);
    initializePin(PIN_ACTIVATE, activate_, &Kbm_Gui::onActivate);
    initializePin(PIN_LAST_DEGREE, lastDegree_);
    for (int i = 0; i < entryPins; ++i)
      initializePin(PIN_ZEROTH_DEGREE + i, degreePins_[i]);
    initializePin(PIN_LAST_ON_OFF, lastOnOff_);
    for (int i = 0; i < entryPins; ++i)
      initializePin(PIN_ZEROTH_ON_OFF + i, onOffPins_[i]);
  }

private:
  // The file name is both the stored parameter (pin 0) and an output to the patch (pin 1):
  // each copies itself to the other, which settles since an unchanged value is not sent.
  void onPmFilename() { filename_.assign(pmFilename_.value_); }
  void onFilename() { pmFilename_.assign(filename_.value_); }
  void onActivate() {
    if (activate_.value_) loadMapFile();
  }

  void loadMapFile() {
    std::fill(std::begin(scaleDegrees_), std::end(scaleDegrees_), 0);
    std::fill(std::begin(onOff_), std::end(onOff_), false);
    tuning::MapHeader map;
    try {
      tuning::FileSource file(pmFilename_.value_);
      if (file.isOpen()) {
        tuning::LineReader lines(file);
        map = tuning::readMap(lines, scaleDegrees_, onOff_);
      }
    } catch (...) {
      // No memory for the read buffers: nothing may reach the host, so as a file not opened.
      map = {};
      std::fill(std::begin(scaleDegrees_), std::end(scaleDegrees_), 0);
      std::fill(std::begin(onOff_), std::end(onOff_), false);
    }
    mapSize_.assign(map.mapSize);
    startNote_.assign(map.startNote);
    referenceNote_.assign(map.referenceNote);
    referenceFrequency_.assign(map.referenceFrequency);
    lastDegree_.assign(map.lastDegree);
    lastOnOff_.assign(map.lastOnOff);
    for (int i = 0; i < entryPins; ++i) {
      degreePins_[i].assign(scaleDegrees_[i]);
      onOffPins_[i].assign(onOff_[i]);
    }
  }

  std::int32_t scaleDegrees_[tuning::mapEntries] = {};
  bool onOff_[tuning::mapEntries] = {};

  MpGuiPin<std::u16string> pmFilename_;
  MpGuiPin<std::u16string> filename_;
  MpGuiPin<std::int32_t> mapSize_;
  MpGuiPin<std::int32_t> startNote_;
  MpGuiPin<std::int32_t> referenceNote_;
  MpGuiPin<float> referenceFrequency_;
  MpGuiPin<bool> activate_;
  MpGuiPin<std::int32_t> lastDegree_;
  MpGuiPin<std::int32_t> degreePins_[entryPins];
  MpGuiPin<bool> lastOnOff_;
  MpGuiPin<bool> onOffPins_[entryPins];
};

const std::int32_t registered = registerGui(u"QEL Kbm Load", &createModule<Kbm_Gui>);

} // namespace
