/*
 * Turns what the rack saw and what the module facts say into short notes on channels that came out
 * silent or play no tone. channelSources resolves names such as "osc:out" to a module and pin;
 * explainChannels then reads those sources beside the channel names and the silent flags, so one
 * index must mean the same channel in all three lists. Reasons are tried in a fixed order:
 * frequency out of range, asleep in block 0, silent by design, a control output that stayed 0. The
 * rack itself is only read.
 */
#include "render_notes.h"
#include "core/names.h"

#include "core/module_facts.h"
#include "pin_value.h"

#include <algorithm>
#include <cstdio>

namespace tessel::cli {

namespace {

std::string hz(double v) { return number(v) + " Hz"; }

const host::PinInfo* pinById(const host::Description& d, int id) {
  for (const auto& p : d.pins)
    if (p.id == id) return &p;
  return nullptr;
}

// A name without a colon comes back whole, since substr takes npos as the rest of the string.
std::string moduleName(const std::string& channel) { return channel.substr(0, channel.find(':')); }

// The rack's note on a module that asked to sleep in its first block; empty when there is none.
std::string sleptAtOnce(const Rack& rack, int module, const std::string& name) {
  std::string start = name + " (" + rack.description(module).id + ") asked to sleep in block 0 ";
  // The match is on the opening words, so `start` must stay in step with the text the rack writes.
  // The blank after the 0 ends the block number.
  for (const auto& n : rack.notes())
    if (n.compare(0, start.size(), start) == 0) return n;
  return {};
}

// Why a static frequency plays nothing: above the module's limit or below its lowest.
std::string outOfRange(const Rack& rack, const ChannelSource& c, const GivenInputs& given,
                       const std::string& name, double rate) {
  const host::Description& d = rack.description(c.module);
  const ModuleFacts* f = moduleFacts(d.id);
  const Voice* v = f ? voiceOf(*f, c.pin) : nullptr;
  const host::PinInfo* in = v ? pinById(d, v->frequency) : nullptr;
  // Without the user's inputs the frequency is not known, and a pin without a voice has no range
  // to compare with.
  if (!given.known || !in) return {};
  auto it = given.values.find({c.module, v->frequency});
  if (it != given.values.end() && !it->second) return {}; // a signal
  // An input the user left alone is judged by the pin's default, so a default outside the range is
  // reported too.
  double value = it != given.values.end() ? *it->second : host::defaultValue(*in).asFloat();
  // Both ends are compared in Hz. With hzPerUnit 1000 a value of 15 is 15000 Hz; a limitShare of
  // 0.25 at a rate of 48000 puts the limit at 12000 Hz, so that value is above it.
  double played = value * f->hzPerUnit, limit = f->limitShare * rate;
  std::string what = in->name + " = " + number(value) + " is " + hz(played);
  if (played > limit)
    return what + ", above " + name + "'s limit of " + hz(limit) + " at " + hz(rate);
  // The negated >= also catches a NaN, which fails both comparisons.
  if (!(played >= f->lowestHz)) return what + ", below " + name + "'s lowest, " + hz(f->lowestHz);
  return {};
}

std::string sleepReason(const Rack& rack, int module, const std::string& name,
                        const GivenInputs& given, const std::string& command) {
  const host::Description& d = rack.description(module);
  const ModuleFacts* f = moduleFacts(d.id);
  const host::PinInfo* sleep = f ? pinById(d, f->sleepPin) : nullptr;
  // With no sleep pin known there is no setting to advise, so the text falls back to what the
  // module did.
  if (!sleep)
    return name + " asked to sleep at once while declaring its outputs streaming, so it " +
           "computed nothing";
  std::string s = name + " sleeps at once with " + sleep->name + " = 0";
  // A signal also has an entry in `values`, though an empty one, so a missing entry is what marks
  // the default.
  if (given.known && !given.values.count({module, sleep->id})) s += " (its default)";
  if (command == "render") return s + "; add --set " + sleep->name + "=" + f->awake + " to hear it";
  return s + "; set its " + sleep->name + " to " + f->awake + " to hear it";
}

} // namespace

std::vector<ChannelSource> channelSources(const Rack& rack,
                                          const std::vector<std::string>& channels) {
  std::vector<ChannelSource> out;
  for (const auto& ch : channels) {
    ChannelSource s;
    std::size_t colon = ch.find(':');
    // The first colon splits the name, so a pin name may hold further colons but a module name may
    // not.
    int m = colon == std::string::npos ? -1 : rack.find(ch.substr(0, colon));
    const host::PinInfo* p =
        m < 0 ? nullptr : host::findPin(rack.description(m), ch.substr(colon + 1));
    if (p) {
      s.module = m;
      s.pin = p->id;
      s.audio = isAudio(*p);
    }
    // Pushed even when nothing was found, with module -1, to keep the sources in step with
    // `channels`.
    out.push_back(s);
  }
  return out;
}

std::optional<double> upperLimitHz(const Rack& rack, const ChannelSource& c, double rate) {
  if (c.module < 0) return std::nullopt;
  const ModuleFacts* f = moduleFacts(rack.description(c.module).id);
  if (!f || !voiceOf(*f, c.pin)) return std::nullopt;
  return f->limitShare * rate;
}

RenderNotes explainChannels(const Rack& rack, const std::vector<std::string>& channels,
                            const std::vector<ChannelSource>& sources,
                            const std::vector<bool>& silent, const GivenInputs& given,
                            const std::string& command, double rate) {
  RenderNotes out;
  std::vector<std::string> reasons(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const ChannelSource& src = sources[c];
    if (src.module < 0) continue;
    std::string name = moduleName(channels[c]);
    std::string range = outOfRange(rack, src, given, name, rate);
    // A channel can be out of range and still carry samples that are not 0. It gets its note at
    // once and needs no reason below.
    if (!range.empty() && !silent[c]) {
      out.lines.push_back("note: " + channels[c] + " plays no tone: " + range);
      continue;
    }
    if (!silent[c]) continue;
    std::string& why = reasons[c];
    const ModuleFacts* f = moduleFacts(rack.description(src.module).id);
    if (!range.empty()) {
      why = range;
    } else if (std::string n = sleptAtOnce(rack, src.module, name); !n.empty()) {
      why = sleepReason(rack, src.module, name, given, command);
      // The rack's own note is handed back word for word, so that the caller can recognise it
      // among the rack's notes.
      out.covered.push_back(n);
    } else if (f && !f->silentWhy.empty()) {
      why = name + ": " + f->silentWhy;
    } else if (!src.audio) {
      why = "a control output that stayed 0 with these inputs";
    }
  }
  bool all = std::all_of(silent.begin(), silent.end(), [](bool s) { return s; });
  // Equal reasons fold into one line when all channels are silent. An empty reason counts as a
  // value here, so one unexplained channel among explained ones forces the longer list.
  bool same = std::all_of(reasons.begin(), reasons.end(),
                          [&](const std::string& r) { return r == reasons.front(); });
  // all_of is true for an empty list, so the second test keeps a render without channels from
  // being called silent and keeps reasons.front() valid.
  if (all && !silent.empty()) {
    if (same)
      out.lines.push_back("the output is all zeros" +
                          (reasons.front().empty() ? std::string() : ": " + reasons.front()));
    else {
      out.lines.push_back("the output is all zeros:");
      for (std::size_t c = 0; c < channels.size(); ++c)
        out.lines.push_back("  " + channels[c] + ": " +
                            (reasons[c].empty() ? "no reason known" : reasons[c]));
    }
    return out;
  }
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (silent[c])
      out.lines.push_back("note: " + channels[c] + " is silent (all samples 0)" +
                          (reasons[c].empty() ? std::string() : ": " + reasons[c]));
  return out;
}

} // namespace tessel::cli
