// Keeps B = not A on the GUI side in both directions.
#include "gui_framework.h"

namespace {

class Gui_Bool_Inverter : public MpGuiBase {
public:
  explicit Gui_Bool_Inverter(mp::IMpUnknown* host) : MpGuiBase(host) {
    initializePin(0, pinA_, &Gui_Bool_Inverter::onPinA);
    initializePin(1, pinB_, &Gui_Bool_Inverter::onPinB);
  }

private:
  void onPinA() { pinB_.assign(!pinA_.value()); }
  void onPinB() { pinA_.assign(!pinB_.value()); }

  MpGuiPin<bool> pinA_;
  MpGuiPin<bool> pinB_;
};

const std::int32_t registered =
    registerGui(u"QEL Gui Bool Inverter", &createModule<Gui_Bool_Inverter>);

} // namespace
