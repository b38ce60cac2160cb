#pragma once
// The live walk shared by both re-analysis paths: every file under the resolved root
// outside live_scan_skip_dirs() and the .tolvarignore names, one stat each; a file whose
// stat key differs from the cache's `sig` is classified again, and files that vanished
// leave the cache. Then the inventory of the files that are not indexed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/value.h"
#include "murvik/reanalysis/live_inputs.h"
#include "murvik/reanalysis/parse_cache.h"

namespace murvik {

struct LiveWalk {
  std::string root;                       // the resolved root
  std::vector<std::string> ordered_code;  // path keys of the analysed files, walk order
  std::vector<core::fs::StatKey> code_stats;  // their stat keys, same order
  std::vector<std::string> other;         // relative paths of the others, walk order
  core::List unindexed;                   // one row per entry of `other`
  strelka2::TextSet changed_ok;           // with a state check: keys new to `sig2`
  // The inventory's skipped directories when already found; add_live_inventory looks
  // them up otherwise.
  std::optional<std::vector<std::string>> skipped_dirs;
};

// Updates `cache` in place. `sig2` (the incremental state's) turns on the state check: an
// analysed file whose stat key `sig2` lacks goes into `changed_ok` and into `sig2`. Files
// are classified on `workers` threads, taken in walk order. A file whose stat fails ends
// the walk with OsError, after the files before it were handled; vanished files are then
// left in the cache.
LiveWalk live_walk(ParseCache& cache, std::string_view root, core::Dict* sig2, size_t workers);

// What live_walk over the same tree gives right after `earlier` (a walk without the state
// check, of the same cache): the same files, nothing to classify, with the state check of
// `sig2` (when given) made on the stat keys `earlier` took. A re-analysis that follows a
// walk of its own call takes this instead of walking the tree again.
LiveWalk walk_again(LiveWalk earlier, core::Dict* sig2);

// Appends the inventory keys to `out`. `prior`: the artifact of the session's live index
// (None when there is none); only its `other_files_from_tree` and `other_files` are read.
// `inputs`, when given, receives everything of `walk` and `prior` the artifact depends on,
// the records taken from `cache` (call before the walk's records change again).
void add_live_inventory(core::Value& out, LiveWalk& walk, const core::Value& prior,
                        const ParseCache& cache, LiveInputs* inputs = nullptr);

// The relative path a walked file is shown under: below `root` with forward slashes, or
// its bare name when it lies elsewhere.
std::string shown_path(std::string_view path, std::string_view root);

}  // namespace murvik
