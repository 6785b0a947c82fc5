// The bundle in a lilv host of our own: it drives the control-rate modules (lv2apply cannot, as
// they have no audio ports) and reads their outputs, watches run() for heap, lock and I/O calls,
// and runs several instances at once on several threads.
#include "lv2_support.h"
#include "rt_watch.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace tessel::test::lv2 {
namespace {

using json = nlohmann::json;

constexpr double rate = 48000;
// Every audio buffer holds this many samples, so no run may ask for more frames; run() does not
// check.
constexpr std::size_t longest = 5000;

class World {
public:
  // The bundle, and the standard's own (its plug-in classes among them).
  World() : world_(lilv_world_new()) {
    // lilv wants a bundle's URI to end in a slash. Naming the two bundles instead of searching
    // LV2_PATH keeps other plug-ins installed on the machine out of the tests.
    for (const std::string& dir :
         {std::string("file:///usr/lib/lv2/core.lv2/"), "file://" + bundle().string() + "/"}) {
      LilvNode* uri = lilv_new_uri(world_, dir.c_str());
      lilv_world_load_bundle(world_, uri);
      lilv_node_free(uri);
    }
    // The plug-in classes are read from the data of the specifications, so these have to be loaded
    // first.
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
  }
  ~World() { lilv_world_free(world_); }
  LilvWorld* get() const { return world_; }
  // Null when no loaded bundle has a plug-in of this URI. The result belongs to the world and must
  // not be freed; the node serves only for the lookup.
  const LilvPlugin* plugin(const std::string& uri) const {
    LilvNode* n = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), n);
    lilv_node_free(n);
    return p;
  }

private:
  LilvWorld* world_;
};

// One instance with a buffer per port: a control port holds its default until set.
class Instance {
public:
  // Instantiation can fail and leave instance_ null; the buffers are made all the same, but
  // nothing is connected or activated. run() and restart() need an instance for which made() is
  // true.
  explicit Instance(const LilvPlugin* p) : plugin_(p) {
    instance_ = lilv_plugin_instantiate(p, rate, nullptr);
    std::uint32_t n = lilv_plugin_get_num_ports(p);
    buffers_.resize(n);
    std::vector<float> defaults(n, 0.0f);
    // lilv writes NaN for a port that states no default, so the zeros above do not last for it. A
    // control output without a default then equals no expected value until a run writes it.
    lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < n; ++i) {
      bool audio = isAudio(i);
      buffers_[i].assign(audio ? longest : 1, audio ? 0.0f : defaults[i]);
      if (instance_) lilv_instance_connect_port(instance_, i, buffers_[i].data());
    }
    if (instance_) lilv_instance_activate(instance_);
  }
  ~Instance() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  bool made() const { return instance_ != nullptr; }
  bool isAudio(std::uint32_t port) const {
    const LilvPort* p = lilv_plugin_get_port_by_index(plugin_, port);
    const LilvNodes* classes = lilv_port_get_classes(plugin_, p);
    LILV_FOREACH(nodes, it, classes) {
      if (std::string(lilv_node_as_uri(lilv_nodes_get(classes, it))) ==
          "http://lv2plug.in/ns/lv2core#AudioPort")
        return true;
    }
    return false;
  }
  bool has(std::uint32_t port) const { return port < buffers_.size(); }
  // Refers to the connected float itself: a value written here is what the next run reads, and an
  // output read here is what the last run left. at() throws for a port the plug-in does not have.
  float& control(std::uint32_t port) { return buffers_.at(port)[0]; }
  std::vector<float>& audio(std::uint32_t port) { return buffers_.at(port); }
  // Copied into the connected buffer, which stays where the plug-in was told it is.
  void fill(std::uint32_t port, const std::vector<float>& samples) {
    std::copy(samples.begin(), samples.end(), buffers_.at(port).begin());
  }
  void run(std::uint32_t frames) { lilv_instance_run(instance_, frames); }
  // Connections, control values and audio contents stay as they are; only the plug-in's own state
  // is to start over.
  void restart() {
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  }

private:
  const LilvPlugin* plugin_;
  LilvInstance* instance_ = nullptr;
  std::vector<std::vector<float>> buffers_;
};

const World& world() {
  // Made at the first call and kept to the end of the program, so the plug-in pointers the tests
  // hold stay valid.
  static World w;
  return w;
}

