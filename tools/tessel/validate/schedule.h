// Plug-ins validated side by side: each in its own children, as many at once as asked, their
// reports taken in the order of the run whatever order they end in.
#pragma once

#include "parent.h"

#include <cstddef>
#include <functional>

namespace tessel::validate {

// The number of plug-ins validated at once when --jobs does not say: one per core.
int defaultJobs();

// Runs run(0) ... run(count - 1), at most `jobs` of them at once, each on a thread of its own,
// and hands each report to take on this thread, in the order of the index, as soon as it and all
// before it are done. What run or take throws ends the run: the jobs under way finish first, no
// new one starts, and it is thrown here, after the reports before it were taken.
void runInOrder(std::size_t count, int jobs, const std::function<PluginReport(std::size_t)>& run,
                const std::function<void(std::size_t, PluginReport&)>& take);

} // namespace tessel::validate
