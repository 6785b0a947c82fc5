#include "rack.h"
#include "core/inputs.h"
#include "core/names.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace tessel::cli {

struct Rack::Event {
  std::int32_t time, type, pin;
  std::vector<std::uint8_t> payload;
};

// The host's audio services for one module of the rack: what the module sends goes on along its
// connections at once.
class RackHost : public host::AudioHost {
public:
  RackHost(Rack& rack, int module) : rack_(rack), module_(module) { record = false; }
  std::int32_t MP_STDCALL sendPinValue(std::int32_t position, std::int32_t pinId, std::int32_t size,
                                       const void* data) override {
    rack_.routeValue(module_, pinId, position, static_cast<const std::uint8_t*>(data), size);
    return mp::MP_RESULT_OK;
  }
  std::int32_t MP_STDCALL sendPinStreaming(std::int32_t position, std::int32_t pinId,
                                           std::int32_t on) override {
    rack_.routeStreaming(module_, pinId, position, on != 0);
    return mp::MP_RESULT_OK;
  }
  std::int32_t MP_STDCALL requestSleep() override {
    slept = true;
    return mp::MP_RESULT_OK;
  }
  bool slept = false;

private:
  Rack& rack_;
  int module_;
};

// An audio input that nothing is connected to: its signal, and the changes of its constant
// that fall in the block being run, in the order they come.
struct StaticInput {
  Signal signal;
  std::vector<std::pair<std::int32_t, float>> changes; // position, new constant
};

struct Rack::Module {
  std::string name;
  host::Description d; // its pins numbered 0, 1, 2 ... as the rules have it
  std::unique_ptr<host::Library> lib;
  std::unique_ptr<RackHost> host;
  std::unique_ptr<host::AudioInstance> instance;
  std::map<int, std::vector<float>> buffers; // audio outputs and unconnected audio inputs
  std::map<int, StaticInput> inputs;         // unconnected audio inputs
  std::map<int, host::PinValue> values;      // unconnected control inputs
  std::set<int> connected;                   // inputs fed by a connection
  std::vector<Event> pending;                // events for the block being run
  // By pin id: where each output goes (from wire()), a control pin's values sent in this block
  // and the last one before it.
  struct Target {
    int module, pin;
  };
  std::vector<std::vector<Target>> targets;
  std::vector<std::vector<std::pair<std::int32_t, float>>> controlChanges;
  std::vector<float> controlHeld;
  std::map<int, bool> declared; // audio outputs: last declared streaming state
  bool asleep = false;
  bool sleepNoted = false;

  // The pin with this id; null for an id the description does not have.
  const host::PinInfo* pinAt(std::int32_t id) const {
    return id >= 0 && static_cast<std::size_t>(id) < d.pins.size()
               ? &d.pins[static_cast<std::size_t>(id)]
               : nullptr;
  }
};

Rack::Rack(double rate, int block, std::uint64_t seed, double seconds)
    : rate_(rate), block_(block), seed_(seed),
      inputFrames_(std::max<std::int64_t>(1, std::llround(seconds * rate))) {}

Rack::~Rack() {
  // Instances go before their libraries.
  for (auto& m : modules_)
    m->instance.reset();
}

