// The enriched map, the skims and the call counts of a real artifact, as a re-index builds
// them: the median wall time of `selvane::parse`, `selvane::build_skims` (uncapped without
// candidates, as the code index asks; capped; and with a candidate list made from the
// edges) and `selvane::load_call_edges`, and of freeing each result. By default the map of
// the target interpreter's standard library is built first with build/bin/strelka2.
//
//   selvane_ir [--exe PATH] [--artifact FILE] [--repeat N] [TREE]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "core/json.h"
#include "core/workers.h"
#include "selvane/enriched.h"
#include "selvane/skims.h"

namespace {

using bench::Clock;
using bench::since;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One candidate row for every third edge, with 0-5 ids, some without sites.
core::Value candidates_from_edges(const core::Value& data) {
  core::Value out = core::Value::new_list();
  const core::Value* edges = data.get("edges");
  if (!edges || !edges->is_sequence()) return out;
  const core::List& rows = edges->as_list();
  for (size_t i = 0; i < rows.size(); i += 3) {
    const core::Value& e = rows[i];
    const core::Value* callee = e.get("callee");
    if (!callee || !callee->is_str()) continue;
    core::Value row = core::Value::new_dict();
    row.as_dict().set("caller", *e.get("caller"));
    std::string name = callee->as_str().substr(callee->as_str().rfind(':') + 1);
    row.as_dict().set("callee_name", core::Value(name));
    core::Value ids = core::Value::new_list();
    for (size_t k = 0; k < i % 6; ++k)
      ids.as_list().push_back(core::Value(callee->as_str() + "#" + std::to_string(k)));
    row.as_dict().set("candidates", ids);
    if (i % 7) row.as_dict().set("sites", *e.get("sites"));
    out.as_list().push_back(row);
  }
  return out;
}

template <class Make>
void time_step(const char* what, int repeat, Make make) {
  std::vector<double> made, freed;
  size_t items = 0;
  for (int r = 0; r < repeat; ++r) {
    Clock::time_point t0 = Clock::now();
    auto v = make();
    made.push_back(since(t0));
    items = v.size();
    t0 = Clock::now();
    v = decltype(v)();
    freed.push_back(since(t0));
  }
  std::printf("  %-28s %8.3f s  (best %.3f s; freeing %.3f s; %zu items)\n", what, median(made),
              *std::min_element(made.begin(), made.end()), median(freed), items);
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = BENCH_STRELKA2_EXE, artifact, tree = BENCH_STDLIB;
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--exe" && i + 1 < argc)
      exe = argv[++i];
    else if (a == "--artifact" && i + 1 < argc)
      artifact = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      tree = a;
  }
  double map_seconds = -1;
  const std::string text =
      bench::artifact_text(exe, tree, artifact, /*one_thread=*/false, map_seconds);
  if (text.empty()) {
    std::fprintf(stderr, "selvane_ir: no artifact could be read or built\n");
    return 1;
  }
  if (artifact.empty())
    std::printf("map build                    %8.3f s  %s\n", map_seconds, tree.c_str());
  std::optional<core::Value> data = core::json_loads(text);
  if (!data) return 1;
  std::printf("artifact %.1f MB, %zu threads, median of %d\n", text.size() / 1e6,
              core::worker_count(), repeat);
  core::Value candidates = candidates_from_edges(*data);
  time_step("parse", repeat, [&] { return selvane::parse(*data); });
  time_step("build_skims (uncapped)", repeat,
            [&] { return selvane::build_skims(*data, nullptr, std::nullopt); });
  time_step("build_skims (capped)", repeat, [&] { return selvane::build_skims(*data); });
  time_step("build_skims (candidates)", repeat,
            [&] { return selvane::build_skims(*data, &candidates, std::nullopt); });
  time_step("load_call_edges", repeat, [&] { return selvane::load_call_edges(*data); });
  return 0;
}