// What the hosts read of each plug-in: the class the module's facts name, and for each control
// input the default of its description, the range of its facts (an enum's from its choices, with
// a scale point per choice) and the unit of its facts.
TEST(Lv2LilvHost, PortsCarryTheDescriptionsDefaultsAndTheFactsRangesUnitsAndClass) {
  LilvWorld* w = world().get();
  const std::string core = "http://lv2plug.in/ns/lv2core#";
  LilvNode* unitUri = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#unit");
  for (const auto& e : offered()) {
    const LilvPlugin* p = world().plugin(uriOf(e));
    ASSERT_TRUE(p) << uriOf(e);
    const json& facts = e["facts"];
    std::string cls = facts.contains("lv2") && facts["lv2"].contains("class")
                          ? facts["lv2"]["class"].get<std::string>()
                          : "Plugin";
    EXPECT_EQ(core + cls, lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(p))))
        << uriOf(e);
    for (const auto& pin : e["description"]["pins"]) {
      if (isAudioPin(pin) || !isInputPin(pin)) continue;
      // The id serves twice: as a number it is the port index, as a string the key into the facts,
      // since JSON keys are strings.
      std::string id = std::to_string(pin["id"].get<int>()), what = uriOf(e) + " port " + id;
      const LilvPort* port = lilv_plugin_get_port_by_index(p, pin["id"].get<std::uint32_t>());
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(p, port, &def, &min, &max);
      ASSERT_TRUE(def && min && max) << what;
      const json& initial = pin["initial"];
      EXPECT_EQ(initial.is_boolean() ? (initial.get<bool>() ? 1.0f : 0.0f) : initial.get<float>(),
                lilv_node_as_float(def))
          << what;
      // A range under the facts' "lv2" is looked up last and so wins over the general one. With
      // neither, only an enum's range is checked, further down.
      const json* range = nullptr;
      if (facts.contains("pins") && facts["pins"].contains(id)) range = &facts["pins"][id]["range"];
      if (facts.contains("lv2") && facts["lv2"].contains("pins") &&
          facts["lv2"]["pins"].contains(id) && facts["lv2"]["pins"][id].contains("range"))
        range = &facts["lv2"]["pins"][id]["range"];
      if (range) {
        EXPECT_EQ((*range)[0].get<float>(), lilv_node_as_float(min)) << what;
        EXPECT_EQ((*range)[1].get<float>(), lilv_node_as_float(max)) << what;
      }
      if (pin["datatype"] == "enum") {
        const json& choices = pin["choices"];
        // The choices are taken to be in ascending order: the first gives the minimum, the last
        // the maximum.
        EXPECT_EQ(choices.front()["value"].get<float>(), lilv_node_as_float(min)) << what;
        EXPECT_EQ(choices.back()["value"].get<float>(), lilv_node_as_float(max)) << what;
        LilvScalePoints* points = lilv_port_get_scale_points(p, port);
        // Keyed by value, the two maps compare equal whatever order lilv returns the points in.
        std::map<float, std::string> labels, expected;
        LILV_FOREACH(scale_points, it, points) {
          const LilvScalePoint* sp = lilv_scale_points_get(points, it);
          labels[lilv_node_as_float(lilv_scale_point_get_value(sp))] =
              lilv_node_as_string(lilv_scale_point_get_label(sp));
        }
        lilv_scale_points_free(points);
        for (const auto& c : choices)
          expected[c["value"].get<float>()] = c["label"];
        EXPECT_EQ(expected, labels) << what;
      }
      LilvNodes* units = lilv_port_get_value(p, port, unitUri);
      std::string unit =
          units && lilv_nodes_size(units) ? lilv_node_as_uri(lilv_nodes_get_first(units)) : "";
      // The nodes own the URI, which was copied into unit before they go. A port without a unit
      // leaves unit empty, just as wanted stays empty when the facts name none.
      lilv_nodes_free(units);
      std::string wanted;
      if (facts.contains("lv2") && facts["lv2"].contains("pins") &&
          facts["lv2"]["pins"].contains(id) && facts["lv2"]["pins"][id].contains("unit"))
        wanted = "http://lv2plug.in/ns/extensions/units#" +
                 facts["lv2"]["pins"][id]["unit"].get<std::string>();
      EXPECT_EQ(wanted, unit) << what;
      // lilv_port_get_range hands these nodes over to the caller, unlike the port pointer, which
      // the plug-in keeps.
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
    }
  }
  lilv_node_free(unitUri);
}