int Rack::add(const std::string& name, const std::filesystem::path& plugin) {
  if (find(name) >= 0) throw UserError("two modules are called " + name);
  auto m = std::make_unique<Module>();
  m->name = name;
  std::vector<std::string> problems;
  try {
    std::string bytes = host::readDescriptionBytes(textOf(plugin));
    m->d = host::parseDescription(bytes);
    problems = host::checkDescriptionContent(bytes);
  } catch (const std::exception& e) {
    throw UserError(name + ": " + e.what());
  }
  // Pins are addressed by their ids; a description that numbers them wrongly cannot be wired.
  if (!problems.empty())
    throw UserError(name + ": its description breaks the rules (" + problems.front() +
                    (problems.size() > 1 ? ", and " + std::to_string(problems.size() - 1) + " more"
                                         : std::string()) +
                    "); tessel validate lists them");
  if (!m->d.hasAudio || m->d.hasGui)
    throw UserError(name + ": " + m->d.id + " is a GUI-side module, which does not process audio");
  m->lib = std::make_unique<host::Library>(plugin);
  inputFiles_.push_back({plugin, "the plug-in of module " + name});
  std::size_t pins = m->d.pins.size();
  m->targets.assign(pins, {});
  m->controlChanges.assign(pins, {});
  m->controlHeld.assign(pins, 0.0f);
  int index = static_cast<int>(modules_.size());
  m->host = std::make_unique<RackHost>(*this, index);
  m->host->sampleRate = static_cast<float>(rate_);
  m->host->blockSize = block_;
  m->instance = std::make_unique<host::AudioInstance>(*m->lib, host::toUtf16(m->d.id), *m->host);
  for (const auto& p : m->d.pins) {
    if (isAudio(p)) {
      m->buffers[p.id].assign(static_cast<std::size_t>(block_), 0.0f);
      if (isInput(p)) m->inputs[p.id].signal.value = defaultValue(p).asFloat();
    } else if (isInput(p) && p.datatype != host::Datatype::String) {
      m->values[p.id] = defaultValue(p);
    }
  }
  modules_.push_back(std::move(m));
  return index;
}

