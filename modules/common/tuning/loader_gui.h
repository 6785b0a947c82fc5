// What the two tuning-file loaders share on the GUI side: the file name, both the stored
// parameter ("PM Filename", pin 0) and an output to the patch ("Filename", pin 1), and the
// "Activate" pin, whose every update to true reads the named file into the outputs.
#pragma once

#include "gui_framework.h"
#include "tuning_text.h"

#include <cstdint>
#include <string>

namespace tuning {

class LoaderGui : public MpGuiBase {
protected:
  // Binds pins 0 and 1. The module binds the rest in id order, "Activate" with bindActivate.
  explicit LoaderGui(mp::IMpUnknown* host);
  void bindActivate(std::int32_t pinId);

  // Sets the values read back to what a file that cannot be opened gives.
  virtual void clear() = 0;
  // Reads the file's lines into the values read.
  virtual void read(LineReader& lines) = 0;
  // Assigns the values read to the output pins.
  virtual void assignOutputs() = 0;

private:
  // Each file-name pin copies itself to the other, which settles since an unchanged value is
  // not sent.
  void onPmFilename();
  void onFilename();
  void onActivate();

  MpGuiPin<std::u16string> pmFilename_;
  MpGuiPin<std::u16string> filename_;
  MpGuiPin<bool> activate_;
};

} // namespace tuning
