#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"tessel: inspect, check and play Tessel plug-ins without the host"};
  app.require_subcommand(1);
  int exitCode = tessel::cli::EXIT_OK;
  tessel::cli::addList(app, exitCode);
  tessel::cli::addInfo(app, exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int r = app.exit(e);
    return r == 0 ? 0 : tessel::cli::EXIT_USAGE;
  }
  return exitCode;
}
