/*
 * Turns one channel's finished measurements into words and JSON, measuring nothing itself. The
 * text line is built around the tone summary, which tests the channel's states in a fixed order,
 * and adds levels, offset and partials to it. The JSON reads the same fields but writes null where
 * the text leaves a value out or words it differently. Both trust that the analysis has filled its
 * fields consistently, for instance a pitch track wherever the pitch changes.
 */
#include "analysis_report.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tessel::cli {

namespace {

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The harmonic a frequency is, 0 when it is none.
long harmonicOf(const ChannelAnalysis& a, double hz) {
  // Without measured harmonics these lie under 4 bins apart, so the 8-bin tolerance below would
  // match any frequency. With bins of 0.18 Hz it is about 1.5 Hz: over a fundamental of 440 Hz,
  // 880.5 Hz is harmonic 2 and 890 Hz is none.
  if (!a.fundamental || a.harmonics.empty()) return 0;
  long k = std::lround(hz / a.fundamental->hz);
  return k >= 1 && std::fabs(hz - k * a.fundamental->hz) <= ALIAS_RESOLUTION_BINS * a.spectrum.binHz
             ? k
             : 0;
}

// JSON has no infinity, so the -inf that dbOf gives for level 0 becomes null.
nlohmann::ordered_json number(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
}

} // namespace

// Needs at least one frame with a pitch, else the bounds keep their starting values; pitchChanges
// is set only from three such frames on.
std::string pitchRange(const ChannelAnalysis& a) {
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  for (const auto& p : a.pitch)
    if (p.hz) {
      lo = std::min(lo, *p.hz);
      hi = std::max(hi, *p.hz);
    }
  return fmt("%.1f", lo) + " to " + fmt("%.1f Hz", hi);
}

std::string toneSummary(const ChannelAnalysis& a) {
  if (a.silent) return "silent (all samples 0)";
  if (a.pitchChanges) return "pitch changes, " + pitchRange(a);
  if (a.constant) return "constant " + fmt("%+.5g", a.dc) + ", no tone";
  if (!a.fundamental) return "no tone";
  std::string s = "fundamental " + fmt("%.3f Hz", a.fundamental->hz);
  // The alias is in dB below the fundamental, the floor in dBFS. No harmonics means they were too
  // close to measure, so silence about an alias would mislead.
  if (a.alias)
    s += ", alias " + fmt("%.1f dB", a.alias->db) + " at " + fmt("%.0f Hz", a.alias->hz);
  else if (a.harmonics.empty())
    s += ", alias not measured";
  else
    s += ", no alias above " + fmt("%.0f dBFS", ALIAS_FLOOR_DB);
  return s;
}

std::string analysisLine(const std::string& name, const ChannelAnalysis& a) {
  std::string s = name + ": ";
  if (a.silent) return s + toneSummary(a);
  // An offset that five decimals would show as zero is written as a plain 0, without a sign.
  s += toneSummary(a) + ", peak " + fmt("%.1f dBFS", dbOf(a.peak)) + ", RMS " +
       fmt("%.1f dBFS", dbOf(a.rms)) + ", DC " +
       (std::fabs(a.dc) < 5e-6 ? std::string("0") : fmt("%+.5f", a.dc));
  if (a.highestPartialHz) {
    s += ", partials to " + fmt("%.0f Hz", *a.highestPartialHz);
    if (long k = harmonicOf(a, *a.highestPartialHz); k > 1)
      s += " (harmonic " + std::to_string(k) + ")";
  }
  if (a.nonFinite) s += ", " + std::to_string(a.nonFinite) + " samples not finite (counted as 0)";
  return s;
}

nlohmann::ordered_json analysisJson(const std::string& name, const ChannelAnalysis& a) {
  nlohmann::ordered_json j;
  j["name"] = name;
  j["silent"] = a.silent;
  j["constant"] = a.constant;
  j["peak_dbfs"] = number(dbOf(a.peak));
  j["rms_dbfs"] = number(dbOf(a.rms));
  j["dc"] = a.dc;
  j["non_finite_samples"] = a.nonFinite;
  j["pitch_changes"] = a.pitchChanges;
  j["fundamental_hz"] = a.fundamental ? number(a.fundamental->hz) : nullptr;
  j["fundamental_dbfs"] = a.fundamental ? number(a.fundamental->db) : nullptr;
  j["highest_partial_hz"] = a.highestPartialHz ? number(*a.highestPartialHz) : nullptr;
  j["alias_db"] = a.alias ? number(a.alias->db) : nullptr;
  j["alias_hz"] = a.alias ? number(a.alias->hz) : nullptr;
  // Components this close to a harmonic are not told from it.
  j["alias_resolution_hz"] = a.harmonics.empty() ? nlohmann::ordered_json()
                                                 : number(ALIAS_RESOLUTION_BINS * a.spectrum.binHz);
  // A steady tone's track is left out, though the analysis holds one.
  if (a.pitchChanges) {
    auto& track = j["pitch"] = nlohmann::ordered_json::array();
    for (const auto& p : a.pitch)
      track.push_back({{"seconds", p.seconds}, {"hz", p.hz ? number(*p.hz) : nullptr}});
  }
  return j;
}

} // namespace tessel::cli
