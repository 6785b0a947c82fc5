#include "schedule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sched.h>
#endif

namespace tessel::validate {

// The cores this process may run on (taskset narrows them), else all the machine has.
int defaultJobs() {
  unsigned cores = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

namespace {

// One job's outcome: its report, or what it threw.
struct JobOutcome {
  std::optional<PluginReport> report;
  std::exception_ptr error;
};

class Pool {
public:
  Pool(std::size_t count, int jobs, const std::function<PluginReport(std::size_t)>& run)
      : run_(run), outcomes_(count), done_(count, false) {
    std::size_t threads = std::min(count, static_cast<std::size_t>(std::max(jobs, 1)));
    for (std::size_t t = 0; t < threads; ++t)
      threads_.emplace_back([this] { work(); });
  }
  // No new job starts; the ones under way end as they do.
  ~Pool() {
    stop_ = true;
    for (auto& t : threads_)
      t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  JobOutcome take(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [&] { return done_[i]; });
    return std::move(outcomes_[i]);
  }

private:
  // Jobs are claimed in the order of their index, so every one before a job that threw has begun
  // and ends with its report; the ones after it that had not begun end at once, with neither.
  void work() {
    for (;;) {
      std::size_t i = next_++;
      if (i >= outcomes_.size()) return;
      JobOutcome o;
      if (!stop_) {
        try {
          o.report = run_(i);
        } catch (...) {
          o.error = std::current_exception();
          stop_ = true;
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_[i] = std::move(o);
      done_[i] = true;
      ended_.notify_all();
    }
  }

  const std::function<PluginReport(std::size_t)>& run_;
  std::vector<JobOutcome> outcomes_;
  std::vector<bool> done_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::thread> threads_;
};

} // namespace

void runInOrder(std::size_t count, int jobs, const std::function<PluginReport(std::size_t)>& run,
                const std::function<void(std::size_t, PluginReport&)>& take) {
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      PluginReport r = run(i);
      take(i, r);
    }
    return;
  }
  Pool pool(count, jobs, run);
  for (std::size_t i = 0; i < count; ++i) {
    JobOutcome o = pool.take(i);
    if (o.error) std::rethrow_exception(o.error);
    if (!o.report) return; // after one that threw, which comes first
    take(i, *o.report);
  }
}

} // namespace tessel::validate
