/*
 * Writes and reads the messages between the validator's child and its parent, one JSON object to a
 * line, told apart by "event". parseMessage accepts a line only with the keys and types of its
 * kind; Transcript::take then decides whether the message may come at this point of the run. That
 * order matters, because take uses the message's index unchecked and relies on parseMessage having
 * held it to the range of allChecks(). Both put the cause of a refusal in `why`.
 */
#include "messages.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tessel::validate {

using nlohmann::json;

namespace {

std::string line(const json& j) {
  // Without indentation dump escapes line breaks inside strings, so the newline added here is the
  // only one. The replace handler turns invalid UTF-8 into U+FFFD, where the default would throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool knownStatus(const std::string& word, Status& s) {
  // Searches through statusWord, so reading and writing share one set of words.
  for (Status c : {Status::Passed, Status::Warning, Status::Failed, Status::Skipped})
    if (word == statusWord(c)) {
      s = c;
      return true;
    }
  return false;
}

// The index of a check, which must name it.
bool checkIndex(json& j, std::size_t& index, std::string& why) {
  const auto& checks = allChecks();
  // A missing index reads as null and a negative one is not unsigned, so both fail the first test.
  // The comparison is made in 64 bits, before the value is narrowed to size_t, so a huge index
  // cannot wrap into range on a 32-bit build.
  if (!j["index"].is_number_unsigned() || j["index"].get<std::uint64_t>() >= checks.size())
    return why = "no check has the index " + j["index"].dump(), false;
  index = j["index"].get<std::size_t>();
  if (!j["name"].is_string() || j["name"] != checks[index].name)
    return why = "check " + std::to_string(index) + " is not called " + j["name"].dump(), false;
  return true;
}

// A stack: up to MAX_FRAMES frames, each with its four keys alone.
bool crashFrames(const json& stack, std::vector<CrashFrame>& out) {
  if (!stack.is_array() || stack.size() > MAX_FRAMES) return false;
  for (const json& f : stack) {
    // The frame is const, where looking up a missing key is undefined, so contains comes before
    // each lookup. Four keys in all, with these four present, leaves no room for another.
    if (!f.is_object() || f.size() != 4 || !f.contains("module") || !f["module"].is_string() ||
        !f.contains("offset") || !f["offset"].is_number_unsigned() || !f.contains("symbol") ||
        !f["symbol"].is_string() || !f.contains("symbolOffset") ||
        !f["symbolOffset"].is_number_unsigned())
      return false;
    CrashFrame c{f["module"], f["offset"], f["symbol"], f["symbolOffset"]};
    if (c.module.size() > MAX_NAME || c.symbol.size() > MAX_NAME) return false;
    // When a later frame is refused, the earlier ones stay in `out`; parseMessage then returns no
    // message, so they are not seen.
    out.push_back(std::move(c));
  }
  return true;
}

std::string bounded(const std::string& text) {
  // The dots count towards the limit, so a cut text has exactly MAX_TEXT bytes. The cut may split
  // a UTF-8 character, whose remains line() replaces.
  return text.size() <= MAX_TEXT ? text : text.substr(0, MAX_TEXT - 3) + "...";
}

} // namespace

std::string describedLine(const std::string& id) {
  return line({{"event", "described"}, {"id", bounded(id)}});
}

std::string beginLine(std::size_t index) {
  // The index must lie within allChecks(). The name goes along so that checkIndex can tell when
  // the two sides disagree about the list.
  return line({{"event", "begin"}, {"index", index}, {"name", allChecks()[index].name}});
}

std::string resultLine(std::size_t index, Status status, const std::string& reason,
                       double milliseconds) {
  return line({{"event", "result"},
               {"index", index},
               {"name", allChecks()[index].name},
               {"status", statusWord(status)},
               {"reason", bounded(reason)},
               {"milliseconds", milliseconds}});
}

std::string endLine(std::size_t results) { return line({{"event", "end"}, {"results", results}}); }

std::string hungLine(std::size_t index, const std::string& reason) {
  return line({{"event", "hung"},
               {"index", index},
               {"name", allChecks()[index].name},
               {"reason", bounded(reason)}});
}

