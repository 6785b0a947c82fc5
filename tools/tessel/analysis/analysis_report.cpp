/*
 * Turns a ChannelAnalysis into text, one line for the channel and one for each segment, or into a
 * JSON object with the measurements as numbers or null. toneSummary picks the one description that
 * fits the channel and leaves its wording to the small text helpers; body adds levels, partials
 * and discarded samples, and analysisLine applies body to the channel and then to each segment.
 * analysisJson takes the same path through fill, which serves channel and segment alike. Nothing
 * is measured or kept here, so the output depends only on the struct passed in.
 */
#include "analysis_report.h"

#include "core/names.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tessel::cli {

namespace {

// The harmonic a frequency is, 0 when it is none.
long harmonicOf(const ChannelAnalysis& a, double hz) {
  if (!a.fundamental || a.harmonics.empty()) return 0;
  // The nearest multiple counts only within the resolution of the analysis. With a 440 Hz
  // fundamental and bins of 0.25 Hz the limit is 2 Hz: 1321 Hz is 1 Hz from 3 x 440 and gives 3,
  // while 1330 Hz is 10 Hz off and gives 0.
  long k = std::lround(hz / a.fundamental->hz);
  return k >= 1 && std::fabs(hz - k * a.fundamental->hz) <= ALIAS_RESOLUTION_BINS * a.spectrum.binHz
             ? k
             : 0;
}

// JSON has no infinity or NaN, so these become null. The level of a silent channel gets here as
// -inf from dbOf.
nlohmann::ordered_json jsonNumber(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
}

std::string seconds(double s) { return number(s, "%.4g s"); }

// A rate of 0, the struct's default, gives 0 instead of a division by zero.
double secondsAt(const ChannelAnalysis& a, std::size_t frame) {
  return a.rate > 0 ? static_cast<double>(frame) / a.rate : 0.0;
}

// "2 s", "1 and 3 s", "1, 2 and 3 s".
std::string timesText(const ChannelAnalysis& a) {
  std::string s;
  for (std::size_t i = 0; i < a.changesAt.size(); ++i) {
    if (i) s += i + 1 == a.changesAt.size() ? " and " : ", ";
    s += number(secondsAt(a, a.changesAt[i]), "%.4g");
  }
  return s + " s";
}

std::string changesText(const ChannelAnalysis& a) {
  std::string what = a.changesFound ? "the sound changes" : "the settings change";
  // Only changes found in the sound are called "throughout", when fewer than two are listed and a
  // count would say little. Otherwise the count is given, as in "the sound changes 12 times,
  // measured as one".
  if (a.changesFound && a.mixesSegments && a.changesAt.size() < 2)
    return what + " throughout, measured as one";
  if (a.mixesSegments)
    return what + " " + std::to_string(a.changesAt.size()) + " times, measured as one";
  return std::to_string(a.segments.size()) + " segments, " + what + " at " + timesText(a);
}

std::string holdText(std::size_t samples, double rate) {
  return std::to_string(samples) + " samples (" + number(1000.0 * samples / rate, "%.4g ms") + ")";
}

// a.steps must hold a value; toneSummary tests it before calling.
std::string stepsText(const ChannelAnalysis& a) {
  const HeldSteps& s = *a.steps;
  std::string t = "held steps, " + std::to_string(s.levels) + " levels from " +
                  number(s.low, "%+.4g") + " to " + number(s.high, "%+.4g");
  // A shortest hold of 0 means no hold both starts and ends within the channel, so there is no
  // length to state and the changes are counted instead. Equal holds are tested before regular
  // ones because they are regular too. Holds of 480 and 1440 samples at 48000 Hz read "each held
  // 480 samples (10 ms) or a multiple".
  if (s.shortestHold == 0)
    t += ", " + std::to_string(s.changes) + (s.changes == 1 ? " change" : " changes");
  else if (s.longestHold == s.shortestHold)
    t += ", each held " + holdText(s.shortestHold, a.rate);
  else if (s.regular)
    t += ", each held " + holdText(s.shortestHold, a.rate) + " or a multiple";
  else
    t += ", held " + std::to_string(s.shortestHold) + " to " + holdText(s.longestHold, a.rate);
  if (s.periodSeconds) t += ", repeating about every " + number(*s.periodSeconds, "%.4g s");
  return t;
}

std::string tonesText(const ChannelAnalysis& a) {
  std::string s = "tones ";
  for (std::size_t i = 0; i < a.tones.size(); ++i) {
    if (i) s += i + 1 == a.tones.size() ? " and " : ", ";
    s += number(a.tones[i].lowest.hz, "%.3f Hz");
  }
  if (a.levelsVary) s += ", their levels varying";
  // One tone without harmonics is enough to make this false; the text then does not claim that
  // nothing else was there.
  bool measured = true;
  for (const auto& t : a.tones)
    measured = measured && !t.harmonics.empty();
  if (a.alias)
    s += ", strongest other component " + number(a.alias->db, "%.1f dB") + " at " +
         number(a.alias->hz, "%.0f Hz");
  else if (!measured)
    s += ", other components not measured";
  else
    s += ", nothing else above " + number(ALIAS_FLOOR_DB, "%.0f dBFS");
  return s;
}

// An offset below 5e-6 is written as a plain 0, since five decimals would show only a signed zero
// such as -0.00000.
std::string levelsText(const ChannelAnalysis& a) {
  // A channel measured per segment: its own levels are over all of them.
  std::string s = std::string(a.segments.empty() ? ", " : "; ") + "peak " +
                  number(dbOf(a.peak), "%.1f dBFS") + ", RMS " + number(dbOf(a.rms), "%.1f dBFS") +
                  ", DC " + (std::fabs(a.dc) < 5e-6 ? std::string("0") : number(a.dc, "%+.5f"));
  return s;
}

// What follows the name: the tone, the levels, the partials.
std::string body(const ChannelAnalysis& a) {
  // Levels are left out for silence, where they would be -inf.
  if (a.silent) return toneSummary(a);
  std::string s = toneSummary(a) + levelsText(a);
  if (a.highestPartialHz) {
    s += ", partials to " + number(*a.highestPartialHz, "%.0f Hz");
    // 1 is the fundamental itself and 0 no harmonic, so neither gets a note.
    if (long k = harmonicOf(a, *a.highestPartialHz); k > 1)
      s += " (harmonic " + std::to_string(k) + ")";
  }
  if (a.nonFinite) s += ", " + std::to_string(a.nonFinite) + " samples not finite (counted as 0)";
  if (a.beyondFloat)
    s += ", " + std::to_string(a.beyondFloat) +
         " samples beyond the float range, which the analysis reads (counted as 0)";
  return s;
}

// ordered_json keeps keys in the order they are added, so the order of these assignments is the
// order in the output. Holds go from samples to seconds, and a hold of 0, meaning none was
// complete, becomes null.
nlohmann::ordered_json stepsJson(const HeldSteps& s, double rate) {
  nlohmann::ordered_json j;
  j["levels"] = s.levels;
  j["low"] = s.low;
  j["high"] = s.high;
  j["changes"] = s.changes;
  j["shortest_hold_s"] = s.shortestHold ? jsonNumber(s.shortestHold / rate) : nullptr;
  j["longest_hold_s"] = s.longestHold ? jsonNumber(s.longestHold / rate) : nullptr;
  j["regular"] = s.regular;
  j["period_s"] = s.periodSeconds ? jsonNumber(*s.periodSeconds) : nullptr;
  return j;
}

void fill(nlohmann::ordered_json& j, const ChannelAnalysis& a) {
  j["silent"] = a.silent;
  j["constant"] = a.constant;
  j["peak_dbfs"] = jsonNumber(dbOf(a.peak));
  j["rms_dbfs"] = jsonNumber(dbOf(a.rms));
  j["dc"] = a.dc;
  j["non_finite_samples"] = a.nonFinite;
  j["beyond_float_samples"] = a.beyondFloat;
  j["pitch_changes"] = a.pitchChanges;
  j["fundamental_hz"] = a.fundamental ? jsonNumber(a.fundamental->hz) : nullptr;
  j["fundamental_dbfs"] = a.fundamental ? jsonNumber(a.fundamental->db) : nullptr;
  j["highest_partial_hz"] = a.highestPartialHz ? jsonNumber(*a.highestPartialHz) : nullptr;
  // Relative to the fundamental or the strongest tone, unlike the dbfs values around it.
  j["alias_db"] = a.alias ? jsonNumber(a.alias->db) : nullptr;
  j["alias_hz"] = a.alias ? jsonNumber(a.alias->hz) : nullptr;
  // Components this close to a harmonic are not told from it.
  bool harmonics = !a.harmonics.empty() || (!a.tones.empty() && !a.tones[0].harmonics.empty());
  j["alias_resolution_hz"] =
      harmonics ? jsonNumber(ALIAS_RESOLUTION_BINS * a.spectrum.binHz) : nlohmann::ordered_json();
  // The pitch key exists only when the pitch changes. The reference into j must be used before the
  // next key is added, because ordered_json stores its members in a vector that may move them as
  // it grows; the same holds for tones below.
  if (a.pitchChanges) {
    auto& track = j["pitch"] = nlohmann::ordered_json::array();
    for (const auto& p : a.pitch)
      track.push_back({{"seconds", p.seconds}, {"hz", p.hz ? jsonNumber(*p.hz) : nullptr}});
  }
  auto& tones = j["tones"] = nlohmann::ordered_json::array();
  for (const auto& t : a.tones)
    tones.push_back({{"hz", jsonNumber(t.lowest.hz)}, {"dbfs", jsonNumber(t.lowest.db)}});
  j["levels_vary"] = a.levelsVary;
  j["steps"] = a.steps ? stepsJson(*a.steps, a.rate) : nlohmann::ordered_json();
}

} // namespace

