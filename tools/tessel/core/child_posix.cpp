// Child processes on POSIX: posix_spawn, pipes that never block the reader, and on Linux a
// child that the kernel kills when its parent dies.
#if !defined(_WIN32)
#include "child_process.h"
#include "process_tree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

extern char** environ;

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// The channel's number in the child, after the standard three.
constexpr int CHANNEL_FD = 3;

// The children running, apart from the processes adopted when their parent ended: what a
// child's helper leaves once the child has gone is ended, the running children are not.
std::mutex runningLock;
std::vector<long> runningIds;
bool sweeping = false; // see endWhatChildrenLeave

void ended(long id) {
  std::lock_guard<std::mutex> lock(runningLock);
  runningIds.erase(std::remove(runningIds.begin(), runningIds.end(), id), runningIds.end());
  if (sweeping) endAdopted(runningIds);
}

[[noreturn]] void fail(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// Both ends sit above the descriptors the child is given, so placing them never collides, and
// both close on exec: the child keeps only what it is handed. The parent's end never blocks.
void makePipe(int ends[2]) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) fail("cannot make a pipe", errno);
  for (int i : {0, 1}) {
    ends[i] = fcntl(p[i], F_DUPFD_CLOEXEC, 10);
    int err = errno;
    close(p[i]);
    if (ends[i] < 0) fail("cannot make a pipe", err);
  }
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
}

std::vector<std::string> environmentWith(const ChildSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : setup.environment)
      replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : setup.environment)
    env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings)
    out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

} // namespace

Child::Child(const fs::path& program, const std::vector<std::string>& args,
             const ChildSetup& setup) {
  int out[2] = {-1, -1}, err[2] = {-1, -1}, chan[2] = {-1, -1};
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  if (setup.channel) all.insert(all.end(), {"--channel", std::to_string(CHANNEL_FD)});
  std::vector<std::string> env = environmentWith(setup);
  auto argv = pointers(all), envp = pointers(env);
  try {
    makePipe(out);
    makePipe(err);
    if (setup.channel) makePipe(chan);
  } catch (...) {
    for (int fd : {out[0], out[1], err[0], err[1], chan[0], chan[1]})
      if (fd >= 0) close(fd);
    throw;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (setup.channel) posix_spawn_file_actions_adddup2(&fa, chan[1], CHANNEL_FD);
  if (!setup.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&fa, setup.workingDirectory.c_str());
  // A process group of its own: whatever it starts and leaves behind is ended with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int r;
  {
    // Known as running from its start: a sweep of what was adopted never takes it for that.
    std::lock_guard<std::mutex> lock(runningLock);
    r = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    if (r == 0) runningIds.push_back(pid);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  for (int fd : {out[1], err[1], chan[1]})
    if (fd >= 0) close(fd);
  out_ = out[0];
  err_ = err[0];
  channel_ = chan[0];
  if (r != 0) {
    closeAll();
    fail("cannot start " + program.string(), r);
  }
  pid_ = pid;
}

Child::~Child() {
  if (!ended_) kill();
  closeAll();
}

void Child::closeAll() {
  for (int* fd : {&out_, &err_, &channel_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

std::string Child::drain(int& fd) {
  std::string got;
  char buf[65536];
  // A bound per call, so a child that writes without pause cannot hold its reader here.
  while (fd >= 0 && got.size() < (1u << 20)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) { // every writer has gone
        close(fd);
        fd = -1;
      }
      break;
    }
  }
  return got;
}

void Child::reap(bool block) {
  if (ended_) return;
  // Seen to end before it is collected: until then its id names its group and no other, so what
  // is left of the group goes with it.
  siginfo_t info{};
  int seen;
  do
    seen = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  while (seen < 0 && errno == EINTR);
  if (seen != 0 || info.si_pid != pid_) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t r;
  do
    r = waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  ended(pid_);
  ended_ = true;
  if (WIFEXITED(status)) {
    exited_ = true;
    code_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
  }
}

bool Child::waitFor(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    reap(false);
    if (ended_ || std::chrono::steady_clock::now() >= until) return ended_;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool Child::awaitActivity(std::chrono::milliseconds limit) {
  reap(false);
  if (ended_) return true;
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {out_, err_, channel_})
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  // Every pipe closed: only the end is left to wait for.
  if (n == 0) return waitFor(limit);
  // A signal cuts the wait short, so that the caller sees a stop at once.
  return poll(fds, n, static_cast<int>(limit.count())) != 0;
}

void Child::kill() {
  if (ended_) return;
  ::kill(-pid_, SIGKILL); // its group, itself first among them
  reap(true);
}

void Child::signal(int number) {
  if (!ended_) ::kill(pid_, number);
}

long Child::id() const { return pid_; }

std::string Child::ending() const {
  if (!ended_) return "still running";
  if (exited_) return "exit code " + std::to_string(code_);
  return "killed by signal " + std::to_string(signal_) + " (" + strsignal(signal_) + ")";
}

bool Child::running() {
  reap(false);
  return !ended_;
}

void endWhatChildrenLeave() {
  std::lock_guard<std::mutex> lock(runningLock);
  adoptOrphans();
  sweeping = true;
}

ChannelWriter::ChannelWriter(const std::string& name) {
  std::size_t used = 0;
  try {
    handle_ = std::stoll(name, &used);
  } catch (const std::exception&) {
  }
  if (used != name.size() || handle_ < 0) throw std::runtime_error("no channel " + name);
}

bool ChannelWriter::write(const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(static_cast<int>(handle_), data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChannelWriter::endWithParent() {
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // A parent that died before that leaves the channel without a reader.
  pollfd p{static_cast<int>(handle_), POLLOUT, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP))) _exit(EXIT_FAILURE);
}

} // namespace tessel::cli
#endif
