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
  long k = std::lround(hz / a.fundamental->hz);
  return k >= 1 && std::fabs(hz - k * a.fundamental->hz) <= ALIAS_RESOLUTION_BINS * a.spectrum.binHz
             ? k
             : 0;
}

nlohmann::ordered_json jsonNumber(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
}

} // namespace

std::string pitchRange(const ChannelAnalysis& a) {
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  for (const auto& p : a.pitch)
    if (p.hz) {
      lo = std::min(lo, *p.hz);
      hi = std::max(hi, *p.hz);
    }
  return number(lo, "%.1f") + " to " + number(hi, "%.1f Hz");
}

std::string toneSummary(const ChannelAnalysis& a) {
  if (a.silent) return "silent (all samples 0)";
  if (a.pitchChanges) return "pitch changes, " + pitchRange(a);
  if (a.constant) return "constant " + number(a.dc, "%+.5g") + ", no tone";
  if (!a.fundamental) return "no tone";
  std::string s = "fundamental " + number(a.fundamental->hz, "%.3f Hz");
  if (a.alias)
    s += ", alias " + number(a.alias->db, "%.1f dB") + " at " + number(a.alias->hz, "%.0f Hz");
  else if (a.harmonics.empty())
    s += ", alias not measured";
  else
    s += ", no alias above " + number(ALIAS_FLOOR_DB, "%.0f dBFS");
  return s;
}

std::string analysisLine(const std::string& name, const ChannelAnalysis& a) {
  std::string s = name + ": ";
  if (a.silent) return s + toneSummary(a);
  s += toneSummary(a) + ", peak " + number(dbOf(a.peak), "%.1f dBFS") + ", RMS " +
       number(dbOf(a.rms), "%.1f dBFS") + ", DC " +
       (std::fabs(a.dc) < 5e-6 ? std::string("0") : number(a.dc, "%+.5f"));
  if (a.highestPartialHz) {
    s += ", partials to " + number(*a.highestPartialHz, "%.0f Hz");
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
  j["peak_dbfs"] = jsonNumber(dbOf(a.peak));
  j["rms_dbfs"] = jsonNumber(dbOf(a.rms));
  j["dc"] = a.dc;
  j["non_finite_samples"] = a.nonFinite;
  j["pitch_changes"] = a.pitchChanges;
  j["fundamental_hz"] = a.fundamental ? jsonNumber(a.fundamental->hz) : nullptr;
  j["fundamental_dbfs"] = a.fundamental ? jsonNumber(a.fundamental->db) : nullptr;
  j["highest_partial_hz"] = a.highestPartialHz ? jsonNumber(*a.highestPartialHz) : nullptr;
  j["alias_db"] = a.alias ? jsonNumber(a.alias->db) : nullptr;
  j["alias_hz"] = a.alias ? jsonNumber(a.alias->hz) : nullptr;
  // Components this close to a harmonic are not told from it.
  j["alias_resolution_hz"] = a.harmonics.empty()
                                 ? nlohmann::ordered_json()
                                 : jsonNumber(ALIAS_RESOLUTION_BINS * a.spectrum.binHz);
  if (a.pitchChanges) {
    auto& track = j["pitch"] = nlohmann::ordered_json::array();
    for (const auto& p : a.pitch)
      track.push_back({{"seconds", p.seconds}, {"hz", p.hz ? jsonNumber(*p.hz) : nullptr}});
  }
  return j;
}

} // namespace tessel::cli
