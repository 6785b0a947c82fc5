/*
 * Registers the subcommands and parses the command line. CLI11 runs the chosen callback inside
 * parse, so exitCode holds its result before main returns it.
 */
#include "commands.h"

#include <iostream>

int main(int argc, char** argv) {
  CLI::App app{"tessel: inspect, check and play Tessel plug-ins without the host"};
  app.require_subcommand(1);
  // A path such as /work/scale.scl is a path, also on Windows.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", TESSEL_VERSION);
  int exitCode = tessel::cli::EXIT_OK;
  tessel::cli::addList(app, exitCode);
  tessel::cli::addInfo(app, exitCode);
  tessel::cli::addValidate(app, exitCode);
  tessel::cli::addTuning(app, exitCode);
#if defined(TESSEL_HAVE_AUDIO_FILES)
  tessel::cli::addRender(app, exitCode);
  tessel::cli::addPatch(app, exitCode);
#endif
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as ParseError; exit prints them and yields 0.
    int r = app.exit(e);
    return r == 0 ? 0 : tessel::cli::EXIT_USAGE;
  }
  return exitCode;
}
