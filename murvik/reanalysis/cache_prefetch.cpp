#include "murvik/reanalysis/cache_prefetch.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "cipher/key.h"
#include "core/fs.h"
#include "core/workers.h"
#include "murvik/reanalysis/persist.h"
#include "murvik/reanalysis/reanalyze.h"

namespace murvik {

namespace {

core::DetachedJobs& running() {
  static auto* r = new core::DetachedJobs();  // never destroyed: a load may end during exit
  return *r;
}

// A file's identity and stat as lstat (or stat) sees it; a missing file is its errno.
struct FileMark {
  int err = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  bool operator==(const FileMark& o) const {
    return err == o.err && dev == o.dev && ino == o.ino && mode == o.mode && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileMark mark_of(const std::string& path, bool follow) {
  FileMark m;
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    m.err = errno;
    return m;
  }
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.mode = st.st_mode;
  m.size = st.st_size;
  m.mtime = st.st_mtim;
  m.ctime = st.st_ctim;
  return m;
}

// Everything load_incremental_cache reads besides the project files. A replaced file
// shows a new inode, a rewritten one a new change time.
struct LoadInputs {
  std::optional<std::string> key_setting;
  std::optional<std::string> key_file;
  FileMark key_mark, state_dir_mark, cache_mark;

  bool operator==(const LoadInputs&) const = default;
};

LoadInputs load_inputs(std::string_view root) {
  LoadInputs in;
  if (const char* v = std::getenv(cipher::KEY_ENV)) in.key_setting = v;
  in.key_file = cipher::key_file_path();
  if (in.key_file) in.key_mark = mark_of(*in.key_file, true);
  in.state_dir_mark = mark_of(os_path_join(root, TOLVAR_DIR_NAME), false);
  in.cache_mark = mark_of(incremental_cache_path(root), false);
  return in;
}

// Freeing a loaded cache takes about as long as a tenth of its load: a cache nobody
// wants is let go on a thread of its own, so that neither a question nor a host thread
// (which drops a session or sets its cache holding the interpreter lock) waits for it.
void release_off_thread(std::shared_ptr<ParseCache> cache) {
  if (!cache) return;
  running().begin();
  try {
    std::thread([cache = std::move(cache)]() mutable {
      cache.reset();
      running().end();
    }).detach();
  } catch (const std::system_error&) {
    running().end();  // no thread to be had: `cache` ends here, then
  }
}

}  // namespace

struct CachePrefetch::State {
  explicit State(std::string r) : root(std::move(r)) {}
  const std::string root;
  LoadInputs inputs;  // as they were before the load began

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool wanted = true;  // false once taken or abandoned
  std::shared_ptr<ParseCache> cache;
  std::exception_ptr error;
};

std::shared_ptr<CachePrefetch> CachePrefetch::start(std::string root) {
  if (v1_chosen()) return nullptr;
  auto state = std::make_shared<State>(std::move(root));
  state->inputs = load_inputs(state->root);
  running().begin();
  try {
    std::thread([state]() mutable {
      std::shared_ptr<ParseCache> cache;
      std::exception_ptr error;
      bool wanted;
      {
        std::lock_guard hold(state->mutex);
        wanted = state->wanted;
      }
      if (wanted) {
        try {
          cache = load_incremental_cache(state->root);
        } catch (...) {
          error = std::current_exception();
        }
      }
      {
        std::lock_guard hold(state->mutex);
        if (state->wanted) {
          state->cache = std::move(cache);
          state->error = std::move(error);
        }
        state->done = true;
      }
      state->finished.notify_all();
      // An unwanted result is freed here, before the process may exit.
      cache.reset();
      error = nullptr;
      state.reset();
      running().end();
    }).detach();
  } catch (const std::system_error&) {
    running().end();
    return nullptr;
  }
  return std::shared_ptr<CachePrefetch>(new CachePrefetch(std::move(state)));
}

CachePrefetch::~CachePrefetch() { abandon(); }

void CachePrefetch::abandon() {
  std::shared_ptr<ParseCache> unwanted;
  {
    std::lock_guard hold(state_->mutex);
    state_->wanted = false;
    unwanted = std::move(state_->cache);
    state_->error = nullptr;
  }
  release_off_thread(std::move(unwanted));
}

std::shared_ptr<ParseCache> CachePrefetch::take(std::string_view root) {
  std::unique_lock hold(state_->mutex);
  if (!state_->wanted || root != state_->root) {
    hold.unlock();
    abandon();
    return load_incremental_cache(root);
  }
  state_->wanted = false;
  state_->finished.wait(hold, [&] { return state_->done; });
  std::shared_ptr<ParseCache> cache = std::move(state_->cache);
  std::exception_ptr error = std::move(state_->error);
  hold.unlock();
  if (load_inputs(root) != state_->inputs) {
    release_off_thread(std::move(cache));
    return load_incremental_cache(root);
  }
  if (error) std::rethrow_exception(error);
  return cache;
}

void wait_for_cache_prefetches() { running().wait_idle(); }

}  // namespace murvik
