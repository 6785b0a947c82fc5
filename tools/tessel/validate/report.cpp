/*
 * Turns finished plug-in reports into plain text, a JSON object and JUnit XML, and lists the
 * checks and levels themselves. Each report form takes its lines from the report's checks and its
 * totals from a Counts filled from the same checks, so the forms agree on the numbers. The XML
 * also gives each failure the command that repeats it, with the report's seed and the options of
 * the run. The functions return what they build, print nothing and keep no state between calls.
 */
#include "report.h"
#include "core/inputs.h"
#include "core/shell_words.h"

#include "utf16.h"

#include <cstdio>

namespace tessel::validate {

namespace {

// There is always at least one space after the text, so a name too long for its column still
// stands apart from the next one: "passed" padded to 9 gets three spaces, a word of nine letters
// or more gets one.
std::string pad(const std::string& s, std::size_t n) {
  return s.size() >= n ? s + " " : s + std::string(n - s.size(), ' ');
}

// Text fit for an attribute or element content: valid UTF-8, the markup characters as
// references, and the control characters XML 1.0 has no place for as U+FFFD.
std::string xmlText(const std::string& raw) {
  // The text is made valid UTF-8 first, so the loop can go byte by byte: the bytes of a multi-byte
  // character are all 0x80 or above and match neither the markup cases nor the control range, and
  // pass through unchanged.
  std::string out;
  for (char ch : host::validUtf8(raw)) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    // A parser turns a bare line break or tab inside an attribute into a space; as references they
    // survive, which keeps a multi-line reason whole.
    case '\n':
      out += "&#10;";
      break;
    case '\t':
      out += "&#9;";
      break;
    default:
      if (c < 0x20)
        out += "\xEF\xBF\xBD";
      else
        out += ch;
    }
  }
  return out;
}

// The leading space lets calls be chained straight after an element's name. The value is escaped
// here, so callers pass it raw; escaping it before would show the references as text.
std::string attr(const char* key, const std::string& value) {
  return std::string(" ") + key + "=\"" + xmlText(value) + "\"";
}

// JUnit times are in seconds while the reports hold milliseconds: 1500 becomes "1.500", and
// anything under half a millisecond "0.000".
std::string secondsOf(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", ms / 1000);
  return buf;
}

// The id is left out when empty, and the repeat when it is 0, which means a run without --repeat.
// With both it reads "name (id), repeat 2", so repeated runs of one plug-in get suites of
// different names.
std::string suiteName(const PluginReport& r) {
  return cli::textOf(r.file.filename()) + (r.id.empty() ? "" : " (" + r.id + ")") +
         (r.repeat ? ", repeat " + std::to_string(r.repeat) : "");
}

const char* kindOf(const Check& c) {
  return c.needs == Check::AudioSide ? "audio"
         : c.needs == Check::GuiSide ? "gui"
         : c.needs == Check::Library ? "library"
                                     : "file";
}

} // namespace

// The status is the index into n, so the values of Status must stay within its six slots; a new
// status needs a larger array and a place in text() and json().
void Counts::add(const PluginReport& r) {
  for (const auto& c : r.checks)
    ++n[static_cast<int>(c.status)];
}

// Passed and failed are told even at zero, the others only when they occur: "12 passed, 0 failed,
// 1 warning".
std::string Counts::text() const {
  std::string t = std::to_string(of(Status::Passed)) + " passed, " +
                  std::to_string(of(Status::Failed)) + " failed";
  if (int w = of(Status::Warning))
    t += ", " + std::to_string(w) + (w == 1 ? " warning" : " warnings");
  if (of(Status::Skipped)) t += ", " + std::to_string(of(Status::Skipped)) + " skipped";
  if (int e = of(Status::ExpectedStop))
    t += ", " + std::to_string(e) + (e == 1 ? " expected stop" : " expected stops");
  if (of(Status::Known)) t += ", " + std::to_string(of(Status::Known)) + " known";
  return t;
}

nlohmann::json Counts::json() const {
  return {{"passed", of(Status::Passed)},
          {"failed", of(Status::Failed)},
          {"warnings", of(Status::Warning)},
          {"skipped", of(Status::Skipped)},
          {"expectedStops", of(Status::ExpectedStop)},
          {"known", of(Status::Known)}};
}

// The seed of the whole run is enough to repeat one check, because checkSeed mixes it with the
// check's name: alone or among the others, the check draws the same numbers.
std::string repeatCommand(const Options& o, const PluginReport& r, const CheckResult& c) {
  auto joined = [](const char* option, const std::vector<std::int32_t>& v) {
    std::string s;
    for (std::int32_t n : v)
      s += (s.empty() ? "" : ",") + std::to_string(n);
    // An empty list leaves the option out altogether instead of passing it without a value.
    return s.empty() ? s : std::string(" ") + option + " " + cli::shellWord(s);
  };
  // The anchors hold --only to this one name, so a check whose name merely contains it is not run
  // too. Name and path go through shellWord because they may hold characters a shell would act on.
  return "tessel validate --strictness " + std::to_string(o.strictness) + " --seed " +
         std::to_string(r.seed) + joined("--rates", o.rates) + joined("--blocks", o.blocks) +
         " --only " + cli::shellWord("^" + c.name + "$") + " " +
         cli::shellWord(cli::textOf(r.file));
}

