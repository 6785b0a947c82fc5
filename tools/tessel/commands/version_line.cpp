// The version line, compiled alone: the build gives this file the commit, so a new commit
// rebuilds it and nothing else.
#include "core/version.h"
#include "help.h"

namespace tessel::cli {

namespace {

// The processor and the system this program was built for.
const char* const TARGET =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64"
#elif defined(__i386__) || defined(_M_IX86)
    "i686"
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64"
#else
    "unknown"
#endif
#if defined(_WIN32)
    "-windows";
#elif defined(__linux__)
    "-linux";
#else
    "-unknown";
#endif

} // namespace

const char* versionNumber() { return toolVersion(); }

std::string versionLine() {
  return std::string("tessel ") + toolVersion() + " (commit " + TESSEL_COMMIT + ", target " +
         TARGET + ")";
}

} // namespace tessel::cli
