// The bundle in Debian's LV2 tools and hosts, as a user runs them: the validator, lv2ls and
// lv2info read it; lv2apply and lv2file play every module with an audio output to the same bits
// as `tessel render` on the same input files and settings; lv2bench runs every plug-in; jalv
// loads each into a JACK server of the test's own.
#include "lv2_support.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace tessel::test::lv2 {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int rate = 48000;
constexpr std::size_t frames = 12000; // a quarter of a second

TEST(Lv2Bundle, ValidatesWithoutErrors) {
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(bundle()))
    if (f.path().extension() == ".ttl") files.push_back(f.path().string());
  Ran r = runHost("lv2_validate", files);
  EXPECT_EQ(0, r.code) << r.out << r.err;
  EXPECT_NE(std::string::npos, (r.out + r.err).find("Found 0 errors")) << r.out << r.err;
}

TEST(Lv2Bundle, ListsEveryAudioSideModuleAndNoOther) {
  Ran r = runHost("lv2ls", {});
  ASSERT_EQ(0, r.code) << r.err;
  std::set<std::string> listed, expected;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("urn:tessel:", 0) == 0) listed.insert(line);
  for (const auto& e : offered())
    expected.insert(uriOf(e));
  EXPECT_EQ(expected, listed);
  for (const char* gui : {"gui_float_add", "gui_bool_inverter", "kbm_load", "scala_load"})
    EXPECT_EQ(0u, listed.count(std::string("urn:tessel:") + gui));
}

// Each pin as the port of the same index, of its kind and direction, with its name.
TEST(Lv2Bundle, InfoReadsEveryPluginWithItsPorts) {
  for (const auto& e : offered()) {
    Ran r = runHost("lv2info", {uriOf(e)});
    ASSERT_EQ(0, r.code) << uriOf(e) << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("Name:              " + e["description"]["name"].get<std::string>()));
    std::vector<std::string> blocks;
    std::regex port("\n\tPort ([0-9]+):\n");
    auto begin = std::sregex_iterator(r.out.begin(), r.out.end(), port);
    std::vector<std::pair<int, std::size_t>> starts;
    for (auto it = begin; it != std::sregex_iterator(); ++it)
      starts.push_back({std::stoi((*it)[1]), static_cast<std::size_t>(it->position())});
    const json& pins = e["description"]["pins"];
    ASSERT_EQ(pins.size(), starts.size()) << uriOf(e);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      std::size_t end = i + 1 < starts.size() ? starts[i + 1].second : r.out.size();
      std::string block = r.out.substr(starts[i].second, end - starts[i].second);
      const json& pin = pins[static_cast<std::size_t>(starts[i].first)];
      std::string what = uriOf(e) + " port " + std::to_string(starts[i].first);
      EXPECT_NE(std::string::npos,
                block.find(isAudioPin(pin) ? "lv2core#AudioPort" : "lv2core#ControlPort"))
          << what;
      EXPECT_NE(std::string::npos,
                block.find(isInputPin(pin) ? "lv2core#InputPort" : "lv2core#OutputPort"))
          << what;
      EXPECT_NE(std::string::npos, block.find("Name:        " + pin["name"].get<std::string>()))
          << what;
      // The datatype's port property, where it has one.
      std::map<std::string, std::string> property = {
          {"enum", "lv2core#enumeration"}, {"bool", "lv2core#toggled"}, {"int", "lv2core#integer"}};
      auto it = property.find(pin["datatype"].get<std::string>());
      if (it != property.end() && !isAudioPin(pin)) {
        EXPECT_NE(std::string::npos, block.find(it->second)) << what;
      }
    }
  }
}

// Control settings played besides the defaults: every waveform of the oscillators, a step for
// the quantizer and the sample selector.
struct Setting {
  std::string module;
  std::map<int, double> values; // by pin id
};