// Control inputs by pin id, then the output pin 2 (0 for the float switch) read after a run;
// a second step changes some inputs and reads the output again.
struct Step {
  // Inputs not named here keep their value from the step before, or their default in the first
  // step.
  std::map<std::uint32_t, float> set;
  float expected;
};
struct ControlCase {
  const char* module;
  std::uint32_t output;
  std::vector<Step> steps;
};

TEST(Lv2LilvHost, DrivesTheControlRateModulesAndReadsTheirOutputs) {
  // In int_adder 3 + 4 is 7; then input 1 becomes -10 while input 0 is still 3, giving -7; the
  // empty third step runs again with nothing changed. float_power leans on its defaults: 1 with no
  // input set and 8 once input 1 is 3 mean a base of 2 and an exponent of 0.
  const ControlCase cases[] = {
      {"int_adder", 2, {{{{0, 3}, {1, 4}}, 7}, {{{1, -10}}, -7}, {{}, -7}}},
      {"int_mult", 2, {{{{0, 6}, {1, -7}}, -42}, {{{0, 0}}, 0}}},
      {"float_adder", 2, {{{{0, 1.5f}, {1, 2.25f}}, 3.75f}, {{{0, -2.25f}}, 0}}},
      {"float_mult", 2, {{{{0, 1.5f}, {1, -2}}, -3}, {{{1, 4}}, 6}}},
      {"float_power", 2, {{{}, 1}, {{{1, 3}}, 8}, {{{0, 3}, {1, 2}}, 9}}},
      {"bool_and_gate", 2, {{{}, 0}, {{{0, 1}, {1, 1}}, 1}, {{{1, 0}}, 0}}},
      {"bool_or_gate", 2, {{{}, 0}, {{{0, 1}}, 1}, {{{0, 0}, {1, 1}}, 1}}},
      {"float_switch", 0, {{{}, 0}, {{{1, 1}}, 1}, {{{2, 5}, {3, -2}}, 5}, {{{1, 0}}, -2}}},
  };
  // A fresh instance for each length and case: the outputs must not depend on how long a run is,
  // nor on an earlier case.
  for (std::uint32_t frames : {1u, 64u, 4097u})
    for (const auto& c : cases) {
      Instance in(world().plugin(std::string("urn:tessel:") + c.module));
      ASSERT_TRUE(in.made()) << c.module;
      int step = 0;
      for (const auto& s : c.steps) {
        for (const auto& [port, v] : s.set)
          in.control(port) = v;
        in.run(frames);
        EXPECT_EQ(s.expected, in.control(c.output))
            << c.module << " step " << step << ", runs of " << frames;
        ++step;
      }
    }
}

// Every plug-in, first run included, through runs of several lengths and a changed control
// value: run() makes no heap, lock, sleep or I/O call.
TEST(Lv2LilvHost, RunCallsNothingThatBlocks) {
  // Without a working watch a tally of zero would prove nothing.
  ASSERT_TRUE(host::RtWatch::available());
  for (const auto& e : offered()) {
    Instance in(world().plugin(uriOf(e)));
    ASSERT_TRUE(in.made()) << uriOf(e);
    int which = 0;
    for (const auto& p : e["description"]["pins"])
      if (isAudioPin(p) && isInputPin(p))
        in.fill(p["id"], testSignal(e, p, which++, longest, static_cast<int>(rate)));
    host::RtTally tally;
    int block = 0;
    for (std::uint32_t frames : {1u, 64u, 4097u, 5000u, 3u}) {
      // The changes add up: the fifth run sees the default plus 5, with no regard to the port's
      // range.
      for (const auto& p : e["description"]["pins"])
        if (!isAudioPin(p) && isInputPin(p)) in.control(p["id"]) += 1.0f;
      // Armed just around run(), so the test's own allocations, such as those for the signals,
      // stay out of the tally. One tally gathers all five runs.
      host::RtWatch::arm(tally, {block++, static_cast<int>(frames)});
      in.run(frames);
      host::RtWatch::disarm();
    }
    EXPECT_EQ(0, tally.total()) << tally.describe("run() of " + uriOf(e));
  }
}

