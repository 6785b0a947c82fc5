// The shell completions `tessel completions SHELL` writes, completing command lines in bash, zsh
// and fish as a user's tab key does, in a folder of files with names beyond ASCII.
#include "tool_run.h"

#include <set>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)

// Each shell's completion of a line, one candidate a line: bash calls the function the script
// registers as the shell would, fish completes through its own command, zsh completes in a
// terminal of its own (zpty) with compadd reporting each candidate it is given, and says when
// the completion is done.
const char* const BASH_RUNNER = R"(source "$1"
line=${2//=/ = }
read -ra COMP_WORDS <<<"$line"
[[ $line == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_tessel
printf '%s\n' "${COMPREPLY[@]}"
)";

const char* const FISH_RUNNER = R"(source $argv[1]
complete -C $argv[2]
)";

const char* const ZSH_RUNNER = R"(zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits
  builtin compadd -A hits "$@"
  (( $#hits )) && print -r -- "<hit>${(j:</hit><hit>:)hits}</hit>"
  builtin compadd "$@"
}'
zpty -w z 'zle -C tessel-complete complete-word _main_complete
tessel-tab() { zle tessel-complete; zle -I; print -r -- "<done>""<done>" }
zle -N tessel-tab'
zpty -w z "zstyle ':completion:*' menu no; bindkey '^I' tessel-tab; print -r -- '<ready>''<ready>'"
zpty -r z line '*<ready><ready>*'
zpty -n -w z "$2"$'\t'
zpty -r z out '*<done><done>*'
print -r -- ${(M)${(f)out}:#*<hit>*}
zpty -d z
)";

fs::path shellProgram(const char* name) {
  for (const char* dir : {"/usr/bin/", "/bin/"})
    if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
  ADD_FAILURE() << name << " is not installed; scripts/install-deps installs it";
  return {};
}

// A candidate as the user sees it: fish adds "/" to a folder and keeps "--option=" before a
// value, zsh shows each once.
std::string candidate(std::string c) {
  if (c.size() > 1 && c[0] == '-' && c.find('=') != std::string::npos)
    c = c.substr(c.find('=') + 1);
  if (c.size() > 1 && c.back() == '/') c.pop_back();
  return c;
}

std::set<std::string> candidates(const std::string& shell, const std::string& out) {
  std::set<std::string> found;
  if (shell == "zsh") {
    for (std::size_t at = 0; (at = out.find("<hit>", at)) != std::string::npos;) {
      std::size_t end = out.find("</hit>", at);
      found.insert(candidate(out.substr(at + 5, end - at - 5)));
      at = end;
    }
    return found;
  }
  std::size_t from = 0;
  for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string line = out.substr(from, nl - from);
    if (!line.empty()) found.insert(candidate(line.substr(0, line.find('\t'))));
  }
  return found;
}

#endif

TEST(Completions, OfferWhatEachCommandTakesInEveryShell) {
#if defined(_WIN32)
  GTEST_SKIP() << "bash, zsh and fish run natively; the scripts are the same text";
#else
  test::TempDir dir;
  fs::path here = dir.path / "dossier-été";
  fs::create_directories(here / "journaux-ü");
  for (const char* name : {"réglages.toml", "gamme-à.scl", "notes.txt"})
    dir.file("dossier-été/" + std::string(name), "x");
  struct Shell {
    std::string name, runner, script;
  } shells[] = {{"bash", BASH_RUNNER, "tessel.bash"},
                {"zsh", ZSH_RUNNER, "zfunc/_tessel"},
                {"fish", FISH_RUNNER, "tessel.fish"}};
  fs::create_directories(dir.path / "zfunc");
  for (auto& s : shells) {
    test::Ran r = runTessel({"completions", s.name});
    ASSERT_EQ(0, r.code) << r.err;
    dir.file(s.script, r.out);
    s.runner = dir.file("run-" + s.name, s.runner).string();
  }
  struct Case {
    std::string line;
    std::vector<std::string> offered, notOffered;
  } cases[] = {
      {"tessel ",
       {"list", "info", "validate", "tuning", "help", "completions"},
       {"validate-child"}},
      {"tessel val", {"validate"}, {"list"}},
      {"tessel validate --stri", {"--strictness"}, {}},
      {"tessel tuning --", {"--table", "--map", "--plugin", "--csv"}, {"--strictness"}},
      {"tessel help tu", {"tuning"}, {}},
      {"tessel completions ", {"bash", "zsh", "fish"}, {}},
      {"tessel validate --config ré", {"réglages.toml"}, {"notes.txt"}},
      {"tessel validate --config=ré", {"réglages.toml"}, {"notes.txt"}},
      {"tessel validate --log-dir ", {"journaux-ü"}, {"réglages.toml"}},
      {"tessel tuning gam", {"gamme-à.scl"}, {"notes.txt"}},
      {"tessel list ", {"journaux-ü"}, {"notes.txt"}},
      // A number: nothing to offer, no file names.
      {"tessel validate --strictness ", {}, {"réglages.toml", "journaux-ü"}},
  };
  for (const auto& s : shells) {
    fs::path shell = shellProgram(s.name.c_str());
    if (shell.empty()) continue;
    fs::path script = dir.path / s.script;
    std::string scriptArg = s.name == "zsh" ? script.parent_path().string() : script.string();
    for (const auto& c : cases) {
      SCOPED_TRACE(s.name + ": \"" + c.line + "\"");
      std::vector<std::string> args = {s.runner, scriptArg, c.line};
      if (s.name == "zsh") args.insert(args.begin(), "-f");
      if (s.name == "fish") args.insert(args.begin(), "--no-config");
      test::Ran r = test::runProgram(shell, args, {}, here);
      EXPECT_EQ(0, r.code) << r.err;
      std::set<std::string> got = candidates(s.name, r.out);
      std::string all;
      for (const auto& g : got)
        all += g + " ";
      for (const auto& o : c.offered)
        EXPECT_EQ(1u, got.count(o)) << o << " not among: " << all;
      for (const auto& o : c.notOffered)
        EXPECT_EQ(0u, got.count(o)) << o << " among: " << all;
    }
  }
#endif
}

} // namespace