std::string reportText(const PluginReport& r, const Options& o, bool quiet) {
  std::string out;
  for (const auto& c : r.checks) {
    if (quiet && c.status != Status::Failed) continue;
    std::string line = "  " + pad(statusWord(c.status), 9) + pad(c.name, 22) + c.reason;
    // A check without a reason would otherwise end in the padding of its name column.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  // A plug-in without failures yields an empty string in quiet mode, with no heading or totals.
  // When there are failures, the totals below still count the checks whose lines were left out.
  if (quiet && out.empty()) return out;
  Counts counts;
  counts.add(r);
  return suiteName(r) + ", strictness " + std::to_string(o.strictness) + ", seed " +
         std::to_string(r.seed) + (o.randomOrder ? ", random order" : "") + "\n" + out + "  => " +
         statusWord(r.overall()) + ": " + counts.text() + "\n";
}

nlohmann::json reportJson(const PluginReport& r, const Options&) {
  nlohmann::json checks = nlohmann::json::array();
  for (const auto& c : r.checks)
    checks.push_back({{"name", c.name},
                      {"status", statusWord(c.status)},
                      {"reason", c.reason},
                      {"seed", r.seed},
                      {"milliseconds", c.ms}});
  Counts counts;
  counts.add(r);
  return {{"file", cli::textOf(r.file)},
          {"id", r.id},
          {"seed", r.seed},
          {"repeat", r.repeat},
          {"status", statusWord(r.overall())},
          {"counts", counts.json()},
          {"loadError", r.loadError},
          {"checks", checks}};
}

std::string junitXml(const std::vector<PluginReport>& reports, const Options& o) {
  Counts total;
  for (const auto& r : reports)
    total.add(r);
  // Sums the slots of all statuses, so skipped and known checks are part of the number of tests,
  // as each has its testcase below.
  auto tests = [](const Counts& c) {
    int n = 0;
    for (int k : c.n)
      n += k;
    return std::to_string(n);
  };
  double all = 0;
  for (const auto& r : reports)
    for (const auto& c : r.checks)
      all += c.ms;
  // The schema CI servers read has no skipped count for all the suites; each suite has its own.
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
                  attr("name", "tessel validate") + attr("tests", tests(total)) +
                  attr("failures", std::to_string(total.of(Status::Failed))) + attr("errors", "0") +
                  attr("time", secondsOf(all)) + ">\n";
  for (const auto& r : reports) {
    Counts counts;
    counts.add(r);
    double ms = 0;
    for (const auto& c : r.checks)
      ms += c.ms;
    x += "  <testsuite" + attr("name", suiteName(r)) + attr("tests", tests(counts)) +
         attr("failures", std::to_string(counts.of(Status::Failed))) + attr("errors", "0") +
         attr("skipped", std::to_string(counts.of(Status::Skipped))) + attr("time", secondsOf(ms)) +
         ">\n";
    x += "    <properties>\n      <property" + attr("name", "file") +
         attr("value", cli::textOf(r.file)) + "/>\n      <property" + attr("name", "seed") +
         attr("value", std::to_string(r.seed)) + "/>\n      <property" +
         attr("name", "strictness") + attr("value", std::to_string(o.strictness)) +
         "/>\n    </properties>\n";
    for (const auto& c : r.checks) {
      x += "    <testcase" + attr("classname", cli::textOf(r.file.filename())) +
           attr("name", c.name) + attr("time", secondsOf(c.ms));
      // The testcase tag is still open here and each case closes it in its own way, so a status
      // without a case would leave the XML malformed.
      switch (c.status) {
      case Status::Passed:
        x += "/>\n";
        break;
      case Status::Failed: {
        std::string message = c.reason + "; seed " + std::to_string(r.seed) +
                              "; to repeat: " + repeatCommand(o, r, c);
        // The stack goes into the element's text only; the message attribute stays a single
        // summary with the seed and the command.
        std::string text =
            message + (c.stack.empty() ? "" : "\n\nthe stack of the crashing thread:\n" + c.stack);
        x += ">\n      <failure" + attr("message", message) + attr("type", "failed") + ">" +
             xmlText(text) + "</failure>\n    </testcase>\n";
        break;
      }
      case Status::Skipped:
        x += ">\n      <skipped" + attr("message", c.reason) + "/>\n    </testcase>\n";
        break;
      // JUnit has no result for these three, so they carry neither a failure nor a skipped
      // element: CI counts them as passed, and the status word in the output tells them apart.
      case Status::Warning:
      case Status::ExpectedStop:
      case Status::Known:
        x += ">\n      <system-out>" +
             xmlText(std::string(statusWord(c.status)) + ": " + c.reason) +
             "</system-out>\n    </testcase>\n";
        break;
      }
    }
    x += "  </testsuite>\n";
  }
  return x + "</testsuites>\n";
}

nlohmann::json checksJson() {
  nlohmann::json checks = nlohmann::json::array(), levelList = nlohmann::json::array();
  for (const auto& c : allChecks())
    checks.push_back(
        {{"name", c.name}, {"kind", kindOf(c)}, {"level", c.level}, {"summary", c.summary}});
  for (const auto& l : levels())
    levelList.push_back({{"level", l.level}, {"adds", l.adds}});
  return {{"checks", checks}, {"levels", levelList}};
}

std::string checksText() {
  std::string out;
  const auto& all = levels();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Level& l = all[k];
    // A level lists the checks from its own number up to, but not including, the next level's:
    // with levels 3 and 5 in a row, a check of level 4 appears under 3. The last level has no
    // next, and 11 lets it take in checks of level 10. This needs levels() in ascending order.
    int next = k + 1 < all.size() ? all[k + 1].level : 11;
    out += "level " + std::to_string(l.level) + (k == 0 ? ": " : " adds ") + l.adds + "\n";
    for (const auto& c : allChecks())
      if (c.level >= l.level && c.level < next)
        out += "  " + pad(c.name, 22) + pad(kindOf(c), 8) + pad(std::to_string(c.level), 3) +
               c.summary + "\n";
  }
  return out;
}

} // namespace tessel::validate