// The output of one oscillator run alone, and of several run at once on threads of their own.
std::vector<float> play(const LilvPlugin* p, std::uint32_t waveformPort, float waveform,
                        std::uint32_t outPort) {
  Instance in(p);
  in.control(waveformPort) = waveform;
  std::vector<float> out;
  // The offset tells the ports apart, and the ripple of period 7 moves on by one sample per run:
  // port 2 at sample 5 of run 4 gets 0.03 + 0.001 * (9 % 7) = 0.032. Nothing else enters the
  // input, so two calls with the same arguments feed the plug-in alike.
  for (int run = 0; run < 40; ++run) {
    // Every audio port: the outputs are written over by the run.
    for (std::uint32_t port = 0; port < 17; ++port)
      if (in.has(port) && in.isAudio(port))
        for (std::size_t i = 0; i < 1000; ++i)
          in.audio(port)[i] = 0.01f * static_cast<float>(port + 1) +
                              0.001f * static_cast<float>((i + static_cast<std::size_t>(run)) % 7);
    in.run(1000);
    out.insert(out.end(), in.audio(outPort).begin(), in.audio(outPort).begin() + 1000);
  }
  return out;
}

TEST(Lv2LilvHost, InstancesOnSeveralThreadsPlayAsEachAlone) {
  const LilvPlugin* osc = world().plugin("urn:tessel:osc_ctrl");
  const LilvPlugin* osc4 = world().plugin("urn:tessel:audio_osc4");
  ASSERT_TRUE(osc && osc4);
  struct Job {
    const LilvPlugin* p;
    std::uint32_t waveformPort, outPort;
    float waveform;
    std::vector<float> alone, together;
  };
  // All jobs are added before the first thread starts: the threads hold references into this
  // vector, and growth could move its elements.
  std::vector<Job> jobs;
  for (float w = 0; w < 5; ++w) {
    jobs.push_back({osc, 4, 5, w, {}, {}});
    jobs.push_back({osc4, 1, 2, w, {}, {}});
  }
  for (auto& j : jobs)
    j.alone = play(j.p, j.waveformPort, j.waveform, j.outPort);
  std::vector<std::thread> threads;
  // Each thread writes only the together of its own job, and the results are read after the joins,
  // so no lock is needed.
  for (auto& j : jobs)
    threads.emplace_back([&j] { j.together = play(j.p, j.waveformPort, j.waveform, j.outPort); });
  for (auto& t : threads)
    t.join();
  for (const auto& j : jobs) {
    EXPECT_EQ(j.alone, j.together)
        << lilv_node_as_uri(lilv_plugin_get_uri(j.p)) << " waveform " << j.waveform;
    // Two silent outputs would be equal as well, so silence is ruled out.
    EXPECT_NE(std::vector<float>(j.alone.size(), 0.0f), j.alone);
  }
}

// Deactivated and activated again, an instance starts over as a new one does.
TEST(Lv2LilvHost, ActivatedAgainAnInstanceStartsOver) {
  for (const auto& e : offered()) {
    Instance in(world().plugin(uriOf(e)));
    ASSERT_TRUE(in.made()) << uriOf(e);
    const json& pins = e["description"]["pins"];
    int which = 0;
    // Set once for both passes, so that a difference between them can come only from what
    // restart() left behind.
    for (const auto& p : pins)
      if (isAudioPin(p) && isInputPin(p))
        in.fill(p["id"], testSignal(e, p, which++, longest, static_cast<int>(rate)));
      else if (isInputPin(p))
        in.control(p["id"]) = 1.0f;
    std::vector<std::vector<float>> first, again;
    for (auto* runs : {&first, &again}) {
      for (std::uint32_t frames : {700u, 1u, 3000u}) {
        in.run(frames);
        std::vector<float> seen;
        for (const auto& p : pins) {
          if (isInputPin(p)) continue;
          auto id = p["id"].get<std::uint32_t>();
          if (isAudioPin(p))
            seen.insert(seen.end(), in.audio(id).begin(), in.audio(id).begin() + frames);
          else
            seen.push_back(in.control(id));
        }
        runs->push_back(seen);
      }
      // After the first pass this is the step under test; after the second it no longer affects
      // the result.
      in.restart();
    }
    EXPECT_EQ(first, again) << uriOf(e);
  }
}

} // namespace
} // namespace tessel::test::lv2