int Rack::find(const std::string& name) const {
  for (std::size_t i = 0; i < modules_.size(); ++i)
    if (modules_[i]->name == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> Rack::names() const {
  std::vector<std::string> out;
  for (const auto& m : modules_)
    out.push_back(m->name);
  return out;
}

const host::Description& Rack::description(int module) const { return modules_.at(module)->d; }

const host::PinInfo& Rack::pin(int module, const std::string& name, const char* role) const {
  const Module& m = *modules_.at(static_cast<std::size_t>(module));
  bool ambiguous = false;
  const host::PinInfo* p = findPin(m.d, name, &ambiguous);
  if (ambiguous) {
    std::vector<std::string> ids;
    for (const auto& q : m.d.pins)
      if (q.name == name) ids.push_back(std::to_string(q.id));
    std::string listed;
    for (std::size_t i = 0; i < ids.size(); ++i)
      listed += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + ids[i];
    throw UserError(m.name + ": several pins are called \"" + name + "\" (ids " + listed +
                    "); give the one you mean by its id");
  }
  if (!p) {
    std::vector<std::string> names;
    for (const auto& q : m.d.pins)
      if (std::string(role) == "input"    ? isInput(q)
          : std::string(role) == "output" ? isOutput(q)
                                          : true)
        names.push_back(q.name);
    throw UserError(m.name + " (" + m.d.id + ") has no pin \"" + name + "\"" +
                    suggestion(name, names));
  }
  if (std::string(role) == "input" && !isInput(*p))
    throw UserError(m.name + ": pin \"" + p->name + "\" is an output");
  if (std::string(role) == "output" && !isOutput(*p))
    throw UserError(m.name + ": pin \"" + p->name + "\" is an input");
  return *p;
}

namespace {

// For an enum pin, the names it takes.
std::string choiceList(const host::PinInfo& p, const std::string& value) {
  std::vector<std::string> labels;
  for (const auto& c : choices(p))
    labels.push_back(c.label);
  return labels.empty() ? std::string() : suggestion(value, labels);
}

// A control value: a number as the number it is, text as written (a number that does not fit
// may still be a choice's label). A value the pin does not take is the user's mistake.
host::PinValue controlValue(const std::string& module, const host::PinInfo& p,
                            const GivenValue& given) {
  std::optional<host::PinValue> v;
  if (given.number) v = host::numberValue(p, *given.number, given.whole);
  if (!v) v = host::parseValue(p, given.text);
  if (!v)
    throw UserError(module + ": \"" + given.text + "\" is no " + host::datatypeText(p) + " for \"" +
                    p.name + "\"" + choiceList(p, given.text));
  return *v;
}

} // namespace

void Rack::set(int module, const std::string& pinName, const GivenValue& value) {
  Module& m = *modules_.at(static_cast<std::size_t>(module));
  const host::PinInfo& p = pin(module, pinName, "input");
  if (m.connected.count(p.id)) throw UserError(m.name + ": \"" + p.name + "\" is connected");
  if (!isAudio(p)) {
    m.values[p.id] = controlValue(m.name, p, value);
    return;
  }
  Signal& s = m.inputs[p.id].signal;
  if (value.number) {
    s = Signal{};
    s.value = static_cast<float>(*value.number);
    return;
  }
  std::string error;
  std::vector<std::string> found;
  auto parsed = parseSignal(value.text, inputFrames_, rate_, error, found);
  if (!parsed) throw UserError(m.name + ": \"" + p.name + "\": " + error);
  if (parsed->kind == Signal::File)
    inputFiles_.push_back({pathOf(value.text), "the signal file of " + m.name + ":" + p.name});
  for (const auto& n : found)
    note(m.name + ": \"" + p.name + "\": " + n);
  s = *parsed;
}

void Rack::setAt(double seconds, int module, const std::string& pinName, const GivenValue& value) {
  const host::PinInfo& p = pin(module, pinName, "input");
  Module& m = *modules_.at(static_cast<std::size_t>(module));
  if (m.connected.count(p.id)) throw UserError(m.name + ": \"" + p.name + "\" is connected");
  host::PinValue v;
  if (!isAudio(p)) {
    v = controlValue(m.name, p, value);
  } else {
    if (m.inputs[p.id].signal.streams())
      throw UserError(m.name + ": \"" + p.name + "\" carries a signal; only a constant changes");
    v.datatype = host::Datatype::Float;
    if (value.number) {
      v.f = static_cast<float>(*value.number);
    } else {
      std::string error;
      std::vector<std::string> found;
      auto s = parseSignal(value.text, inputFrames_, rate_, error, found);
      if (!s || s->streams()) throw UserError(m.name + ": \"" + value.text + "\" is no number");
      v.f = s->value;
    }
  }
  timed_.push_back({static_cast<std::int64_t>(std::llround(seconds * rate_)), module, p.id, v});
}

void Rack::connect(int from, const std::string& fromPin, int to, const std::string& toPin) {
  const host::PinInfo& out = pin(from, fromPin, "output");
  const host::PinInfo& in = pin(to, toPin, "input");
  Module& target = *modules_.at(static_cast<std::size_t>(to));
  std::string what = modules_[from]->name + ":" + out.name + " -> " + target.name + ":" + in.name;
  if (isAudio(out) != isAudio(in))
    throw UserError(what + ": an audio pin connects to audio pins only");
  if (!isAudio(out) &&
      host::datatypeInfo(out.datatype).carries != host::datatypeInfo(in.datatype).carries)
    throw UserError(what + ": " + host::datatypeText(out) + " does not connect to " +
                    host::datatypeText(in));
  if (target.connected.count(in.id)) throw UserError(what + ": that input is connected already");
  target.connected.insert(in.id);
  target.inputs.erase(in.id);
  target.values.erase(in.id);
  connections_.push_back({from, out.id, to, in.id, isAudio(out)});
}

std::string Rack::output(int module, const std::string& pinName) {
  const host::PinInfo& p = pin(module, pinName, "output");
  channels_.push_back({module, p.id, isAudio(p)});
  return modules_[module]->name + ":" + p.name;
}

void Rack::note(const std::string& n) {
  if (std::find(notes_.begin(), notes_.end(), n) == notes_.end()) notes_.push_back(n);
}

// What a module sends goes on at once to the inputs its output feeds, found by the pin's id.
void Rack::routeValue(int module, std::int32_t pinId, std::int32_t position,
                      const std::uint8_t* data, std::int32_t size) {
  Module& m = *modules_[module];
  const host::PinInfo* p = m.pinAt(pinId);
  if (!p || isAudio(*p)) return;
  std::vector<std::uint8_t> bytes;
  if (data && size > 0) bytes.assign(data, data + size);
  for (const auto& t : m.targets[static_cast<std::size_t>(pinId)])
    modules_[t.module]->pending.push_back({position, EVENT_PIN_VALUE, t.pin, bytes});
  m.controlChanges[static_cast<std::size_t>(pinId)].push_back(
      {position, fromBytes(*p, bytes).asFloat()});
}

void Rack::routeStreaming(int module, std::int32_t pinId, std::int32_t position, bool streaming) {
  Module& m = *modules_[module];
  m.declared[pinId] = streaming;
  const host::PinInfo* p = m.pinAt(pinId);
  if (!p || !isAudio(*p)) return;
  for (const auto& t : m.targets[static_cast<std::size_t>(pinId)])
    modules_[t.module]->pending.push_back(
        {position, streaming ? EVENT_STREAM_ON : EVENT_STREAM_OFF, t.pin, {}});
}

std::vector<std::int64_t> Rack::changesReaching(int module) const {
  std::vector<bool> feeds(modules_.size(), false);
  feeds[static_cast<std::size_t>(module)] = true;
  // Along the connections backwards, until no module is added.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& c : connections_)
      if (feeds[static_cast<std::size_t>(c.to)] && !feeds[static_cast<std::size_t>(c.from)])
        grew = feeds[static_cast<std::size_t>(c.from)] = true;
  }
  std::vector<std::int64_t> out;
  for (const auto& t : timed_)
    if (feeds[static_cast<std::size_t>(t.module)]) out.push_back(t.sample);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Upstream first, so that what a module sends in a block reaches its listeners in that block.
std::vector<int> Rack::order() const {
  std::size_t n = modules_.size();
  std::vector<int> indegree(n, 0), out;
  for (const auto& c : connections_)
    ++indegree[static_cast<std::size_t>(c.to)];
  std::vector<int> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (indegree[i] == 0) ready.push_back(static_cast<int>(i));
  while (!ready.empty()) {
    int m = ready.front();
    ready.erase(ready.begin());
    out.push_back(m);
    for (const auto& c : connections_)
      if (c.from == m && --indegree[static_cast<std::size_t>(c.to)] == 0) ready.push_back(c.to);
  }
  if (out.size() != n) throw UserError("the connections form a loop");
  return out;
}

// Buffers attached (an audio input fed by a connection shares its source's buffer), and where
// each output goes.
void Rack::wire() {
  for (auto& m : modules_) {
    for (auto& t : m->targets)
      t.clear();
    for (auto& [id, buf] : m->buffers)
      m->instance->attach(id, buf.data());
  }
  for (const auto& c : connections_) {
    modules_[c.from]->targets[static_cast<std::size_t>(c.fromPin)].push_back({c.to, c.toPin});
    if (c.audio)
      modules_[c.to]->instance->attach(c.toPin, modules_[c.from]->buffers[c.fromPin].data());
  }
}

// The host's first block: the initial update and the state of every unconnected input.
void Rack::queueStart() {
  for (auto& m : modules_) {
    m->pending.push_back({0, EVENT_INITIAL_UPDATE, -1, {}});
    for (const auto& [id, v] : m->values)
      m->pending.push_back({0, EVENT_PIN_VALUE, id, v.bytes()});
    for (const auto& [id, in] : m->inputs)
      m->pending.push_back({0, in.signal.streams() ? EVENT_STREAM_ON : EVENT_STREAM_OFF, id, {}});
  }
}

// The changes due in the block from `first`, in their order: a control value as its event; a
// static input's constant into that input's changes, and the stream-off event that tells the
// module its input holds another constant.
void Rack::queueChanges(std::int64_t first, std::size_t& next) {
  for (; next < timed_.size() && timed_[next].sample < first + block_; ++next) {
    const Timed& t = timed_[next];
    Module& m = *modules_[t.module];
    auto pos = static_cast<std::int32_t>(std::max<std::int64_t>(0, t.sample - first));
    auto in = m.inputs.find(t.pin);
    if (in != m.inputs.end()) {
      in->second.changes.push_back({pos, t.value.f});
      m.pending.push_back({pos, EVENT_STREAM_OFF, t.pin, {}});
    } else {
      m.pending.push_back({pos, EVENT_PIN_VALUE, t.pin, t.value.bytes()});
    }
  }
}

// Unconnected audio inputs: a signal's samples, or a constant that may change at a sample.
void Rack::fillInputs(int module, std::int64_t first, std::int64_t total,
                      std::vector<std::uint64_t>& noise) {
  Module& m = *modules_[module];
  for (auto& [id, in] : m.inputs) {
    float* buf = m.buffers[id].data();
    std::uint64_t& state =
        noise[static_cast<std::size_t>(module) * 64 + static_cast<std::size_t>(id % 64)];
    auto change = in.changes.begin();
    for (int i = 0; i < block_; ++i) {
      for (; change != in.changes.end() && change->first <= i; ++change)
        in.signal.value = change->second;
      buf[i] = in.signal.at(first + i, total, rate_, state);
    }
    in.changes.clear();
  }
}

// One block of one module, unless it sleeps and nothing is there for it.
void Rack::process(int module, std::int64_t block) {
  Module& m = *modules_[module];
  for (auto& changes : m.controlChanges)
    changes.clear();
  if (m.asleep && m.pending.empty()) return;
  std::stable_sort(m.pending.begin(), m.pending.end(),
                   [](const Event& x, const Event& y) { return x.time < y.time; });
  host::EventList list;
  for (const auto& e : m.pending)
    list.raw(e.time, e.type, e.pin, e.payload);
  m.pending.clear();
  m.host->slept = false;
  m.instance->process(block_, list.empty() ? nullptr : &list);
  m.asleep = m.host->slept;
  if (!m.asleep || m.sleepNoted) return;
  for (const auto& [pinId, on] : m.declared)
    if (on) {
      note(m.name + " (" + m.d.id + ") asked to sleep in block " + std::to_string(block) +
           " while declaring its outputs streaming: it computes nothing more until an event "
           "arrives for it");
      m.sleepNoted = true;
      break;
    }
}

// The output channels: an audio output's samples, a control output held from value to value.
void Rack::writeChannels(std::int64_t first, std::int64_t frames, std::vector<float>& out) {
  std::size_t nc = channels_.size();
  for (std::size_t c = 0; c < nc; ++c) {
    Module& m = *modules_[channels_[c].module];
    auto pinId = static_cast<std::size_t>(channels_[c].pin);
    if (channels_[c].audio) {
      const float* buf = m.buffers[channels_[c].pin].data();
      for (std::int64_t i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(first + i) * nc + c] = buf[i];
    } else {
      float& held = m.controlHeld[pinId];
      const auto& changes = m.controlChanges[pinId];
      std::size_t k = 0;
      for (std::int64_t i = 0; i < frames; ++i) {
        for (; k < changes.size() && changes[k].first <= i; ++k)
          held = changes[k].second;
        out[static_cast<std::size_t>(first + i) * nc + c] = held;
      }
    }
  }
}

std::vector<float> Rack::run(double seconds, const std::function<void(double)>& progress) {
  std::vector<int> sequence = order();
  if (channels_.empty()) throw UserError("nothing to write: no outputs chosen");
  std::int64_t total = std::max<std::int64_t>(1, std::llround(seconds * rate_));
  std::int64_t blocks = (total + block_ - 1) / block_;
  std::vector<float> frames(static_cast<std::size_t>(total) * channels_.size(), 0.0f);
  wire();
  queueStart();
  // Changes at one sample keep the order they were given in.
  std::stable_sort(timed_.begin(), timed_.end(),
                   [](const Timed& a, const Timed& b) { return a.sample < b.sample; });
  std::size_t nextTimed = 0;
  std::vector<std::uint64_t> noise(modules_.size() * 64, seed_);
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = seed_ * 0x9E3779B97F4A7C15ull + i;

  for (std::int64_t b = 0; b < blocks; ++b) {
    std::int64_t first = b * block_;
    queueChanges(first, nextTimed);
    for (int index : sequence) {
      fillInputs(index, first, total, noise);
      process(index, b);
    }
    writeChannels(first, std::min<std::int64_t>(block_, total - first), frames);
    if (progress && (b % 256 == 0 || b + 1 == blocks))
      progress(static_cast<double>(b + 1) / blocks);
  }
  return frames;
}

} // namespace tessel::cli
