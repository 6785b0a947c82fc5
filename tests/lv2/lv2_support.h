// What the LV2 tests share: the bundle and the catalog it was written from, the plug-ins it
// should offer, test signals as sound files, and Debian's LV2 programs run with the bundle on
// their search path.
#pragma once

#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::test::lv2 {

std::filesystem::path bundle();
const nlohmann::json& catalog();

// The catalog entries of the audio-side deliverables, the ones the bundle offers.
std::vector<nlohmann::json> offered();
std::string uriOf(const nlohmann::json& entry);
// The LV2 port symbol of each pin, by pin id, as lv2info reads them from the bundle.
std::vector<std::string> symbolsOf(const nlohmann::json& entry);

bool isAudioPin(const nlohmann::json& pin);
bool isInputPin(const nlohmann::json& pin);

// LV2_PATH holding the bundle's folder (and the system's, for the LV2 standard's own files).
Environment hostEnvironment();
Ran runHost(const std::string& program, const std::vector<std::string>& args);

// A program left running, its standard input held open (jalv reads commands from it and ends at
// its end) and what it prints kept in a file; stopped by its process id, killed if it lingers.
class Spawned {
public:
  Spawned(const std::string& program, const std::vector<std::string>& args,
          const Environment& environment, const std::filesystem::path& log);
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  long id() const { return pid_; }
  bool running();
  // SIGTERM, then SIGKILL after a second; true when it ended on the first.
  bool stop();
  std::string printed() const;

private:
  long pid_ = -1;
  int input_ = -1;
  bool ended_ = false;
  std::filesystem::path log_;
};

// Mono float samples written to and read from sound files.
void writeWav(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels,
              int rate);
std::vector<std::vector<float>> readWav(const std::filesystem::path& file);

// A signal for an audio input: a slow sine with a little noise across the input's range (its
// facts' slider range, else -1 to 1), different for each input.
std::vector<float> testSignal(const nlohmann::json& entry, const nlohmann::json& pin, int which,
                              std::size_t frames, int rate);

} // namespace tessel::test::lv2
