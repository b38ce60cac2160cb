// One kept write of an editing session, natively, stage by stage, against the batch map.
//
// On a copy of a real source tree (by default the target interpreter's standard library):
// the batch map build, a session's first re-analysis and index, then --repeat body edits
// (a return value gains a pair of parentheses) of one file, each followed by what a write
// does before it answers: the re-analysis, the fresh index and the graph delta between the
// old and the new enriched maps. The map update alone (one file declared changed, on the
// session's warm state) is timed beside it, and so is a session's first update over the
// state it saved (unpacked afresh each time: none of what is derived from the records is
// kept). Fastest and median of each stage are shown.
//
//   write_step [--file REL] [--repeat N] [TREE]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "core/workers.h"
#include "editor/graph_delta.h"
#include "murvik/reanalysis/persist.h"
#include "murvik/reanalysis/reanalyze.h"
#include "strelka2/driver/incremental.h"
#include "strelka2/driver/map_driver.h"

namespace {

using bench::Clock;
using bench::edit_body;
using bench::since;
using bench::timed;

struct Stage {
  const char* name;
  std::vector<double> runs;
  void print(double batch) const {
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    if (v.empty()) return;
    std::printf("  %-28s min %8.4f s  median %8.4f s  %5.1f%% of batch\n", name, v.front(),
                v[v.size() / 2], 100 * v[v.size() / 2] / batch);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string tree = REANALYSIS_BENCH_STDLIB;
  std::string rel = "json/encoder.py";
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--file" && i + 1 < argc)
      rel = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      tree = a;
  }
  setenv("TOLVAR_CACHE_KEY", std::string(64, '7').c_str(), 1);

  const std::filesystem::path work = bench::copy_tree(tree, "tolvar_write_step_bench_");
  const std::filesystem::path root = work / "tree";

  core::Value batch;
  const double t_batch = timed([&] { batch = strelka2::analyze_directory(root.string()); });
  std::printf("batch map build:           %8.3f s  (%zu files)\n", t_batch,
              batch.get("files")->size());

  murvik::ReanalysisSession s;
  s.present = true;
  s.editing = true;
  std::shared_ptr<murvik::CodeIndex> index;
  const double t_cold =
      timed([&] { index = murvik::reindex_after_write(s, std::nullopt, root.string()); });
  std::printf("first re-analysis + index: %8.3f s\n", t_cold);

  std::vector<std::string> ordered;
  const std::string base = index->raw.get("root")->as_str();
  for (const core::Value& f : index->raw.get("files")->as_list())
    ordered.push_back(base + "/" + f.get("path")->as_str());
  const std::string key = base + "/" + rel;

  Stage analyze{"re-analysis", {}}, apply{"incremental_apply alone", {}},
      reindex{"fresh index", {}}, diff{"static_diff", {}}, total{"write (sum)", {}};
  for (int r = 0; r < repeat; ++r) {
    if (!edit_body(root / rel)) {
      std::fprintf(stderr, "no return line to edit in %s\n", rel.c_str());
      return 1;
    }
    s.prior_artifact = index->raw;
    core::Value artifact;
    analyze.runs.push_back(
        timed([&] { artifact = murvik::incremental_analyze(s, root.string()); }));
    std::shared_ptr<murvik::CodeIndex> fresh;
    reindex.runs.push_back(timed([&] {
      fresh = std::make_shared<murvik::CodeIndex>(artifact, std::string_view(root.string()));
    }));
    core::Value delta;
    diff.runs.push_back(
        timed([&] { delta = editor::static_diff(index->enriched, fresh->enriched); }));
    total.runs.push_back(analyze.runs.back() + reindex.runs.back() + diff.runs.back());
    index = std::move(fresh);

    const strelka2::TextSet changed{key};
    apply.runs.push_back(timed([&] {
      strelka2::incremental_apply(*s.cache->v2state, ordered, s.cache->results, changed, {}, base,
                                  nullptr, core::worker_count());
    }));
  }
  std::printf("one body change of %s, %d times:\n", rel.c_str(), repeat);
  for (const Stage* st : {&analyze, &apply, &reindex, &diff, &total}) st->print(t_batch);

  // A session's first update over the state it saved: nothing changed, or the one file.
  Stage loaded_none{"saved state, none changed", {}}, loaded_one{"saved state, one changed", {}};
  const core::Value packed = murvik::pack_incremental_cache(*s.cache);
  for (int r = 0; r < repeat; ++r)
    for (Stage* st : {&loaded_none, &loaded_one}) {
      std::shared_ptr<murvik::ParseCache> loaded = murvik::unpack_incremental_cache(packed);
      const strelka2::TextSet changed =
          st == &loaded_one ? strelka2::TextSet{key} : strelka2::TextSet{};
      st->runs.push_back(timed([&] {
        strelka2::incremental_apply(*loaded->v2state, ordered, loaded->results, changed, {}, base,
                                    nullptr, core::worker_count());
      }));
    }
  std::printf("the first update of a session over its saved state, %d times:\n", repeat);
  for (const Stage* st : {&loaded_none, &loaded_one}) st->print(t_batch);

  std::filesystem::remove_all(work);
  return 0;
}
