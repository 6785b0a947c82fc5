// The checks of `tessel validate`: what each is called, what it needs, and how it reports.
#pragma once

#include "binary_file.h"
#include "description.h"
#include "rng.h"
#include "tessel_host.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel::validate {

// ExpectedStop is the parent's alone: a build with the framework's checks that stops on purpose
// on input breaking the host's rules. No child can claim it.
// Known is the parent's too: a warning the project's baseline lists.
enum class Status { Passed, Warning, Failed, Skipped, ExpectedStop, Known };
// "passed", "warning", "failed", "skipped", "expected", "known"
const char* statusWord(Status s);

// What one check found. The first failure is the reason; later ones are counted.
class Outcome {
public:
  void fail(const std::string& reason);
  void warn(const std::string& reason);
  void skip(const std::string& reason);
  void note(const std::string& text); // a figure worth showing when the check passes
  Status status() const { return status_; }
  std::string reason() const;
  bool failed() const { return status_ == Status::Failed; }

private:
  Status status_ = Status::Passed;
  std::string reason_, note_;
  int moreFailures_ = 0;
};

// The plug-in under test, as far as it could be read and loaded.
struct Target {
  std::filesystem::path file;
  std::optional<host::BinaryInfo> binary;
  std::string unreadable; // why the file reader refused it, when it did
  std::optional<std::string> descriptionBytes;
  std::optional<host::Description> description; // when it parses
  std::unique_ptr<host::Library> library;       // when it loads
  bool audio() const { return description && description->hasAudio && !description->hasGui; }
  bool gui() const { return description && description->hasGui; }
};

struct Context {
  Target& target;
  int strictness;               // 1 to 10
  std::uint64_t seed;           // of the run
  Rng rng;                      // seeded for the check being run
  std::filesystem::path corpus; // tuning files for the loaders; may not exist
  std::vector<float> rates;     // what the rate and block size checks go through
  std::vector<std::int32_t> blocks;
  bool blocksChosen = false; // with --blocks, every size a check draws comes from `blocks`
  const host::Description& d() const { return *target.description; }
  const host::Library& lib() const { return *target.library; }
  // n grown with strictness: n at 1, ten times n at 10.
  int scaled(int n) const { return n * strictness; }
};

struct Check {
  enum Needs { File, Description, Library, AudioSide, GuiSide };
  const char* name;
  Needs needs;
  // A build with the framework's checks compiled in may stop on purpose here: what this check
  // feeds the module breaks the host's rules.
  bool checkedBuildMayStop;
  const char* summary;
  void (*run)(Context&, Outcome&);
  // The strictness from which it runs: 1 is a smoke run, 10 the longest.
  int level = 1;
};

// Every check, in the order they run.
const std::vector<Check>& allChecks();

// The step that loads the library. It runs whatever the filters say, a child that resumes after
// a crash runs it again without reporting it, the shuffled order keeps the checks before it in
// their places, and its failure is a load error rather than a failed check.
inline constexpr const char* LOAD_CHECK = "load";
bool isLoadCheck(const std::string& name);

// What each strictness level adds to the one below, for the levels that add checks.
struct Level {
  int level;
  const char* adds;
};
const std::vector<Level>& levels();

// The rates and block sizes the checks go through when none are chosen: more at level 10.
std::vector<float> defaultRates(int strictness);
std::vector<std::int32_t> defaultBlocks(int strictness);

// The order the checks run in: as listed, or with --random-order the ones after loading shuffled
// by the seed. Shuffling all of them before any filter keeps the order of those a filter keeps.
std::vector<std::size_t> runOrder(std::uint64_t seed, bool shuffled);

// The groups, one per file.
void addStaticChecks(std::vector<Check>& out);
void addFactoryChecks(std::vector<Check>& out);
void addInstanceChecks(std::vector<Check>& out);
void addAudioChecks(std::vector<Check>& out);
void addSleepChecks(std::vector<Check>& out);
void addGuiChecks(std::vector<Check>& out);

} // namespace tessel::validate
