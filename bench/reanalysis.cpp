// Live re-analysis after a one-file change, against the batch map build, natively.
//
// On a copy of a real source tree (by default the target interpreter's standard library):
// the batch build (strelka2's analyze_directory), then a session's first re-analysis
// (every file parsed), then one body change on disk (a return value gains a pair of
// parentheses; no name changes) followed by what an editing session does before its next
// question: the change sweep, the re-analysis (incremental, and the full re-resolution for
// comparison) and the re-index. Last the checkpoint: the parse cache saved and loaded.
//
//   reanalysis [--file REL] [--repeat N] [TREE]
//
// With --repeat, the one-change step runs N times (a new edit each time) and the fastest
// time of each stage is shown: a loaded machine makes single runs noisy.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "bench/timing.h"
#include "core/json.h"
#include "murvik/reanalysis/persist.h"
#include "murvik/reanalysis/reanalyze.h"
#include "murvik/reanalysis/signature.h"
#include "strelka2/driver/map_driver.h"

using bench::edit_body;
using bench::timed;

int main(int argc, char** argv) {
  std::string tree = REANALYSIS_BENCH_STDLIB;
  std::string rel = "json/encoder.py";
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--file" && i + 1 < argc)
      rel = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      tree = a;
  }
  // A key of the run's own, so the benchmark never writes a key file for the user.
  setenv("TOLVAR_CACHE_KEY", std::string(64, '7').c_str(), 1);

  const std::filesystem::path work = bench::copy_tree(tree, "tolvar_reanalysis_bench_");
  const std::filesystem::path root = work / "tree";

  core::Value batch;
  const double t_batch = timed([&] { batch = strelka2::analyze_directory(root.string()); });
  std::printf("batch map build:             %8.3f s  (%zu files)\n", t_batch,
              batch.get("files")->size());

  const double t_batch_index = timed([&] { murvik::CodeIndex ix(batch, root.string()); });
  std::printf("index over the batch map:    %8.3f s\n", t_batch_index);

  murvik::ReanalysisSession s;
  s.present = true;
  std::shared_ptr<murvik::CodeIndex> index;
  const double t_cold =
      timed([&] { index = murvik::reindex_after_write(s, std::nullopt, root.string()); });
  std::printf("first re-analysis + index:   %8.3f s\n", t_cold);

  double t_sweep = 1e9, t_v2 = 1e9, t_index = 1e9;
  bool moved = true;
  for (int r = 0; r < repeat; ++r) {
    if (!edit_body(root / rel)) {
      std::fprintf(stderr, "no return line to edit in %s\n", rel.c_str());
      return 1;
    }
    bool m = false;
    t_sweep = std::min(t_sweep,
                       timed([&] { m = murvik::signatures_moved(s.cache.get(), root.string()); }));
    moved = moved && m;
    s.prior_artifact = index->raw;
    core::Value artifact;
    t_v2 = std::min(t_v2, timed([&] { artifact = murvik::incremental_analyze(s, root.string()); }));
    t_index = std::min(t_index, timed([&] {
                         index = std::make_shared<murvik::CodeIndex>(
                             artifact, std::string_view(root.string()));
                       }));
  }
  const double total = t_sweep + t_v2 + t_index;
  std::printf("one body change (%s):\n", rel.c_str());
  std::printf("  sweep (moved: %s):          %8.3f s\n", moved ? "yes" : "no", t_sweep);
  std::printf("  re-analysis (incremental):  %8.3f s  %5.1f%% of batch\n", t_v2,
              100 * t_v2 / t_batch);
  std::printf("  re-index:                   %8.3f s\n", t_index);
  std::printf("  total:                      %8.3f s  %5.1f%% of batch\n", total,
              100 * total / t_batch);

  edit_body(root / rel);
  setenv("TOLVAR_INCREMENTAL_TABLES", "0", 1);
  const double t_v1 = timed([&] { murvik::incremental_analyze(s, root.string()); });
  unsetenv("TOLVAR_INCREMENTAL_TABLES");
  std::printf("  re-analysis (full, for comparison): %8.3f s\n", t_v1);

  // The checkpoint, step by step, then as the session runs it.
  const std::string state_dir = root.string();
  core::Value packed;
  const double t_pack = timed([&] { packed = murvik::pack_incremental_cache(*s.cache); });
  std::optional<std::string> sealed;
  const double t_seal =
      timed([&] { sealed = murvik::seal_for_cache(packed, murvik::write_stderr_line); });
  size_t json_bytes = 0;
  const double t_json =
      timed([&] { json_bytes = core::json_dumps(packed, core::JsonOptions::compact()).size(); });
  auto ensure = [](const std::string& r) {
    return mkdir((r + "/.tolvar").c_str(), 0777) == 0 || errno == EEXIST;
  };
  const double t_save = timed([&] { murvik::save_incremental_cache(*s.cache, state_dir, ensure); });
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(murvik::incremental_cache_path(state_dir), ec);
  std::shared_ptr<murvik::ParseCache> loaded;
  const double t_load = timed([&] { loaded = murvik::load_incremental_cache(state_dir); });
  const double t_unpack = timed([&] { murvik::unpack_incremental_cache(packed); });
  std::printf(
      "checkpoint save: %.3f s (pack %.3f, seal %.3f of which JSON text %.3f for %.0f MB; "
      "%.1f MB on disk)\n",
      t_save, t_pack, t_seal, t_json, json_bytes / 1e6, bytes / 1e6);
  std::printf("checkpoint load: %.3f s (unpack %.3f) %s\n", t_load, t_unpack,
              loaded ? "" : "MISSED");
  if (loaded) {  // a new session over the loaded cache, after one more change on disk
    edit_body(root / rel);
    murvik::ReanalysisSession next;
    next.present = true;
    next.cache = loaded;
    const double t_first = timed([&] { murvik::incremental_analyze(next, root.string()); });
    std::printf("a new session's first re-analysis from it: %.3f s\n", t_first);
  }

  std::filesystem::remove_all(work);
  return 0;
}
