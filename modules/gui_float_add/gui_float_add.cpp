// Keeps C = A + B on the GUI side in both directions: A or B updated recomputes C, C updated
// recomputes A. Pins send only what changes, so an exchange with the host settles as soon as
// the arithmetic gives back the value already held.
#include "gui_framework.h"

namespace {

class Gui_Float_Add : public MpGuiBase {
public:
  explicit Gui_Float_Add(mp::IMpUnknown* host) : MpGuiBase(host) {
    initializePin(0, pinA_, &Gui_Float_Add::onPinA);
    initializePin(1, pinB_, &Gui_Float_Add::onPinB);
    initializePin(2, pinC_, &Gui_Float_Add::onPinC);
  }

private:
  void onPinA() { pinC_.assign(pinA_.value() + pinB_.value()); }
  void onPinB() { pinC_.assign(pinA_.value() + pinB_.value()); }
  void onPinC() { pinA_.assign(pinC_.value() - pinB_.value()); }

  MpGuiPin<float> pinA_;
  MpGuiPin<float> pinB_;
  MpGuiPin<float> pinC_;
};

const std::int32_t registered = registerGui(u"QEL Gui Float Add", &createModule<Gui_Float_Add>);

} // namespace
