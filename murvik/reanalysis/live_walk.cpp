/*
 * Brings the parse cache up to date with the files under a root and sorts them into analysed files
 * and others. live_walk does this in passes: stat, classify what changed, sort, then prune the
 * cache. walk_again repeats only the state check on a finished walk. add_live_inventory comes
 * last, since it moves the lists of other files and their rows out of the walk it is given.
 */
#include "murvik/reanalysis/live_walk.h"

#include <optional>

#include "core/paths.h"
#include "murvik/reanalysis/host_error.h"
#include "strelka2/driver/analysis_pool.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/walk.h"

namespace murvik {

using core::Value;

std::string shown_path(std::string_view path, std::string_view root) {
  std::optional<std::string> rel = core::paths::relative_to(path, root);
  return rel ? std::move(*rel) : core::paths::name(path);
}

namespace {

// The state check of the analysed file at `i`: a stat key `sig2` lacks marks it changed.
void check_state(LiveWalk& w, size_t i, core::Dict& sig2) {
  const std::string& key = w.ordered_code[i];
  if (stat_key_equals(sig2.find(key), w.code_stats[i])) return;
  w.changed_ok.insert(key);
  sig2.set(key, stat_key_value(w.code_stats[i]));
}

}  // namespace

LiveWalk live_walk(ParseCache& cache, std::string_view root, core::Dict* sig2, size_t workers) {
  LiveWalk w;
  w.root = core::fs::resolve_path(root);
  const std::vector<std::string> paths = strelka2::iter_files(w.root, live_scan_skip_dirs());

  // One stat per file; a failure ends the walk at that file.
  std::vector<core::fs::StatKey> stats;
  stats.reserve(paths.size());
  int failed_errno = 0;
  for (const std::string& p : paths) {
    std::optional<core::fs::StatKey> k = core::fs::stat_key(p, &failed_errno);
    // From here `stats` may be shorter than `paths`; `walked` counts the files that have one, and
    // the loops below stay under it.
    if (!k) break;
    stats.push_back(*k);
  }
  const size_t walked = stats.size();

  // `stale` maps a classification's index back to its file: if only the second of three files
  // changed, `stale` is {1}, and result 0 belongs to paths[1].
  std::vector<size_t> stale;
  std::vector<std::string> stale_paths;
  for (size_t i = 0; i < walked; ++i) {
    if (stat_key_equals(cache.sig.find(paths[i]), stats[i])) continue;
    stale.push_back(i);
    stale_paths.push_back(paths[i]);
  }
  strelka2::classify_all(stale_paths, w.root, workers, [&](size_t j, strelka2::Classification& c) {
    const std::string& key = paths[stale[j]];
    // The stat key is stored whatever the outcome, so a file that failed to classify is not tried
    // again until its key changes.
    cache.sig.set(key, stat_key_value(stats[stale[j]]));
    if (c.status == strelka2::STATUS_OK) {
      cache.results.set(key, std::move(c.payload));
      cache.unindexed.erase(key);
    } else {
      cache.results.erase(key);
      cache.unindexed.set(key,
                          strelka2::unindexed_row(shown_path(key, w.root), c.status, c.payload));
    }
  });

  strelka2::TextSet seen;
  seen.reserve(walked);
  for (size_t i = 0; i < walked; ++i) {
    const std::string& key = paths[i];
    seen.insert(key);
    if (cache.results.contains(key)) {
      w.ordered_code.push_back(key);
      w.code_stats.push_back(stats[i]);
      if (sig2) check_state(w, w.ordered_code.size() - 1, *sig2);
      continue;
    }
    std::string rel = shown_path(key, w.root);
    const Value* row = cache.unindexed.find(key);
    // A stat key can match while neither map has the file, as in a loaded cache with only its
    // `sig` entry. A row is made up then, which keeps `unindexed` parallel to `other`.
    w.unindexed.push_back(
        row ? *row : Value::new_dict({{"path", Value(rel)}, {"reason", Value("unrecorded")}}));
    w.other.push_back(std::move(rel));
  }
  // Thrown before the pruning below because `seen` stops at the failure: pruning by it would drop
  // the entries of files not yet reached.
  if (walked < paths.size()) throw OsError(failed_errno, paths[walked]);

  for (core::Dict* d : {&cache.results, &cache.unindexed, &cache.sig}) {
    std::vector<std::string> gone;
    for (const auto& [key, _] : *d)
      if (!seen.contains(key)) gone.push_back(key);
    for (const std::string& key : gone) d->erase(key);
  }
  return w;
}

LiveWalk walk_again(LiveWalk earlier, core::Dict* sig2) {
  LiveWalk w = std::move(earlier);
  w.changed_ok.clear();
  if (sig2)
    for (size_t i = 0; i < w.ordered_code.size(); ++i) check_state(w, i, *sig2);
  return w;
}

void add_live_inventory(Value& out, LiveWalk& walk, const Value& prior, const ParseCache& cache,
                        LiveInputs* inputs) {
  static const core::List kEmpty;
  // Null means the prior artifact does not set the flag; an empty list means it does, but without
  // a usable `other_files`.
  const core::List* tree = nullptr;
  Value tree_value;
  if (prior.is_dict()) {
    const Value* flag = prior.get("other_files_from_tree");
    if (flag && flag->truthy()) {
      const Value* listed = prior.get("other_files");
      const bool is_list = listed && listed->is_sequence();
      tree = is_list ? &listed->as_list() : &kEmpty;
      if (is_list) tree_value = *listed;
    }
  }
  std::vector<std::string> skipped =
      walk.skipped_dirs ? std::move(*walk.skipped_dirs)
                        : strelka2::find_skipped_dirs(walk.root, live_scan_skip_dirs());
  // Moving from the optional's content leaves it engaged, so it is reset; a later call then looks
  // the directories up again.
  walk.skipped_dirs.reset();
  // Copied before add_inventory, which takes the walk's lists by move.
  if (inputs) {
    inputs->root = walk.root;
    inputs->keys = walk.ordered_code;
    inputs->records.clear();
    inputs->records.reserve(walk.ordered_code.size());
    for (const std::string& key : walk.ordered_code) {
      const Value* r = cache.results.find(key);
      inputs->records.push_back(r ? *r : Value());
    }
    inputs->other = walk.other;
    inputs->unindexed = walk.unindexed;
    inputs->skipped_dirs = skipped;
    inputs->tree_listed = tree != nullptr;
    inputs->tree = tree_value;
  }
  strelka2::add_inventory(out, std::move(walk.other), std::move(walk.unindexed), std::move(skipped),
                          tree);
}

}  // namespace murvik
