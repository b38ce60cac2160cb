#pragma once
// The parse cache a chat session keeps for its whole life, and the live walk that keeps
// it current with the project's files.
//
// Every map is keyed by a walked file's path key: its absolute path under the resolved
// root, as the walk yields it. A stat key is the pair (st_mtime_ns, st_size), held as a
// two-item tuple; a loaded entry of another shape simply never matches, so its file is
// parsed again. `results` holds the pristine records exactly as classify_and_analyze
// returned them; only the incremental update rewrites their import records in place (a
// repeatable step), and everything else works on copies.
//
// The native functions lock nothing: one session's re-analyses run one at a time, on its
// ask thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/value.h"
#include "strelka2/driver/incremental.h"

namespace murvik {

class CodeIndex;
struct LiveInputs;

// DEFAULT_SKIP_DIRS and the project's own state directory, which holds the caches, the
// ledger and the memory notes: they never count as project changes.
const std::vector<std::string>& live_scan_skip_dirs();
inline constexpr std::string_view TOLVAR_DIR_NAME = ".tolvar";

struct ParseCache {
  core::Dict results;    // path key -> pristine record
  core::Dict sig;        // path key -> stat key when last classified
  core::Dict unindexed;  // path key -> row of a file whose last classification was not "ok"
  // The incremental update's state; its `extra` holds `sig2`, the stat keys of the
  // analysed files as the state last received them. Absent until the first incremental
  // run, and again after a wipe.
  std::optional<strelka2::IncrementalState> v2state;
  // Read from the project's saved cache: a run that fails on it treats it as a miss.
  bool from_disk = false;
  // The index the session's last re-analysis (or rollback) put in service, while it lives;
  // its inputs say whether the next re-analysis would give the same artifact.
  std::weak_ptr<CodeIndex> live_built;
  // Per entry of the session's snapshot stack, oldest first: the inputs of the index whose
  // artifact the snapshot holds (null when it had none), so that the index a rollback
  // rebuilds from that artifact knows them again.
  std::vector<std::shared_ptr<const LiveInputs>> stacked;
  // Held by the module around every use of a cache a host can reach, which runs without
  // the interpreter lock: a host thread reading or saving the cache while a re-analysis
  // changes it waits instead of reading half-changed maps. Never taken while holding the
  // interpreter lock.
  std::mutex host_lock;
};

core::Value stat_key_value(const core::fs::StatKey& k);
bool stat_key_equals(const core::Value* stored, const core::fs::StatKey& k);

// The state's `sig2`, created empty when missing.
core::Dict& state_sig2(strelka2::IncrementalState& state);

}  // namespace murvik
