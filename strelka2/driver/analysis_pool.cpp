#include "strelka2/driver/analysis_pool.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "languages/tables.h"
#include "strelka2/driver/file_system.h"

// jemalloc's control call when the process allocates with it (the command line does); a
// weak reference, so that the module links and runs in a host process without it.
extern "C" int mallctl(const char* name, void* old, size_t* old_size, void* value,
                       size_t value_size) __attribute__((weak));

// Under a sanitizer its own allocator stands in for the C library's, whose trim would walk
// arenas that were never set up (it faults on a thread of its own).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVAR_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TOLVAR_OWN_ALLOCATOR 1
#endif
#endif

namespace strelka2 {

// Pages freed in one thread's arena are not reused by the others' allocations: after a
// large file they go back to the system, or the peak would add up the trees of files
// analysed one after another.
void hand_back_free_pages() {
#ifndef TOLVAR_OWN_ALLOCATOR
  ::malloc_trim(0);
#endif
  if (mallctl) mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // every arena
}

namespace {

constexpr size_t TRIM_AFTER_BYTES = 2u << 20;

// Only for the order of work: a file that cannot be stat'ed counts as empty.
size_t source_size(const std::string& path) {
  if (!languages::language_for_suffix(path)) return 0;
  struct stat st;
  if (::stat(os_bytes(path).c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<size_t>(st.st_size);
}

class Pool {
 public:
  Pool(const std::vector<std::string>& paths, std::string_view base)
      : paths_(paths),
        base_(base),
        sizes_(paths.size()),
        order_(paths.size()),
        slots_(paths.size()),
        started_(paths.size(), 0) {
    for (size_t i = 0; i < paths.size(); ++i) sizes_[i] = source_size(paths[i]);
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&](size_t a, size_t b) { return sizes_[a] > sizes_[b]; });
  }

  void run(size_t workers, const std::function<void(size_t, Classification&)>& take) {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
      for (size_t t = 0; t < workers; ++t) threads.emplace_back([this] { work(); });
      for (size_t i = 0; i < paths_.size(); ++i) {
        Classification c = wait_for(i);
        take(i, c);
      }
    } catch (...) {
      stop();
      for (std::thread& t : threads) t.join();
      throw;
    }
    for (std::thread& t : threads) t.join();
  }

 private:
  // The largest file not started that fits beside the bytes in flight, any file when
  // none are; order_.size() when none may start now.
  size_t next_admissible() const {
    size_t pos = first_open_;
    for (; pos < order_.size(); ++pos) {
      if (started_[pos]) continue;
      if (in_flight_ == 0 || in_flight_ + sizes_[order_[pos]] <= ANALYSIS_BYTES_IN_FLIGHT) break;
    }
    return pos;
  }

  void work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      size_t pos = order_.size();
      room_.wait(lock, [&] {
        if (stopped_ || first_open_ == order_.size()) return true;
        pos = next_admissible();
        return pos < order_.size();
      });
      if (stopped_ || first_open_ == order_.size()) return;
      started_[pos] = 1;
      while (first_open_ < order_.size() && started_[first_open_]) ++first_open_;
      const size_t i = order_[pos];
      in_flight_ += sizes_[i];
      lock.unlock();
      Classification c;
      try {
        c = classify_and_analyze(paths_[i], base_);
      } catch (const std::exception& e) {
        // Already caught inside for everything the analysis raises; kept for the paths
        // around it, as the plain loop would end the run.
        c = {STATUS_PARSE_ERROR, core::Value(parse_error_detail("RuntimeError", e.what()))};
      }
      if (sizes_[i] >= TRIM_AFTER_BYTES) hand_back_free_pages();
      lock.lock();
      slots_[i] = std::move(c);
      in_flight_ -= sizes_[i];
      room_.notify_all();
      if (i == waiting_for_) ready_.notify_one();
    }
  }

  Classification wait_for(size_t i) {
    std::unique_lock<std::mutex> lock(m_);
    waiting_for_ = i;
    ready_.wait(lock, [&] { return slots_[i].has_value(); });
    Classification c = std::move(*slots_[i]);
    slots_[i].reset();
    return c;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    room_.notify_all();
  }

  const std::vector<std::string>& paths_;
  const std::string_view base_;
  std::vector<size_t> sizes_;
  std::vector<size_t> order_;  // indexes, largest file first
  std::vector<std::optional<Classification>> slots_;
  std::vector<char> started_;  // by position in order_

  std::mutex m_;
  std::condition_variable room_;   // a file may start, or the run stopped
  std::condition_variable ready_;  // the outcome the caller waits for is in its slot
  size_t first_open_ = 0;          // the first position in order_ not started
  size_t in_flight_ = 0;           // source bytes being analysed
  size_t waiting_for_ = 0;
  bool stopped_ = false;
};

}  // namespace

void classify_all(const std::vector<std::string>& paths, std::string_view base, size_t workers,
                  const std::function<void(size_t, Classification&)>& take) {
  if (workers <= 1 || paths.size() <= 1) {
    for (size_t i = 0; i < paths.size(); ++i) {
      Classification c = classify_and_analyze(paths[i], base);
      take(i, c);
    }
    return;
  }
  Pool(paths, base).run(std::min(workers, paths.size()), take);
}

}  // namespace strelka2
