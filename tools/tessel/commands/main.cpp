#include "commands.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "help.h"
#include "program_doc.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <new>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8. Windows hands a console program its arguments in the ANSI code page,
// which cannot hold most names; the wide command line holds them all.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wide && i < n; ++i) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &s[0], bytes, nullptr, nullptr);
    s.resize(s.size() - 1);
    out.push_back(s);
  }
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i)
    out.push_back(argv[i]);
#endif
  return out;
}

#if !defined(TESSEL_HAVE_AUDIO_FILES)
// A build without the audio file libraries still knows these commands, to say where they are.
void addLinuxOnly(CLI::App& app, const char* name, const char* what, int& exitCode) {
  auto* cmd = app.add_subcommand(name, std::string(what) + " (in the Linux build only)");
  cmd->allow_extras();
  cmd->prefix_command();
  cmd->callback([name, &exitCode] {
    std::cerr << "tessel " << name
              << ": this build has list, info, validate and tuning; run tessel " << name
              << " from the Linux build (build/native/bin/tessel)\n";
    exitCode = tessel::cli::EXIT_USAGE;
  });
}
#endif

} // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  // A file size limit then fails the write as a full disk does: the command says so and removes
  // its temporary files, where the signal would end it with them left behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  CLI::App app{"tessel: inspect, check and play Tessel plug-ins without the host", "tessel"};
  tessel::cli::useHelpFormat(app);
  app.require_subcommand(1);
  // A path such as /work/scale.scl is a path, also on Windows.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", tessel::cli::versionLine(),
                       "Print the version, the commit and the target built for, and exit");
  int exitCode = tessel::cli::EXIT_OK;
  tessel::cli::addList(app, exitCode);
  tessel::cli::addInfo(app, exitCode);
  tessel::cli::addValidate(app, exitCode);
  tessel::cli::addTuning(app, exitCode);
#if defined(TESSEL_HAVE_AUDIO_FILES)
  tessel::cli::addRender(app, exitCode);
  tessel::cli::addPatch(app, exitCode);
  tessel::cli::addAnalyze(app, exitCode);
#else
  addLinuxOnly(app, "render", "Run one audio-side module and write its outputs to a WAV file",
               exitCode);
  addLinuxOnly(app, "patch", "Play a patch of plug-ins into WAV files", exitCode);
#endif
  tessel::cli::addHelp(app, exitCode);
  tessel::cli::addDocs(app, exitCode);
  tessel::cli::finishHelp(app, "Run tessel help COMMAND for a command's options and arguments.");
  // Whatever a command did not catch itself ends here in one line, never in an abort.
  try {
    std::vector<std::string> args = arguments(argc, argv);
    // A misspelt command or option is named with the nearest one, not "a subcommand is
    // required".
    if (!args.empty() && !args.front().empty()) {
      std::string problem = tessel::cli::firstArgumentProblem(app, args.front());
      if (!problem.empty()) {
        std::cerr << tessel::cli::terminalText(problem) << "\n";
        return tessel::cli::EXIT_USAGE;
      }
    }
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // An option no command has, or an argument too many, is what went wrong first, whatever
    // the parser met after it.
    std::string problem = e.get_exit_code() == 0 ? "" : tessel::cli::leftOverProblem(app);
    if (!problem.empty()) {
      std::cerr << tessel::cli::terminalText(problem) << "\n";
      return tessel::cli::EXIT_USAGE;
    }
    int r = app.exit(e);
    return r == 0 ? 0 : tessel::cli::EXIT_USAGE;
  } catch (const tessel::cli::UserError& e) {
    std::cerr << "tessel: " << tessel::cli::terminalText(e.what()) << "\n";
    return e.exitCode();
  } catch (const std::bad_alloc&) {
    std::cerr << "tessel: out of memory; ask for less (fewer seconds, channels or files)\n";
    return tessel::cli::EXIT_USAGE;
  } catch (const std::exception& e) {
    std::cerr << "tessel: " << tessel::cli::terminalText(e.what()) << "\n";
    return tessel::cli::EXIT_USAGE;
  }
  // What the command printed is its report too: one cut short (a full disk, a closed pipe
  // ignored) is no success.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tessel: cannot write to standard output; what was printed is incomplete\n";
    return exitCode == tessel::cli::EXIT_OK ? tessel::cli::EXIT_USAGE : exitCode;
  }
  return exitCode;
}
