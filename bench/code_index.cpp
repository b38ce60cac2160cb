// Code index construction and queries on a real artifact. By default the map of the
// target interpreter's standard library is built first with build/bin/strelka2 on one
// thread (TOLVAR_JOBS=1), and its time printed as the reference; then, in this process:
// the JSON read, the three IR primitives the constructor calls, the whole native
// construction (median of --repeat runs, against the map build), and the median, 90th
// percentile and worst time per call of name resolution and symbol search over queries
// of every shape taken from the index itself.
//
//   code_index [--exe PATH] [--artifact FILE] [--repeat N] [--no-queries] [TREE]
#include "murvik/index/code_index.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "core/json.h"
#include "core/uid_tags.h"
#include "selvane/enriched.h"
#include "selvane/skims.h"

namespace {

using bench::Clock;
using bench::cpu_now;
using bench::since;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// Queries of each shape a model writes, drawn from every 53rd node.
std::map<std::string, std::vector<std::string>> queries(const murvik::CodeIndex& ix) {
  std::map<std::string, std::vector<std::string>> q;
  for (size_t i = 0; i < ix.node_count(); i += 53) {
    const std::string& id = ix.node_id_at(i).as_str();
    const core::Value& meta = ix.node_at(i);
    const core::Value* label = meta.get("label");
    const core::Value* path = meta.get("path");
    const core::Value* start = meta.get("start_line");
    if (!label || !label->is_str() || !path || !path->is_str()) continue;
    const std::string& l = label->as_str();
    q["exact id"].push_back(id);
    q["label"].push_back(l);
    q["label substring"].push_back(l.substr(0, std::max<size_t>(1, l.size() / 2)));
    std::string bare = core::strip_uid_tags(id);
    size_t slash = bare.rfind('/', bare.find("::"));
    q["short tag-free id"].push_back(slash == std::string::npos ? bare : bare.substr(slash + 1));
    size_t sep = id.find("::");
    std::string qual = core::strip_uid_tags(id.substr(sep + 2));
    if (qual.find('.') != std::string::npos) q["owner.member"].push_back(qual);
    q["file path"].push_back(path->as_str());
    if (start && start->is_int())
      q["path:line"].push_back(path->as_str() + ":" + std::to_string(start->as_int() + 1));
    q["miss"].push_back("zz_no_such_name_" + std::to_string(i));
    // As Python code names it (json.dumps); its worst time holds the module table's making.
    std::string_view file = path->as_str();
    if (file.ends_with(".py") && qual.find("<module>") == std::string::npos) {
      file.remove_suffix(file.ends_with("/__init__.py") ? 12 : 3);
      std::string dotted(file);
      std::replace(dotted.begin(), dotted.end(), '/', '.');
      q["module.member"].push_back(dotted + "." + qual);
    }
  }
  return q;
}

template <class F>
void time_queries(const char* what, const std::map<std::string, std::vector<std::string>>& q, F f) {
  std::printf("%s (per call: median / p90 / worst, ms)\n", what);
  std::vector<double> all;
  for (const auto& [shape, texts] : q) {
    std::vector<double> times;
    for (const std::string& t : texts) {
      Clock::time_point t0 = Clock::now();
      f(t);
      times.push_back(since(t0) * 1e3);
    }
    all.insert(all.end(), times.begin(), times.end());
    std::printf("  %-18s %5zu queries  %7.3f / %7.3f / %7.3f\n", shape.c_str(), texts.size(),
                median(times), quantile(times, 0.9), *std::max_element(times.begin(), times.end()));
  }
  std::printf("  %-18s %5zu queries  %7.3f / %7.3f\n", "all", all.size(), median(all),
              quantile(all, 0.9));
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = BENCH_STRELKA2_EXE, artifact, tree = BENCH_STDLIB;
  int repeat = 3;
  bool queries_too = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--exe" && i + 1 < argc)
      exe = argv[++i];
    else if (a == "--artifact" && i + 1 < argc)
      artifact = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-queries")
      queries_too = false;
    else
      tree = a;
  }
  double map_seconds = -1;
  const std::string text =
      bench::artifact_text(exe, tree, artifact, /*one_thread=*/true, map_seconds);
  if (text.empty()) {
    std::fprintf(stderr, "code_index: no artifact could be read or built\n");
    return 1;
  }
  if (artifact.empty())
    std::printf("map build (one thread)     %8.3f s  %s\n", map_seconds, tree.c_str());
  Clock::time_point t0 = Clock::now();
  std::optional<core::Value> data = core::json_loads(text);
  if (!data) return 1;
  std::printf("artifact                   %8.1f MB, JSON read %.3f s\n", text.size() / 1e6,
              since(t0));

  t0 = Clock::now();
  core::Value enriched = selvane::parse(*data);
  std::printf("  parse                    %8.3f s\n", since(t0));
  t0 = Clock::now();
  core::Value skims = selvane::build_skims(*data, enriched.get("candidate_edges"), std::nullopt);
  std::printf("  build_skims (uncapped)   %8.3f s\n", since(t0));
  t0 = Clock::now();
  selvane::CallCounts counts = selvane::load_call_edges(*data);
  std::printf("  load_call_edges          %8.3f s\n", since(t0));

  std::vector<double> builds, cpu;
  std::unique_ptr<murvik::CodeIndex> ix;
  for (int r = 0; r < repeat; ++r) {
    ix.reset();
    t0 = Clock::now();
    double c0 = cpu_now();
    ix = std::make_unique<murvik::CodeIndex>(*data);
    builds.push_back(since(t0));
    cpu.push_back(cpu_now() - c0);
  }
  double build = median(builds);
  std::printf(
      "CodeIndex construction     %8.3f s  (median of %d, best %.3f s, CPU %.3f s; %zu nodes, %zu "
      "bindings)\n",
      build, repeat, *std::min_element(builds.begin(), builds.end()), median(cpu), ix->node_count(),
      ix->bindings.size());
  if (map_seconds > 0)
    std::printf("construction / map build   %8.1f %%\n", 100 * build / map_seconds);

  if (!queries_too) return 0;
  auto q = queries(*ix);
  time_queries("resolve_one", q, [&](const std::string& t) { ix->resolve_one(t); });
  time_queries("search_one", q, [&](const std::string& t) { ix->search_one(t); });
  return 0;
}
