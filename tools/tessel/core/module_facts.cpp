#include "module_facts.h"

namespace tessel::cli {

namespace {

// audio_osc4 plays to 0.925001 times half the rate, osc_ctrl to 0.462505 times the rate (both
// 32-bit float constants of the modules), and neither below its lowest frequency input.
const std::vector<ModuleFacts>& table() {
  static const std::vector<ModuleFacts> all = {
      {"QEL Audio Osc 4",
       {{2, 3}, {5, 6}, {8, 9}, {11, 12}},
       1000,
       0.925001f * 0.5,
       0.1,
       16,
       "1",
       ""},
      {"QEL Ctrl Osc", {{5, 1}}, 10000, 0.462505f, 0.001, -1, "", ""},
      {"QEL Sample Selector",
       {},
       0,
       0,
       0,
       -1,
       "",
       "it holds 0 while its Signal In is static: feed it a signal"},
      {"QEL Streaming", {}, 0, 0, 0, -1, "", "it writes silence marked as streaming, by design"},
  };
  return all;
}

} // namespace

const ModuleFacts* moduleFacts(const std::string& id) {
  for (const auto& f : table())
    if (id == f.id) return &f;
  return nullptr;
}

const Voice* voiceOf(const ModuleFacts& f, int outputPin) {
  for (const auto& v : f.voices)
    if (v.output == outputPin) return &v;
  return nullptr;
}

} // namespace tessel::cli