std::vector<Setting> settings() {
  std::vector<Setting> s;
  for (const auto& e : offered()) {
    bool audioOut = false;
    for (const auto& p : e["description"]["pins"])
      audioOut |= isAudioPin(p) && !isInputPin(p);
    if (audioOut) s.push_back({e["name"], {}});
  }
  for (int w = 1; w <= 4; ++w) {
    s.push_back({"osc_ctrl", {{4, w}}});
    s.push_back({"audio_osc4", {{1, w}}});
  }
  s.push_back({"quantizer", {{3, 0.3}}});
  s.push_back({"sample_selector", {{1, 37}}});
  return s;
}

const json& entryOf(const std::string& name) {
  for (const auto& e : catalog()["deliverables"])
    if (e["name"] == name) return e;
  throw std::runtime_error("no deliverable " + name);
}

std::string numberText(double v) {
  std::ostringstream t;
  t.precision(9);
  t << v;
  return t.str();
}

// What lv2apply and lv2file wrote against what `tessel render` wrote, sample for sample.
void expectSameBits(const fs::path& rendered, const fs::path& played, const std::string& what) {
  auto a = readWav(rendered), b = readWav(played);
  ASSERT_EQ(a.size(), b.size()) << what << ": channels";
  for (std::size_t c = 0; c < a.size(); ++c) {
    ASSERT_EQ(a[c].size(), b[c].size()) << what << ": frames";
    std::size_t differ = 0, first = a[c].size();
    for (std::size_t i = 0; i < a[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0 && differ++ == 0) first = i;
    EXPECT_EQ(0u, differ) << what << ": channel " << c << " differs first at frame " << first
                          << " (" << a[c][first] << " rendered, " << b[c][first] << " played)";
  }
}

TEST(Lv2Hosts, PlayTheSameBitsAsTesselRender) {
  TempDir dir;
  int n = 0;
  for (const auto& s : settings()) {
    const json& e = entryOf(s.module);
    std::string what = s.module;
    for (const auto& [id, v] : s.values)
      what += " " + std::to_string(id) + "=" + numberText(v);
    fs::path folder = dir.path / std::to_string(n++);
    fs::create_directories(folder);
    std::vector<std::string> render = {
        "render",    (fs::path(TESSEL_PLUGINS) / (s.module + ".so")).string(),
        "--rate",    std::to_string(rate),
        "--seconds", "0.25"};
    std::vector<std::vector<float>> inputs;
    std::vector<std::string> apply, file;
    std::vector<std::string> symbols = symbolsOf(e);
    int which = 0;
    for (const auto& p : e["description"]["pins"]) {
      if (!isAudioPin(p) || !isInputPin(p)) continue;
      inputs.push_back(testSignal(e, p, which, frames, rate));
      fs::path mono = folder / ("in" + std::to_string(which++) + ".wav");
      writeWav(mono, {inputs.back()}, rate);
      render.push_back("--signal");
      render.push_back(std::to_string(p["id"].get<int>()) + "=" + mono.string());
      file.push_back("-c");
      file.push_back(std::to_string(which) + ":" + symbols.at(p["id"].get<std::size_t>()));
    }
    for (const auto& [id, v] : s.values) {
      render.push_back("--set");
      render.push_back(std::to_string(id) + "=" + numberText(v));
      apply.insert(apply.end(), {"-c", symbols.at(static_cast<std::size_t>(id)), numberText(v)});
      file.insert(file.end(),
                  {"-p", symbols.at(static_cast<std::size_t>(id)) + ":" + numberText(v)});
    }
    // A module without audio inputs gets a silent file, whose channel nothing takes.
    fs::path in = folder / "in.wav";
    writeWav(in,
             inputs.empty() ? std::vector<std::vector<float>>{std::vector<float>(frames)} : inputs,
             rate);
    fs::path rendered = folder / "rendered.wav";
    render.insert(render.end(), {"-o", rendered.string()});
    Ran r = runTessel(render);
    ASSERT_EQ(0, r.code) << what << ": " << r.err;
    // Silence by design only from the streaming source: the others give something to compare.
    bool silent = true;
    for (const auto& channel : readWav(rendered))
      for (float x : channel)
        silent &= x == 0.0f;
    EXPECT_EQ(s.module == "streaming", silent) << what;
    // lv2apply runs one frame at a time; it cannot feed a plug-in without audio inputs.
    if (!inputs.empty()) {
      fs::path out = folder / "lv2apply.wav";
      std::vector<std::string> args = {"-i", in.string(), "-o", out.string()};
      args.insert(args.end(), apply.begin(), apply.end());
      args.push_back(uriOf(e));
      Ran a = runHost("lv2apply", args);
      ASSERT_EQ(0, a.code) << what << ": " << a.err;
      expectSameBits(rendered, out, what + " in lv2apply");
    }
    for (int block : {1, 64, 1000, 4097}) {
      fs::path out = folder / ("lv2file-" + std::to_string(block) + ".wav");
      std::vector<std::string> args = {
          "-i", in.string(), "-o", out.string(), "-b", std::to_string(block), "--ignore-clipping"};
      args.insert(args.end(), file.begin(), file.end());
      args.push_back(uriOf(e));
      Ran f = runHost("lv2file", args);
      ASSERT_EQ(0, f.code) << what << ": " << f.err;
      expectSameBits(rendered, out, what + " in lv2file, blocks of " + std::to_string(block));
    }
  }
}

// lv2bench runs each plug-in through a second of audio in blocks of 512 and reports its time.
TEST(Lv2Hosts, BenchRunsEveryPlugin) {
  for (const auto& e : offered()) {
    Ran r = runHost("lv2bench", {"-n", "48000", "-b", "512", uriOf(e)});
    EXPECT_EQ(0, r.code) << uriOf(e) << r.err;
    std::regex line("(^|\n)[0-9]+\\.[0-9]+ " + uriOf(e) + "\n");
    EXPECT_TRUE(std::regex_search(r.out, line)) << uriOf(e) << ": " << r.out << r.err;
  }
}

// jalv loads each plug-in into a JACK server of the test's own (the dummy driver, no sound card)
// and registers a JACK port for every audio port, named by its symbol.
TEST(Lv2Hosts, JalvLoadsEachAndRegistersItsPorts) {
  TempDir dir;
  std::string server = "tessel-lv2-" + std::to_string(getpid());
  Environment env = hostEnvironment();
  env.push_back({"JACK_DEFAULT_SERVER", server});
  env.push_back({"JACK_NO_AUDIO_RESERVATION", "1"});
  Spawned jackd("/usr/bin/jackd", {"-r", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                env, dir.path / "jackd.log");
  Ran wait = runProgram("/usr/bin/jack_wait", {"-w", "-t", "20"}, env);
  ASSERT_EQ(0, wait.code) << wait.out << wait.err << jackd.printed();
  for (const auto& e : offered()) {
    std::string client = e["name"];
    std::set<std::string> expected;
    std::vector<std::string> symbols = symbolsOf(e);
    for (const auto& p : e["description"]["pins"])
      if (isAudioPin(p)) expected.insert(client + ":" + symbols.at(p["id"].get<std::size_t>()));
    Spawned jalv("/usr/bin/jalv", {"-x", "-n", client, uriOf(e)}, env,
                 dir.path / (client + ".log"));
    // Until its ports are there; a plug-in without audio ports registers none, so it gets a
    // moment to fail to load instead.
    std::set<std::string> seen;
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && jalv.running()) {
      Ran lsp = runProgram("/usr/bin/jack_lsp", {}, env);
      seen.clear();
      std::istringstream lines(lsp.out);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind(client + ":", 0) == 0) seen.insert(line);
      if (seen == expected && (!expected.empty() || std::chrono::steady_clock::now() >
                                                        start + std::chrono::milliseconds(300)))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(expected, seen) << client << ": " << jalv.printed();
    EXPECT_TRUE(jalv.running()) << client << ": " << jalv.printed();
    // Its report comes out as it ends (a pipe gets it in one piece).
    EXPECT_TRUE(jalv.stop()) << client << " did not end on SIGTERM";
    std::string printed = jalv.printed();
    EXPECT_NE(std::string::npos, printed.find("Plugin:       " + uriOf(e))) << printed;
    EXPECT_NE(std::string::npos, printed.find("JACK Name:    " + client)) << printed;
  }
  EXPECT_TRUE(jackd.stop()) << jackd.printed();
}

} // namespace
} // namespace tessel::test::lv2
