/*
 * Chooses how many threads to use and runs an indexed loop over them. parallel_for has the calling
 * thread and its helpers claim runs of consecutive indices from one atomic counter, joins the
 * helpers, then rethrows a failure of the body. DetachedJobs is a separate counter under a mutex,
 * for waiting until jobs counted in have been counted out.
 */
#include "core/workers.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace core {

size_t worker_count() {
  if (const char* env = std::getenv("TOLVAR_JOBS")) {
    const std::string text(env);
    size_t n = 0;
    // At most six digits, so an accepted number is 999999 or less and n cannot have overflowed.
    bool ok = !text.empty() && text.size() <= 6;
    for (char c : text) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    if (!ok || n == 0)
      throw std::invalid_argument(
          "TOLVAR_JOBS must be a positive integer (the number of threads), not '" + text + "'");
    return n;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

size_t worker_count_or_one() {
  try {
    return worker_count();
  } catch (const std::invalid_argument&) {
    return 1;
  }
}

void parallel_for(size_t count, size_t workers, const std::function<void(size_t)>& body,
                  size_t grain) {
  if (grain == 0) grain = 1;
  // Rounds up: 10 items with a grain of 4 make 3 runs (0-3, 4-7, 8-9), so a fourth worker would
  // find nothing.
  const size_t runs = (count + grain - 1) / grain;
  if (workers > runs) workers = runs;
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex m;
  size_t failed_at = count;
  std::exception_ptr error;
  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const size_t start = next.fetch_add(grain, std::memory_order_relaxed);
      if (start >= count) return;
      const size_t end = std::min(count, start + grain);
      for (size_t i = start; i < end; ++i) {
        try {
          body(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(m);
          // Of the failures caught, the one with the lowest index is kept; other threads notice
          // the flag between runs.
          if (i < failed_at) {
            failed_at = i;
            error = std::current_exception();
          }
          failed.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  try {
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones running (and this one) share the work.
  }
  work();
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

// Call it before the job is started, or wait_idle may see 0 and return too early.
void DetachedJobs::begin() {
  std::lock_guard hold(mutex_);
  ++count_;
}

void DetachedJobs::end() {
  {
    std::lock_guard hold(mutex_);
    --count_;
  }
  idle_.notify_all();
}

void DetachedJobs::wait_idle() {
  std::unique_lock hold(mutex_);
  idle_.wait(hold, [&] { return count_ == 0; });
}

}  // namespace core
