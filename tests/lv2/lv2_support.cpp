/*
 * Reads the catalog and the bundle for the LV2 tests, starts host programs and makes and stores
 * test signals. The catalog decides which plug-ins are expected: offered() filters it, and uriOf()
 * turns an entry into the URI by which lilv finds the plug-in. Host programs find the bundle
 * through the LV2_PATH of hostEnvironment(), which runHost() passes on and a Spawned can be given.
 * A Spawned owns its process and the write end of the pipe that feeds it. Samples from
 * testSignal() can go to such a program as a file from writeWav(), and readWav() turns a sound
 * file back into channels.
 */
#include "lv2_support.h"

#include <lilv/lilv.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessel::test::lv2 {

namespace fs = std::filesystem;
using json = nlohmann::json;

fs::path bundle() { return TESSEL_LV2_BUNDLE; }

const json& catalog() {
  // Parsed once, at the first call; a missing or malformed file makes the parse throw.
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

// Loads the bundle into a world of its own and copies the symbols into strings before freeing it.
// A plug-in the bundle lacks gives an empty list.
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
  // LV2_PATH lists folders that hold bundles, hence the parent.
  return {{"LV2_PATH", bundle().parent_path().string() + ":/usr/lib/lv2"}};
}

Ran runHost(const std::string& program, const std::vector<std::string>& args) {
  return runProgram(fs::path("/usr/bin") / program, args, hostEnvironment());
}

Spawned::Spawned(const std::string& program, const std::vector<std::string>& args,
                 const Environment& environment, const fs::path& log)
    : log_(log) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
  // argv points into these strings, so the list must be complete before the pointers are taken.
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  // The environment made before the fork: the child only rewires its files and starts.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    // The "=" makes the whole name match: replacing LV2_PATH leaves a variable named LV2_PATH_X
    // alone.
    for (const auto& kv : environment)
      replaced |= v.rfind(kv.first + "=", 0) == 0;
    if (!replaced) vars.push_back(v);
  }
  for (const auto& [name, value] : environment)
    vars.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& v : vars)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[0], 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    // If the child kept its copy of the write end, closing input_ in the parent would never bring
    // it to the end of its input.
    close(pipeEnds[1]);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  close(pipeEnds[0]);
  input_ = pipeEnds[1];
  pid_ = pid;
}

Spawned::~Spawned() {
  stop();
  if (input_ >= 0) close(input_);
}

bool Spawned::running() {
  if (ended_ || pid_ <= 0) return false;
  int status = 0;
  // A match also reaps the child. Its id may be reused from then on, so ended_ keeps it from being
  // waited for or signalled again.
  if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_))
    ended_ = true;
  return !ended_;
}

bool Spawned::stop() {
  // A program that had already ended by itself gives false too.
  if (!running()) return false;
  kill(static_cast<pid_t>(pid_), SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (!running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(pid_), &status, 0);
  ended_ = true;
  return false;
}

std::string Spawned::printed() const {
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
  // Frame 3 of channel 1 in a stereo file lands at 3 * 2 + 1 = 7. Every channel needs at least as
  // many samples as the first.
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels.size(); ++c)
      interleaved[i * channels.size() + c] = channels[c][i];
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
}

std::vector<std::vector<float>> readWav(const fs::path& file) {
  // libsndfile wants the format zeroed before it opens a file for reading.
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
  // A range of 0 to 1 gives mid and half 0.5; inputs 0 and 1 get sines of 2.5 and 6.2 Hz.
  double mid = (lo + hi) / 2, half = (hi - lo) / 2, hz = 2.5 + 3.7 * which;
  std::uint32_t noise = 0x9E3779B9u * static_cast<std::uint32_t>(which + 1);
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits over 2^23, less 1, run from -1 to just under 1. The weights 0.9 and 0.1 add
    // up to 1, so the signal stays between lo and hi.
    double n = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    s[i] = static_cast<float>(
        mid + half * (0.9 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate) + 0.1 * n));
  }
  return s;
}

} // namespace tessel::test::lv2
