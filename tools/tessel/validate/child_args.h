// The command line of a validator child, the one way there is from the parent to the child:
// childArguments writes it and the hidden `validate-child` subcommand reads it back, side by side
// so the two cannot drift apart.
#pragma once

#include "child.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tessel::validate {

inline constexpr const char* CHILD_COMMAND = "validate-child";

// What one child is told. Of the options, the time limit is the parent's alone; the call limit
// and the reason to skip everything left are the parent's choice for this child.
struct ChildArgs {
  std::filesystem::path plugin;
  Options options;
  std::size_t resume = 0;        // the place in the run order it starts from
  std::filesystem::path scratch; // the folder it keeps its temporary files in
};

// The arguments after the program's path, from the subcommand's name on; the child process
// adds its channel's "--channel N" at the end.
std::vector<std::string> childArguments(const ChildArgs& a);

// Adds the subcommand to `app`. Once it has read and checked its arguments, `run` gets them and
// the channel's name; a value out of bounds is a cli::UserError, as from the user.
using ChildRun = std::function<void(const ChildArgs&, const std::string& channel)>;
void addChildCommand(CLI::App& app, ChildRun run);

} // namespace tessel::validate
