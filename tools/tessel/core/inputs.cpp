/*
 * Refuses bad arguments and files by throwing UserError with a message for the user, and writes
 * output files by way of a temporary one. The number checks build on each other: requireWhole
 * calls requireNumber, and the CLI11 validators call them and hand the message back as text. An
 * OutputFile picks its temporary name when made; write() fills that file and calls commit(), or a
 * caller fills temporary() itself and then calls commit(). What was not committed is removed by
 * the destructor.
 */
#include "inputs.h"

#include "child_process.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tessel::cli {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
  try {
    return fs::u8path(utf8);
  } catch (const std::exception&) {
    throw UserError(utf8 + ": the path is not valid UTF-8");
  }
}

std::string textOf(const fs::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

void requireInputFile(const fs::path& path, const char* what, std::uintmax_t maxBytes) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  std::string name = textOf(path);
  // The kind of file is settled before its size is asked, as file_size has a clear meaning only
  // for a regular file. fs::status follows links, so a link to a regular file passes.
  if (!fs::exists(st)) throw UserError(name + ": no such file");
  if (fs::is_directory(st)) throw UserError(name + " is a folder; give " + what + " as a file");
  if (!fs::is_regular_file(st))
    throw UserError(name + " is not a regular file (a pipe or a device); give " + what +
                    " as a file");
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw UserError(name + ": cannot read: " + ec.message());
  if (size > maxBytes)
    throw UserError(name + " is " + sizeText(size) + "; " + what + " may be at most " +
                    sizeText(maxBytes));
}

