#include "loader_gui.h"

namespace tuning {

namespace {
enum : std::int32_t { PIN_PM_FILENAME = 0, PIN_FILENAME = 1 };
}

LoaderGui::LoaderGui(mp::IMpUnknown* host) : MpGuiBase(host) {
  initializePin(PIN_PM_FILENAME, pmFilename_, &LoaderGui::onPmFilename);
  initializePin(PIN_FILENAME, filename_, &LoaderGui::onFilename);
}

void LoaderGui::bindActivate(std::int32_t pinId) {
  initializePin(pinId, activate_, &LoaderGui::onActivate);
}

void LoaderGui::onPmFilename() { filename_.assign(pmFilename_.value()); }

void LoaderGui::onFilename() { pmFilename_.assign(filename_.value()); }

void LoaderGui::onActivate() {
  if (!activate_.value()) return;
  clear();
  try {
    FileSource file(pmFilename_.value());
    if (file.isOpen()) {
      LineReader lines(file);
      read(lines);
    }
  } catch (...) {
    // No memory for the read buffers: nothing may reach the host, so as a file not opened.
    clear();
  }
  assignOutputs();
}

} // namespace tuning