std::optional<Message> parseMessage(const std::string& text, std::string& why) {
  // Tested before parsing, so an oversized line costs no parse.
  if (text.size() > MAX_MESSAGE) return why = "a line too long to be a message", std::nullopt;
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j["event"].is_string())
    return why = "a line that is no message", std::nullopt;
  std::string event = j["event"];
  Message m;
  // The number of keys the kind has, "event" included: a begin has event, index and name, so 3; a
  // result adds status, reason and milliseconds, so 6.
  std::size_t keys = 0;
  if (event == "described") {
    m.kind = Message::Kind::Described;
    keys = 2;
    if (!j["id"].is_string()) return why = "a description without an identifier", std::nullopt;
    m.id = j["id"];
  } else if (event == "begin" || event == "result") {
    m.kind = event == "begin" ? Message::Kind::Begin : Message::Kind::Result;
    keys = event == "begin" ? 3 : 6;
    if (!checkIndex(j, m.index, why)) return std::nullopt;
    if (m.kind == Message::Kind::Result) {
      if (!j["status"].is_string() || !knownStatus(j["status"], m.status))
        return why = "a result whose status is " + j["status"].dump(), std::nullopt;
      if (!j["reason"].is_string()) return why = "a result without a reason", std::nullopt;
      m.reason = j["reason"];
      if (!j["milliseconds"].is_number() || !std::isfinite(j["milliseconds"].get<double>()) ||
          j["milliseconds"].get<double>() < 0)
        return why = "a result that took " + j["milliseconds"].dump() + " ms", std::nullopt;
      m.milliseconds = j["milliseconds"];
    }
  } else if (event == "hung") {
    m.kind = Message::Kind::Hung;
    keys = 4;
    if (!checkIndex(j, m.index, why)) return std::nullopt;
    if (!j["reason"].is_string()) return why = "a hang without a reason", std::nullopt;
    m.reason = j["reason"];
  } else if (event == "crashed") {
    m.kind = Message::Kind::Crashed;
    // Has to be asked before anything looks up "index", since the lookup itself would add the key.
    // A crash between checks carries neither index nor name, hence 3 keys instead of 5.
    m.inCheck = j.contains("index");
    keys = m.inCheck ? 5 : 3;
    if (m.inCheck && !checkIndex(j, m.index, why)) return std::nullopt;
    if (!j["sent"].is_string() || j["sent"].get_ref<const std::string&>().size() > MAX_TEXT)
      return why = "a crash without what was sent", std::nullopt;
    m.sent = j["sent"];
    if (!crashFrames(j["stack"], m.stack))
      return why = "a crash with a stack of another shape", std::nullopt;
  } else if (event == "end") {
    // Sets no kind, so Message's initial one must be End for take to treat this as the end.
    keys = 2;
    if (!j["results"].is_number_unsigned()) return why = "an end without a count", std::nullopt;
    m.results = j["results"].get<std::size_t>();
  } else {
    return why = "a message of the unknown kind " + j["event"].dump(), std::nullopt;
  }
  // Looking a key up adds it as null: a message with a key missing or one too many has a size
  // other than its kind's.
  if (j.size() != keys) return why = "a \"" + event + "\" message with other keys", std::nullopt;
  return m;
}

// Turns the running order around, from check to place: the order {2, 0, 1} gives place_ {1, 2, 0}.
// The order must hold each index below its size once. `resume` is a place in that order, not a
// check's index.
Transcript::Transcript(std::size_t resume, const std::vector<std::size_t>& order)
    : place_(order.size()), next_(resume) {
  for (std::size_t k = 0; k < order.size(); ++k)
    place_[order[k]] = k;
}

// Each refusal returns before any member changes, so a refused message leaves the state as it was.
bool Transcript::take(const Message& m, std::string& why) {
  const auto& checks = allChecks();
  auto name = [&](std::size_t i) { return std::string("\"") + checks[i].name + "\""; };
  if (ended_) return why = "a message after the end", false;
  if (hung_) return why = "a message after a hang", false;
  if (crashed_) return why = "a message after a crash", false;
  switch (m.kind) {
  case Message::Kind::Described:
    // The description is optional, but may come only once and before the first check begins.
    if (described_ || begun_) return why = "a second description", false;
    described_ = true;
    return true;
  case Message::Kind::Begin:
    if (open_) return why = name(m.index) + " began while " + name(current_) + " ran", false;
    // Places may be skipped but not revisited: with next_ at 2, a check at place 4 is accepted and
    // moves next_ to 5, after which place 3 is refused. This also stops a check from beginning
    // twice.
    if (place_[m.index] < next_) return why = name(m.index) + " began out of order", false;
    begun_ = open_ = true;
    current_ = m.index;
    next_ = place_[m.index] + 1;
    return true;
  case Message::Kind::Result:
    // A check gets one result: the first clears open_, so a second is refused even with the right
    // index.
    if (!open_ || m.index != current_)
      return why = "a result for " + name(m.index) + ", which had not begun", false;
    open_ = false;
    ++results_;
    return true;
  case Message::Kind::Hung:
    if (!open_ || m.index != current_)
      return why = "a hang in " + name(m.index) + ", which had not begun", false;
    hung_ = true;
    return true;
  case Message::Kind::Crashed:
    // Between checks the child may still count a check as running that its parent has seen
    // answered: a plug-in that wrote the result itself.
    if (open_ && (!m.inCheck || m.index != current_))
      return why = "a crash outside " + name(current_) + ", which ran", false;
    crashed_ = true;
    return true;
  case Message::Kind::End:
    if (open_) return why = "the end while " + name(current_) + " ran", false;
    // Compares the child's own count with the results accepted here, so a result lost on the way
    // shows up.
    if (m.results != results_)
      return why = "the end counts " + std::to_string(m.results) + " results, not " +
                   std::to_string(results_),
             false;
    ended_ = true;
    return true;
  }
  return false;
}

} // namespace tessel::validate