// Frames without a tone are skipped. lo starts at infinity and hi at 0, so the first tone found
// replaces both.
std::string pitchRange(const ChannelAnalysis& a) {
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  for (const auto& p : a.pitch)
    if (p.hz) {
      lo = std::min(lo, *p.hz);
      hi = std::max(hi, *p.hz);
    }
  return number(lo, "%.1f") + " to " + number(hi, "%.1f Hz");
}

// start counts from the beginning of the channel, so a segment starting at frame 96000 with 48000
// frames at 48000 Hz reads "2 to 3 s".
std::string spanText(const ChannelAnalysis& segment) {
  return number(secondsAt(segment, segment.start), "%.4g") + " to " +
         seconds(secondsAt(segment, segment.start + segment.frames));
}

// The order of the tests decides the wording: silence and separate segments end it early, and held
// steps and a changing pitch come before the steady tones, which do not describe them. Where
// segments were measured as one, the change text goes in front, as in "the sound changes 12 times,
// measured as one: no tone".
std::string toneSummary(const ChannelAnalysis& a) {
  if (a.silent) return "silent (all samples 0)";
  if (!a.segments.empty()) return changesText(a);
  std::string prefix = a.mixesSegments ? changesText(a) + ": " : std::string();
  if (a.steps) return prefix + stepsText(a);
  if (a.pitchChanges) return prefix + "pitch changes, " + pitchRange(a);
  if (a.constant) return prefix + "constant " + number(a.dc, "%+.5g") + ", no tone";
  if (!a.tones.empty()) return prefix + tonesText(a);
  if (!a.fundamental) return prefix + "no tone";
  std::string s = prefix + "fundamental " + number(a.fundamental->hz, "%.3f Hz");
  // Without an alias, empty harmonics tell "not measured" from "measured and none found".
  if (a.alias)
    s += ", alias " + number(a.alias->db, "%.1f dB") + " at " + number(a.alias->hz, "%.0f Hz");
  else if (a.harmonics.empty())
    s += ", alias not measured";
  else
    s += ", no alias above " + number(ALIAS_FLOOR_DB, "%.0f dBFS");
  return s;
}

std::string analysisLine(const std::string& name, const ChannelAnalysis& a) {
  std::string s = name + ": " + body(a);
  for (const auto& segment : a.segments)
    s += "\n  " + spanText(segment) + ": " + body(segment);
  return s;
}

nlohmann::ordered_json analysisJson(const std::string& name, const ChannelAnalysis& a) {
  nlohmann::ordered_json j;
  j["name"] = name;
  fill(j, a);
  // Filled before the next key is added to j, which could invalidate the reference; so is the list
  // of segments.
  auto& at = j["changes_at_s"] = nlohmann::ordered_json::array();
  for (std::size_t c : a.changesAt)
    at.push_back(secondsAt(a, c));
  j["changes_found"] = a.changesFound;
  j["mixes_segments"] = a.mixesSegments;
  auto& list = j["segments"] = nlohmann::ordered_json::array();
  for (const auto& segment : a.segments) {
    nlohmann::ordered_json one;
    one["start_s"] = secondsAt(segment, segment.start);
    one["end_s"] = secondsAt(segment, segment.start + segment.frames);
    fill(one, segment);
    list.push_back(std::move(one));
  }
  return j;
}

} // namespace tessel::cli
