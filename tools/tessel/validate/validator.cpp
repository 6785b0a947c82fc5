#include "validator.h"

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
  }
  return "?";
}

void Outcome::fail(const std::string& reason) {
  if (status_ == Status::Failed) {
    ++moreFailures_;
    return;
  }
  status_ = Status::Failed;
  reason_ = reason;
}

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

void Outcome::note(const std::string& text) { note_ = text; }

std::string Outcome::reason() const {
  if (status_ == Status::Passed) return note_;
  if (moreFailures_ == 0) return reason_;
  return reason_ + " (and " + std::to_string(moreFailures_) + " more)";
}

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = [] {
    std::vector<Check> out;
    addStaticChecks(out);
    addFactoryChecks(out);
    addAudioChecks(out);
    addSleepChecks(out);
    addGuiChecks(out);
    return out;
  }();
  return checks;
}

} // namespace tessel::validate
