/*
 * Runs saves on detached threads, at most one per runner, and builds the snapshot they write.
 * start_checkpoint does its checks on the caller's thread, then the job packs under the cache's
 * host lock and seals and writes after releasing it. Each runner has its own busy flag, while a
 * process-wide job count lets exit wait for all of them.
 */
#include "murvik/reanalysis/checkpoint.h"

#include <condition_variable>
#include <thread>
#include <utility>

#include "core/workers.h"
#include "strelka2/driver/analysis_pool.h"

namespace murvik {

using core::Value;

namespace {

core::DetachedJobs& running() {
  static auto* r = new core::DetachedJobs();  // never destroyed: a job may end during exit
  return *r;
}

}  // namespace

struct CheckpointRunner::State {
  std::mutex mutex;
  std::condition_variable idle;
  bool busy = false;
};

CheckpointRunner::CheckpointRunner() : state_(std::make_shared<State>()) {}

bool CheckpointRunner::start(std::function<void()> job) {
  {
    std::lock_guard hold(state_->mutex);
    if (state_->busy) return false;
    state_->busy = true;
  }
  running().begin();
  // The thread shares ownership of the state, so it can still clear the flag after the runner is
  // gone.
  std::thread([state = state_, job = std::move(job)]() mutable {
    try {
      job();
    } catch (...) {
      // Best effort, as every save: a failed checkpoint leaves the previous file.
    }
    // The job's captures are let go before busy is cleared, so a returning wait() means this job
    // no longer holds the cache.
    job = nullptr;
    {
      std::lock_guard hold(state->mutex);
      state->busy = false;
    }
    state->idle.notify_all();
    // The process-wide count drops after busy is cleared, so once wait_for_checkpoints returns, a
    // runner whose job has ended accepts a new one.
    running().end();
  }).detach();
  return true;
}

void CheckpointRunner::wait() {
  std::unique_lock hold(state_->mutex);
  state_->idle.wait(hold, [&] { return !state_->busy; });
}

void wait_for_checkpoints() { running().wait_idle(); }

Value pack_incremental_snapshot(const ParseCache& cache) {
  Value packed = pack_incremental_cache(cache);
  core::Dict results;
  results.reserve(cache.results.size());
  for (const auto& [key, record] : cache.results) {
    const Value* imports = record.get("imports");
    if (!imports || !imports->is_list()) {
      results.set(key, record);
      continue;
    }
    core::List own;
    own.reserve(imports->size());
    // One level of copying is enough, since the update sets keys on the import dict itself.
    // Elements that are not dicts go in as they are.
    for (const Value& imp : imports->as_list())
      own.push_back(imp.is_dict() ? Value::new_dict(core::Dict(imp.as_dict())) : imp);
    core::Dict copy(record.as_dict());
    copy.set("imports", Value::new_list(std::move(own)));
    results.set(key, Value::new_dict(std::move(copy)));
  }
  packed.as_dict().set("results", Value::new_dict(std::move(results)));
  return packed;
}

bool start_checkpoint(CheckpointRunner& runner, std::shared_ptr<ParseCache> cache,
                      const std::string& root, const EnsureDirFn& ensure_dir,
                      const DiagnosticFn& diagnostic) {
  // The key and the directory are checked here, so that whatever they report reaches the
  // caller's diagnostics and nothing but packing, sealing and writing is left to the job.
  if (!seal_key_ready(diagnostic) || !state_dir_usable(root, &diagnostic) || !ensure_dir(root))
    return false;
  // Everything is captured by value, and the shared pointer keeps the cache alive if its session
  // ends before the job does.
  return runner.start([cache = std::move(cache), root, path = incremental_cache_path(root)] {
    Value packed;
    {
      std::lock_guard hold(cache->host_lock);
      packed = pack_incremental_snapshot(*cache);
    }
    std::optional<std::string> sealed = seal_for_cache(packed, [](std::string_view) {});
    // Frees the packed tree before the disk write, so that it does not sit in memory beside the
    // sealed text. Without a sealed text nothing is written and the previous file stays.
    packed = Value();
    if (sealed) write_replacing(root, path, *sealed);
  });
}

}  // namespace murvik
