#include "lv2_support.h"

#include <lilv/lilv.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace tessel::test::lv2 {

namespace fs = std::filesystem;
using json = nlohmann::json;

fs::path bundle() { return TESSEL_LV2_BUNDLE; }

const json& catalog() {
  static const json c = [] {
    std::ifstream in(TESSEL_CATALOG);
    return json::parse(in);
  }();
  return c;
}

std::vector<json> offered() {
  std::vector<json> out;
  for (const auto& e : catalog()["deliverables"])
    if (e["kind"] == "audio") out.push_back(e);
  return out;
}

std::string uriOf(const json& entry) { return "urn:tessel:" + entry["name"].get<std::string>(); }

bool isAudioPin(const json& pin) { return pin["rate"] == "audio"; }
bool isInputPin(const json& pin) { return pin["direction"] == "in"; }

std::vector<std::string> symbolsOf(const json& entry) {
  LilvWorld* world = lilv_world_new();
  std::string dir = "file://" + bundle().string() + "/";
  LilvNode* uri = lilv_new_uri(world, dir.c_str());
  lilv_world_load_bundle(world, uri);
  LilvNode* pluginUri = lilv_new_uri(world, uriOf(entry).c_str());
  const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
  std::vector<std::string> symbols;
  if (p)
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); ++i)
      symbols.push_back(
          lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, i))));
  lilv_node_free(pluginUri);
  lilv_node_free(uri);
  lilv_world_free(world);
  return symbols;
}

Environment hostEnvironment() {
  return {{"LV2_PATH", bundle().parent_path().string() + ":/usr/lib/lv2"}};
}

Ran runHost(const std::string& program, const std::vector<std::string>& args) {
  return runProgram(fs::path("/usr/bin") / program, args, hostEnvironment());
}

void writeWav(const fs::path& file, const std::vector<std::vector<float>>& channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error(file.string() + ": " + sf_strerror(nullptr));
  std::size_t frames = channels.at(0).size();
  std::vector<float> interleaved(frames * channels.size());
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels.size(); ++c)
      interleaved[i * channels.size() + c] = channels[c][i];
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
}

std::vector<std::vector<float>> readWav(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error(file.string() + ": " + sf_strerror(nullptr));
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, interleaved.data(), info.frames);
  sf_close(f);
  std::vector<std::vector<float>> out(static_cast<std::size_t>(info.channels));
  for (std::size_t c = 0; c < out.size(); ++c)
    for (sf_count_t i = 0; i < info.frames; ++i)
      out[c].push_back(interleaved[static_cast<std::size_t>(i) * out.size() + c]);
  return out;
}

std::vector<float> testSignal(const json& entry, const json& pin, int which, std::size_t frames,
                              int rate) {
  double lo = -1, hi = 1;
  const json& facts = entry["facts"];
  std::string id = std::to_string(pin["id"].get<int>());
  if (facts.contains("pins") && facts["pins"].contains(id)) {
    lo = facts["pins"][id]["range"][0];
    hi = facts["pins"][id]["range"][1];
  }
  double mid = (lo + hi) / 2, half = (hi - lo) / 2, hz = 2.5 + 3.7 * which;
  std::uint32_t noise = 0x9E3779B9u * static_cast<std::uint32_t>(which + 1);
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double n = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    s[i] = static_cast<float>(
        mid + half * (0.9 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate) + 0.1 * n));
  }
  return s;
}

} // namespace tessel::test::lv2
