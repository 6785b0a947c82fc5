// The native watch: the hooks (rt_hooks*_posix.c, rt_dlsym_posix.c, rt_new.cpp) see every call of
// the process, the filter (rt_syscalls_posix.cpp) every system call of the blocks' thread.
#include "rt_calls_posix.h"
#include "rt_watch.h"

extern "C" {
extern const char* const tessel_rt_call_names[];
extern const int tessel_rt_call_kinds[];
}

namespace tessel::host {

static_assert(tessel_rt_call_count <= maxWatchedCalls);

bool RtWatch::available() { return true; }
bool rtSystemCallsWatched(std::string& unseen);

bool RtWatch::watch(const std::filesystem::path&, std::string& unseen) {
  unseen.clear();
  rtSystemCallsWatched(unseen);
  return true;
}
int RtWatch::callCount() { return tessel_rt_call_count; }
const char* RtWatch::callName(int call) { return tessel_rt_call_names[call]; }
RtWatch::Kind RtWatch::callKind(int call) { return Kind(tessel_rt_call_kinds[call]); }

} // namespace tessel::host
