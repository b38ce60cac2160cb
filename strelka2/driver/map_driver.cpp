/*
 * Takes one target path to a finished artifact. The walk lists the files, then the classification
 * callback sorts each into the record list or the inventory. The passes rewrite the records in
 * place and return their tables, and records, tables and inventory are joined at the end.
 * Classification must finish before the passes start, since these look across all records at once.
 */
#include "strelka2/driver/map_driver.h"

#include <string>
#include <vector>

#include "core/paths.h"
#include "core/workers.h"
#include "languages/tables.h"
#include "strelka2/driver/analysis_pool.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/classify.h"
#include "strelka2/driver/file_system.h"

namespace strelka2 {

namespace {

using core::Value;

std::vector<std::string> default_skip_names() {
  std::vector<std::string> names;
  for (std::string_view n : languages::DEFAULT_SKIP_DIRS) names.emplace_back(n);
  return names;
}

}  // namespace

Value analyze_directory(std::string_view target_in, const SkipDirs& skip_dirs,
                        const ProgressFn& on_progress, const PreEdgeTransformFn& pre_edge_transform,
                        bool transform_may_share) {
  const size_t workers = core::worker_count();
  // A given but empty list counts as given, so nothing is skipped then.
  const std::vector<std::string> skip = skip_dirs ? *skip_dirs : default_skip_names();
  const std::string target = resolve_path(target_in);
  // The whole walk first, so the progress total is exact from the first call.
  const std::vector<std::string> paths = iter_files(target, skip);
  const bool target_is_dir = path_kind(target) == PathKind::directory;
  // A file target /p/bin/tool.py gets base /p/bin and is shown as tool.py. A missing target is no
  // directory either, so it too is rooted at its parent.
  const std::string base = target_is_dir ? target : core::paths::parent(target);

  Value results = Value::new_list();
  core::List& files = results.as_list();
  std::vector<std::string> other_files;
  core::List unindexed;
  classify_all(paths, base, workers, [&](size_t i, Classification& c) {
    if (c.status == STATUS_OK) {
      files.push_back(std::move(c.payload));
    } else {
      std::optional<std::string> rel = core::paths::relative_to(paths[i], base);
      std::string shown = rel ? std::move(*rel) : core::paths::name(paths[i]);
      // Copied here because the next line moves the string into the row.
      other_files.push_back(shown);
      unindexed.push_back(unindexed_row(std::move(shown), c.status, c.payload));
    }
    if (on_progress) on_progress(i + 1, paths.size());
  });

  PassOptions passes;
  passes.workers = workers;
  passes.pre_edge_transform = pre_edge_transform;
  // When set, the per-record work of the passes runs on one thread, as two records could lead to
  // the same map.
  passes.records_may_share = pre_edge_transform && transform_may_share;
  ArtifactTables t = run_map_passes(results, passes);
  hand_back_free_pages();  // the tables the passes freed, before the artifact is written

  Value artifact = make_artifact(base, results, std::move(t));
  std::vector<std::string> skipped;
  if (target_is_dir) skipped = find_skipped_dirs(target, skip);
  add_inventory(artifact, std::move(other_files), std::move(unindexed), std::move(skipped));
  return artifact;
}

}  // namespace strelka2
