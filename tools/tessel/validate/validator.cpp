/*
 * Holds what the whole validator shares: the words for the statuses, the rules by which a check's
 * outcome settles, the table of checks and levels, and the default rates and block sizes. An
 * Outcome starts as passed and only moves to a graver status, so a check may report in any order.
 * The table of checks is built once, and runOrder returns indexes into it, in table order or
 * shuffled by the seed.
 */
#include "validator.h"

#include <utility>

namespace tessel::validate {

const char* statusWord(Status s) {
  switch (s) {
  case Status::Passed:
    return "passed";
  case Status::Warning:
    return "warning";
  case Status::Failed:
    return "failed";
  case Status::Skipped:
    return "skipped";
  case Status::ExpectedStop:
    return "expected";
  case Status::Known:
    return "known";
  }
  return "?";
}

// The first failure keeps its reason and later ones are only counted. A failure replaces an
// earlier warning or skip, reason included.
void Outcome::fail(const std::string& reason) {
  if (status_ == Status::Failed) {
    ++moreFailures_;
    return;
  }
  status_ = Status::Failed;
  reason_ = reason;
}

// The first warning stays; it replaces a skip but never a failure.
void Outcome::warn(const std::string& reason) {
  if (status_ == Status::Failed || status_ == Status::Warning) return;
  status_ = Status::Warning;
  reason_ = reason;
}

void Outcome::skip(const std::string& reason) {
  if (status_ != Status::Passed) return;
  status_ = Status::Skipped;
  reason_ = reason;
}

// The last note wins, and it is shown only if the check ends as passed.
void Outcome::note(const std::string& text) { note_ = text; }

// Three calls of fail, the first with "too loud", give "too loud (and 2 more)".
std::string Outcome::reason() const {
  if (status_ == Status::Passed) return note_;
  if (moreFailures_ == 0) return reason_;
  return reason_ + " (and " + std::to_string(moreFailures_) + " more)";
}

// The order of these calls is the order of an unshuffled run and of the listings.
const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = [] {
    std::vector<Check> out;
    addStaticChecks(out);
    addFactoryChecks(out);
    addInstanceChecks(out);
    addAudioChecks(out);
    addSleepChecks(out);
    addGuiChecks(out);
    return out;
  }();
  return checks;
}

bool isLoadCheck(const std::string& name) { return name == LOAD_CHECK; }

// Keep these ascending: checksText takes each level's upper bound from the next entry.
const std::vector<Level>& levels() {
  static const std::vector<Level> all = {
      {1, "a smoke run: the file, loading, the factory, the pins and a short run of random events"},
      {3, "block sizes, sample rates, spans, streaming, sleep, real-time safety, edge values, "
          "determinism, creation over and over and the loaders' files"},
      {5, "the default: input that breaks the host's rules, and the cost of denormals"},
      {10, "long randomised runs at every rate and block size, and more of each"}};
  return all;
}

std::vector<float> defaultRates(int strictness) {
  std::vector<float> r = {8000.0f,  11025.0f, 16000.0f, 22050.0f,  32000.0f, 44100.0f,
                          48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
  if (strictness >= 10)
    r.insert(r.end(), {1000.0f, 6000.0f, 12000.0f, 24000.0f, 64000.0f, 352800.0f, 384000.0f});
  return r;
}

// Below strictness 10 these are mostly powers of two with their neighbours; from 10 on, every size
// from 1 to 4096.
std::vector<std::int32_t> defaultBlocks(int strictness) {
  std::vector<std::int32_t> b;
  if (strictness >= 10) {
    for (std::int32_t n = 1; n <= 4096; ++n)
      b.push_back(n);
    return b;
  }
  return {1,   2,   3,    4,    5,    7,    8,    15,   16,   17,   31,  32,
          33,  63,  64,   65,   100,  127,  128,  129,  255,  256,  257, 511,
          512, 513, 1000, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4096};
}

std::vector<std::size_t> runOrder(std::uint64_t seed, bool shuffled) {
  const auto& checks = allChecks();
  std::vector<std::size_t> order(checks.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (!shuffled) return order;
  std::size_t first = 0; // the first check after loading, which the library checks need first
  while (first < order.size() && !isLoadCheck(checks[first].name))
    ++first;
  // Steps past the load check, so it and what stands before it keep their places. Without a load
  // check, first ends beyond the table and nothing is shuffled.
  ++first;
  // Fisher-Yates with the validator's own generator: the same order on every platform.
  Rng rng(checkSeed(seed, "order"));
  // With six checks and first at 3, i is 6 and then 5: j is drawn from 3 to 5, then from 3 to 4,
  // and the one left needs no draw.
  for (std::size_t i = order.size(); i > first + 1; --i) {
    std::size_t j = first + rng.below(static_cast<std::uint32_t>(i - first));
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

} // namespace tessel::validate
