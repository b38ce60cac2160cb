// The structural and data-flow queries on a real artifact. By default the map of the
// target interpreter's standard library is built first with build/bin/strelka2; then the
// index is built and each query runs over a fixed sample: the most-called functions (the
// ids with the most proven callers, ties in node order). Prints, per query, the median,
// 90th percentile and worst time per call (CPU time of this thread: steadier than wall time
// on a busy machine), and the target of the worst.
//
//   queries [--exe PATH] [--artifact FILE] [--sample N] [TREE]
#include "murvik/index/queries.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "core/json.h"
#include "murvik/index/code_index.h"

namespace {

using bench::Clock;
using bench::cpu_now;
using bench::since;

// Ranks function nodes by the length of their caller list and returns the ids of the first n, or
// of all of them when the index holds fewer.
std::vector<std::string> most_called(const murvik::CodeIndex& ix, size_t n) {
  std::vector<std::pair<size_t, size_t>> ranked;  // (callers, node position)
  for (size_t i = 0; i < ix.node_count(); ++i) {
    const core::Value* cat = ix.node_at(i).get("UI_category");
    // A node whose category is absent or not a string is passed over, so only functions compete
    // for the sample.
    if (!cat || !cat->is_str() || cat->as_str() != "function") continue;
    size_t callers = murvik::CodeIndex::list_under(ix.callers_of, ix.node_id_at(i).as_str()).size();
    // The position stands in for the id, so id strings are copied only for the nodes that make the
    // sample.
    ranked.emplace_back(callers, i);
  }
  // The comparison looks at the caller count alone, so stability is what keeps ties in node order
  // and the sample the same from run to run: (5,3), (7,12), (5,20) becomes nodes 12, 3, 20.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (size_t k = 0; k < ranked.size() && k < n; ++k)
    out.push_back(ix.node_id_at(ranked[k].second).as_str());
  return out;
}

// Calls `run` once per target with its position in the sample, not its id, so that a query can
// also reach a neighbouring target, as trace_path does below.
void time_query(const char* what, const std::vector<std::string>& sample,
                const std::function<void(size_t)>& run) {
  std::vector<double> times;
  size_t worst = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    double t0 = cpu_now();
    run(i);
    times.push_back((cpu_now() - t0) * 1e3);
    // The strict comparison keeps the earliest target when two share the worst time.
    if (times.back() > times[worst]) worst = i;
  }
  // Sorting works on a copy because `worst` indexes the times in sample order and must still match
  // sample[worst].
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  // With 50 targets the median is sorted[25] and the 90th percentile sorted[45].
  std::printf("  %-28s %8.3f %8.3f %8.3f  %s\n", what, sorted[sorted.size() / 2],
              sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)], times[worst],
              sample[worst].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = BENCH_STRELKA2_EXE, artifact, tree = BENCH_STDLIB;
  size_t sample_size = 50;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--exe" && i + 1 < argc)
      exe = argv[++i];
    else if (a == "--artifact" && i + 1 < argc)
      artifact = argv[++i];
    else if (a == "--sample" && i + 1 < argc)
      sample_size = std::max(1, std::atoi(argv[++i]));
    else
      tree = a;
  }
  double map_seconds = -1;
  // The build may use several threads: its time is only printed here, not used as a yardstick.
  const std::string text =
      bench::artifact_text(exe, tree, artifact, /*one_thread=*/false, map_seconds);
  if (text.empty()) {
    std::fprintf(stderr, "queries: no artifact could be read or built\n");
    return 1;
  }
  if (artifact.empty()) std::printf("map build %.1f s  %s\n", map_seconds, tree.c_str());
  std::optional<core::Value> data = core::json_loads(text);
  if (!data) return 1;
  murvik::CodeIndex ix(*data);

  // Each entry of callers_of holds one function's callers, so the list lengths add up to the
  // pairs: lists of 3 and 2 give 5.
  size_t pairs = 0, holders = ix.references.size();
  for (const auto& item : ix.callers_of.as_dict()) pairs += item.second.size();
  std::printf(
      "index: %zu files, %zu nodes, %zu caller/callee pairs, %zu holder rows, %zu scopes "
      "with bindings, %zu with external calls\n",
      ix.files_meta.size(), ix.node_count(), pairs, holders, ix.defs.size(),
      ix.external_calls.size());

  std::vector<std::string> sample = most_called(ix, sample_size);
  // The sample is in descending order of callers, so its first and last ids give the range.
  std::printf("sample: the %zu most-called functions (%zu to %zu callers)\n", sample.size(),
              murvik::CodeIndex::list_under(ix.callers_of, sample.front()).size(),
              murvik::CodeIndex::list_under(ix.callers_of, sample.back()).size());
  Clock::time_point t0 = Clock::now();
  // Made before any query is timed, otherwise the first one to need these tables would carry their
  // cost in its worst time.
  ix.query_tables();
  std::printf("derived lookups, made once  %.3f s\n", since(t0));
  std::printf("  %-28s %8s %8s %8s  %s\n", "CPU per call, ms", "median", "p90", "worst",
              "worst target");
  // Adapts a query that takes an id to time_query's positions. The result is dropped inside the
  // timed call, so freeing it counts towards the query's time.
  auto each = [&](const char* what, std::function<core::Value(const std::string&)> q) {
    time_query(what, sample, [&](size_t i) { q(sample[i]); });
  };
  each("get_definition", [&](const std::string& id) { return murvik::get_definition(ix, id); });
  each("profile", [&](const std::string& id) { return murvik::profile(ix, id); });
  each("get_callers", [&](const std::string& id) { return murvik::get_callers(ix, id); });
  each("list_external_calls",
       [&](const std::string& id) { return murvik::list_external_calls(ix, id); });
  each("call_tree forward",
       [&](const std::string& id) { return murvik::call_tree(ix, id, "forward", false); });
  each("call_tree reverse",
       [&](const std::string& id) { return murvik::call_tree(ix, id, "reverse", false); });
  each("call_tree reverse+candidates",
       [&](const std::string& id) { return murvik::call_tree(ix, id, "reverse", true); });
  each("backflow", [&](const std::string& id) { return murvik::backflow(ix, id); });
  each("forwardflow", [&](const std::string& id) { return murvik::forwardflow(ix, id); });
  // Each target is paired with the one after it, and the modulo wraps the last round to the first:
  // of 50, number 49 is traced to number 0.
  time_query("trace_path (to the next)", sample,
             [&](size_t i) { murvik::trace_path(ix, sample[i], sample[(i + 1) % sample.size()]); });
  double c0 = cpu_now();
  // Without an id there is no target to vary, so this is a single call with one figure instead of
  // a median, percentile and worst.
  murvik::list_external_calls(ix, std::nullopt);
  std::printf("  %-28s %8.3f\n", "list_external_calls (all)", (cpu_now() - c0) * 1e3);
  return 0;
}
