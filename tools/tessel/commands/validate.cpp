// `tessel validate`: the command line of the checks and of their child processes.
#include "commands.h"
#include "core/child_process.h"
#include "validate/child.h"
#include "validate/child_args.h"
#include "validate/command.h"

namespace tessel::cli {

void addValidate(CLI::App& app, int& exitCode) {
  // Static because CLI11 keeps references to these fields and fills them while parsing, after this
  // function has returned.
  static validate::ValidateArgs a;
  auto* cmd =
      app.add_subcommand("validate", "Check plug-ins the way a careful and a careless host would");
  // A name without dashes makes a positional. It is not marked required, so a command line without
  // plug-ins, such as one with --list-checks, still parses and reaches runCommand.
  cmd->add_option("PLUGIN", a.plugins, "Plug-in files, folders of them, or deliverable names");
  // type_name only sets the placeholder in the help; the range is text here, and the option itself
  // does not check it.
  cmd->add_option("--strictness", a.strictness, "1 (quick) to 10 (thorough); default 5")
      ->type_name("1..10");
  cmd->add_option("--seed", a.seed, "Seed of the random input, to repeat a run (0x for hex)")
      ->type_name("N");
  cmd->add_option("--only", a.options.only, "Run only the checks whose names match this regex")
      ->type_name("RE");
  cmd->add_option("--skip", a.options.skip, "Leave out the checks whose names match this regex")
      ->type_name("RE");
  cmd->add_option("--timeout", a.timeout,
                  "Seconds a check may take, up to 86400, 0 for no limit; default 60")
      ->type_name("S");
  cmd->add_option("--corpus", a.corpus, "Folder of .scl and .kbm files for the loaders")
      ->type_name("DIR");
  cmd->add_flag("--json", a.json, "Machine-readable results; with --list-checks, the checks");
  cmd->add_option("--junit", a.junit, "Also write the results as JUnit XML to this file")
      ->type_name("FILE");
  cmd->add_flag("--warnings-as-errors", a.warningsAsErrors, "Fail the checks that warn");
  cmd->add_flag("--quiet", a.quiet, "Print the failures and the summary only");
  // The flag only sets a field: the callback below runs all the same, and stopping after the list
  // is left to runCommand.
  cmd->add_flag("--list-checks", a.list, "List the checks with their kind and level, and stop");
  cmd->add_option("--repeat", a.repeat,
                  "Run the checks N times, each with a new seed from the first")
      ->type_name("N");
  cmd->add_flag("--random-order", a.options.randomOrder,
                "Run the checks after load in an order shuffled by the seed");
  // No delimiter is set, so CLI11 does not split at the commas: 44100,48000 arrives as one value.
  cmd->add_option("--rates", a.rates, "Sample rates for the rate checks, as 44100,48000")
      ->type_name("HZ,...");
  cmd->add_option("--blocks", a.blocks, "Block sizes for the block checks, as 1,64,4096")
      ->type_name("N,...");
  cmd->add_option("--log-dir", a.logDir, "Write one log per plug-in here: its output and report")
      ->type_name("DIR");
  cmd->add_option("--jobs", a.jobs, "Plug-ins validated at once, up to 256; default one per core")
      ->type_name("N");
  cmd->add_flag("--in-process", a.inProcess,
                "Run the checks in this process, for a debugger; a crash ends the run");
  cmd->add_option("--known", a.known, "A known warning, PLUGIN:CHECK, counted apart (repeatable)")
      ->type_name("PLUGIN:CHECK");
  // A plain option, not CLI11's set_config: parsing stores the path and does not open the file.
  cmd->add_option("--config", a.config, "Options from this TOML file; default ./tessel.toml")
      ->type_name("FILE");
  // Runs during parsing, once the options are stored. The app owns cmd, so the copied pointer
  // stays good; exitCode is held by reference and must outlive the parse. The static needs no
  // capture.
  cmd->callback([cmd, &exitCode] { exitCode = validate::runCommand(*cmd, a); });

  // The child half: one plug-in, checks from a place on, a message per step on its channel.
  validate::addChildCommand(app,
                            [&exitCode](const validate::ChildArgs& a, const std::string& channel) {
                              // Set before the checks start, since temporaryFile uses the folder
                              // only for names made afterwards. This a is the child's own
                              // argument, not the static above.
                              cli::useTemporaryFolder(a.scratch);
                              // Throws when the channel is not a whole number, so no check runs
                              // without a channel to report on.
                              cli::ChannelWriter writer(channel);
                              exitCode = validate::runChild(a.plugin, a.options, a.resume, writer);
                            });
}

} // namespace tessel::cli