std::string sizeText(std::uintmax_t bytes) {
  const char* units[] = {"KiB", "MiB", "GiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  int u = bytes >= (std::uintmax_t(1) << 30) ? 2 : bytes >= (std::uintmax_t(1) << 20) ? 1 : 0;
  std::uintmax_t unit = std::uintmax_t(1) << (10 * (u + 1));
  if (bytes % unit == 0) return std::to_string(bytes / unit) + " " + units[u];
  // To the nearest tenth; a size that would read as a whole number of units (a limit) is given
  // in bytes.
  std::uintmax_t tenths = bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
  // One byte over 1 GiB comes to 10 tenths and would read as 1.0 GiB, so it is shown as 1073741825
  // bytes. 1536 bytes come to 15 tenths, "1.5 KiB".
  if (tenths % 10 == 0) return std::to_string(bytes) + " bytes";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[u];
}

namespace {

std::string numberText(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

std::string range(double min, double max) {
  return "from " + numberText(min) + " to " + numberText(max);
}

} // namespace

double requireNumber(const std::string& name, double v, double min, double max) {
  // NaN makes both comparisons below false and would slip through them.
  if (!std::isfinite(v)) throw UserError(name + " must be a finite number " + range(min, max));
  if (v < min || v > max)
    throw UserError(name + " is " + numberText(v) + "; it must be " + range(min, max));
  return v;
}

std::int64_t requireWhole(const std::string& name, double v, double min, double max) {
  requireNumber(name, v, min, max);
  if (v != std::floor(v))
    throw UserError(name + " is " + numberText(v) + "; it must be a whole number " +
                    range(min, max));
  // The range check came first, so the value fits as long as min and max themselves fit
  // std::int64_t.
  return static_cast<std::int64_t>(v);
}

namespace {

CLI::Validator numberCheck(double min, double max, bool whole) {
  // CLI11 takes an empty result as a pass and other text as the error, so a UserError is turned
  // into its message here.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double v = 0;
        std::size_t used = 0;
        try {
          v = std::stod(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        // std::stod stops at the first character it cannot use: "5x" leaves `used` at 1 of 2.
        // Empty text needs its own test, since `used` and its size are both 0.
        if (used != text.size() || text.empty()) return "\"" + text + "\" is not a number";
        try {
          if (whole)
            requireWhole("the value", v, min, max);
          else
            requireNumber("the value", v, min, max);
        } catch (const UserError& e) {
          return e.what();
        }
        return {};
      },
      // Help names the range in the option's own words.
      "");
}

} // namespace

CLI::Validator finiteRange(double min, double max) { return numberCheck(min, max, false); }
CLI::Validator wholeRange(double min, double max) { return numberCheck(min, max, true); }

void requireOutputFiles(const std::vector<std::string>& paths,
                        const std::vector<InputFile>& inputs) {
  std::vector<fs::path> seen;
  for (const auto& text : paths) {
    if (text.empty() || text == "-") continue;
    fs::path p = pathOf(text);
    std::error_code ec;
    // Outputs may not exist yet, so they are compared by resolved path: "out.json" and
    // "./out.json" come out equal.
    fs::path full = fs::weakly_canonical(fs::absolute(p, ec), ec);
    for (const auto& s : seen)
      if (s == full) throw UserError(text + " is named for two outputs; give each its own file");
    seen.push_back(full);
    fs::file_status st = fs::status(p, ec);
    if (fs::exists(st) && !fs::is_regular_file(st))
      throw UserError(text + " exists and is not a regular file; name a file to write");
    // Without absolute(), a bare "out.json" would have an empty parent instead of the current
    // folder.
    fs::path folder = fs::absolute(p, ec).parent_path();
    if (!fs::is_directory(folder, ec))
      throw UserError(text + ": the folder " + textOf(folder) + " does not exist");
    for (const auto& in : inputs)
      if (sameFile(p, in.path))
        throw UserError(text + " is " + in.what + "; name another file to write");
  }
}

OutputFile::OutputFile(const std::string& path) : given_(path), toStdout_(path == "-") {
  if (!toStdout_) final_ = pathOf(path);
  // Shared by all OutputFile objects, so that two with the same path still get different temporary
  // names; the process id separates runs at the same time.
  static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
  unsigned long pid = static_cast<unsigned long>(_getpid());
#else
  unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  if (toStdout_) {
    temporary_ = temporaryFile("tessel-out");
    return;
  }
  temporary_ = final_;
  // += adds to the file name without a separator: out.json becomes out.json.tessel-4321-0.tmp in
  // the same folder, so the rename in commit() stays within one folder.
  temporary_ +=
      fs::u8path(".tessel-" + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp");
}

OutputFile::~OutputFile() {
  if (committed_) return;
  std::error_code ec;
  fs::remove(temporary_, ec);
}

std::string OutputFile::named(std::string error) const {
  std::string temporary = textOf(temporary_);
  // An empty name would be found at each position and the loop would not end.
  if (temporary.empty()) return error;
  // On from each replacement, which may hold the temporary name itself.
  for (std::size_t at = 0; (at = error.find(temporary, at)) != std::string::npos;
       at += given_.size())
    error.replace(at, temporary.size(), given_);
  return error;
}

bool OutputFile::write(const std::string& bytes, std::string& error) {
#if defined(_WIN32)
  std::FILE* f = _wfopen(temporary_.c_str(), L"wb");
#else
  std::FILE* f = std::fopen(temporary_.c_str(), "wb");
#endif
  const char* shown = toStdout_ ? "standard output" : given_.c_str();
  if (!f) {
    error = std::string("cannot write ") + shown + ": " + std::strerror(errno);
    return false;
  }
  // The first failure's reason: a short write, the flush of what is buffered, or the close.
  int err = 0;
  // Cleared so that an older error is not reported; EIO stands in where a call fails without
  // setting errno. The file is closed even after a failed write.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) err = errno ? errno : EIO;
  if (std::fflush(f) != 0 && !err) err = errno ? errno : EIO;
  if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    error = std::string("cannot write ") + shown + ": " + std::strerror(err);
    return false;
  }
  return commit(error);
}

bool OutputFile::commit(std::string& error) {
  std::error_code ec;
  if (toStdout_) {
    std::ifstream in(temporary_, std::ios::binary);
    std::cout.flush();
#if defined(_WIN32)
    // Binary mode keeps \n from becoming \r\n; the flush before it sends earlier text out in the
    // old mode. The mode is not set back.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::cout << in.rdbuf();
    std::cout.flush();
    if (!std::cout) {
      error = "cannot write to standard output";
      return false;
    }
    in.close();
    fs::remove(temporary_, ec);
    committed_ = true;
    return true;
  }
  // An existing file is replaced here. When the rename fails, committed_ stays false and the
  // destructor removes the temporary file.
  fs::rename(temporary_, final_, ec);
  if (ec) {
    error = "cannot move the written file to " + textOf(final_) + ": " + ec.message();
    return false;
  }
  committed_ = true;
  return true;
}

} // namespace tessel::cli
