// Runs the tessel program as a user does and hands back what it printed.
#pragma once

#include "test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::test {

struct Ran {
  int code = -1;
  std::string out, err;
};

// bin/tessel of this build, with these arguments.
Ran runTessel(const std::vector<std::string>& args);

// A fresh folder under the temporary folder, removed with the object.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
  std::filesystem::path file(const std::string& name, const std::string& text) const;
};

// "@EXT@" replaced by the plug-in extension of this platform.
std::string withExtension(std::string text);

} // namespace tessel::test
