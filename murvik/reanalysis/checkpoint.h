#pragma once
// The periodic save of an editing session's parse cache, off the question's path.
//
// A checkpoint takes the cache's host lock on a thread of its own just long enough to pack
// a snapshot that shares nothing a later re-analysis changes, then seals the snapshot and
// renames the file into place without the lock. A checkpoint that is due while the
// session's previous one still runs is skipped, not queued: the next one comes an interval
// later. The process waits for running checkpoints before it exits (wait_for_checkpoints).
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "murvik/reanalysis/parse_cache.h"
#include "murvik/reanalysis/persist.h"

namespace murvik {

// One session's checkpoints: at most one runs at a time.
class CheckpointRunner {
 public:
  // A runner dropped while its job runs leaves the job to finish on its own.
  CheckpointRunner();
  CheckpointRunner(const CheckpointRunner&) = delete;
  CheckpointRunner& operator=(const CheckpointRunner&) = delete;

  // Runs `job` on a thread of its own; false (and `job` is dropped) while an earlier job
  // still runs.
  bool start(std::function<void()> job);
  // Until no job of this runner runs.
  void wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Starts the checkpoint of `cache` under `root` on `runner`: what save_incremental_cache
// does, with the cache's host lock held only while the snapshot is packed. The state
// directory is made here, on the caller's thread; false when nothing was started (no
// usable cache key, the directory cannot be made, or a checkpoint still runs).
bool start_checkpoint(CheckpointRunner& runner, std::shared_ptr<ParseCache> cache,
                      const std::string& root, const EnsureDirFn& ensure_dir,
                      const DiagnosticFn& diagnostic);

// The packed cache with its own copies of what a later re-analysis rewrites in place (the
// import records of the pristine records); the rest is shared, never written again.
core::Value pack_incremental_snapshot(const ParseCache& cache);

// Until no checkpoint of the process runs.
void wait_for_checkpoints();

}  // namespace murvik
