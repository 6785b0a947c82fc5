/*
 * Starts the tessel program as a child process with its output and errors sent to two temporary
 * files, then reads these back with LF line ends for the tests to compare. The other functions
 * supply what such runs need: scratch folders with files in them, and expected text fitted to the
 * platform's plug-in extension.
 */
#include "tool_run.h"

#include "child_process.h"

#include <fstream>

namespace tessel::test {

namespace fs = std::filesystem;

Ran runTessel(const std::vector<std::string>& args) {
#if defined(_WIN32)
  fs::path program = host::executableDir().parent_path() / "bin" / "tessel.exe";
#else
  fs::path program = host::executableDir().parent_path() / "bin" / "tessel";
#endif
  fs::path out = cli::temporaryFile("tools-test"), err = cli::temporaryFile("tools-test");
  Ran r;
  {
    cli::Child child(program, args, out, err);
    if (!child.waitFor(std::chrono::minutes(5))) {
      child.kill();
      // The failure is only recorded, so the exit code and the output so far are still collected.
      ADD_FAILURE() << "tessel did not finish";
    }
    r.code = child.exitCode();
  }
  std::uintmax_t o = 0, e = 0;
  r.out = cli::readFrom(out, o);
  r.err = cli::readFrom(err, e);
  // Text mode on Windows writes CRLF; the tests compare LF text.
  for (std::string* s : {&r.out, &r.err}) {
    std::string lf;
    for (std::size_t i = 0; i < s->size(); ++i)
      if (!((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n')) lf += (*s)[i];
    *s = lf;
  }
  fs::remove(out);
  fs::remove(err);
  return r;
}

TempDir::TempDir() : path(cli::temporaryFile("tools-test-dir")) { fs::create_directories(path); }

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path, ec);
}

fs::path TempDir::file(const std::string& name, const std::string& text) const {
  fs::path p = path / fs::u8path(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string withExtension(std::string text) {
  for (std::size_t i; (i = text.find("@EXT@")) != std::string::npos;)
    text.replace(i, 5, libraryExtension());
  return text;
}

} // namespace tessel::test
