#pragma once
// Work spread over threads for loops whose iterations are independent. The number of
// threads is the machine's online processors, or TOLVAR_JOBS when it is set; one thread
// runs the loop on the caller's thread alone, in order, exactly as a plain loop would.
//
// A body must touch only what its own index owns (or read what no iteration writes);
// results go to a slot per index and are combined by the caller in index order, so the
// outcome never depends on the thread count.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace core {

// TOLVAR_JOBS when set (a positive integer; anything else throws std::invalid_argument
// with a message naming the variable), else the number of online processors (at least 1).
size_t worker_count();
// The same, but 1 when TOLVAR_JOBS is malformed: for work beside the map driver, which is
// the one to refuse the setting.
size_t worker_count_or_one();

// Calls body(i) for every i in [0, count) on up to `workers` threads (the caller's among
// them). Iterations are handed out in index order in runs of `grain`. When a body throws,
// the iterations not yet started are skipped and the exception of the lowest failing index
// is rethrown once every thread has stopped.
void parallel_for(size_t count, size_t workers, const std::function<void(size_t)>& body,
                  size_t grain = 1);

// Counts jobs on detached threads, so that the process can wait for them before it exits.
// begin() before the thread starts, end() as the job's last step.
class DetachedJobs {
 public:
  void begin();
  void end();
  void wait_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t count_ = 0;
};

}  // namespace core
