// History compaction's cost per pass: the size estimate of a history just under the
// threshold (what every pass pays), counted without writing the JSON text against
// writing it, and one compaction of a history just over it.
//
//   compaction [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/json.h"
#include "murvik/chat/compaction.h"

namespace {

using Clock = std::chrono::steady_clock;
using core::Value;

template <class F>
double best_of(int repeat, F&& f) {
  double best = 1e9;
  for (int i = 0; i < repeat; ++i) {
    const Clock::time_point t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// A conversation of tool calls and results: source-like payloads with quotes, line feeds
// and some non-ASCII text, about `chars` characters of JSON in all.
core::List history(size_t chars) {
  std::string payload;
  while (payload.size() < 6000)
    payload += "    def step(self, x):\n        return self.f(x) + \"caf\u00e9\"  # note\n";
  core::List h{Value::new_dict({{"role", "user"}, {"content", "How does the scheduler work?"}})};
  size_t total = 0;
  for (int i = 0; total < chars; ++i) {
    std::string id = "call_" + std::to_string(i);
    Value args = Value::new_dict({{"name_or_id", "sched.py::Scheduler#Class.step#Method2"}});
    h.push_back(Value::new_dict(
        {{"role", "assistant"},
         {"content", Value::new_list({Value::new_dict({{"type", "text"}, {"text", "Reading."}}),
                                      Value::new_dict({{"type", "tool_use"},
                                                       {"id", id},
                                                       {"name", "read_source"},
                                                       {"input", args}})})}}));
    h.push_back(Value::new_dict(
        {{"role", "user"},
         {"content", Value::new_list({Value::new_dict(
                         {{"type", "tool_result"}, {"tool_use_id", id}, {"content", payload}})})}}));
    total += core::json_dumps_length(h[h.size() - 2]) + core::json_dumps_length(h.back());
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 20;
  if (argc == 3 && std::strcmp(argv[1], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[2]));
  const size_t high = static_cast<size_t>(murvik::COMPACT_HIGH_TOKENS) * 4;
  const core::List under = history(high - 20000);
  size_t n = 0;
  const double counted = best_of(repeat, [&] {
    n = 0;
    for (const Value& m : under) n += core::json_dumps_length(m);
  });
  size_t w = 0;
  const double written = best_of(repeat, [&] {
    w = 0;
    for (const Value& m : under) w += core::json_dumps(m).size();
  });
  std::printf("size estimate of %zu messages, %zu chars: counted %.2f ms, written %.2f ms%s\n",
              under.size(), n, counted * 1e3, written * 1e3, n == w ? "" : " (MISMATCH)");
  double compacted = 1e9;
  for (int i = 0; i < repeat; ++i) {
    core::List over = history(high + 200000);
    const Clock::time_point t0 = Clock::now();
    murvik::compact_history(over);
    compacted = std::min(compacted, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::printf("one compaction of a history over the threshold: %.2f ms\n", compacted * 1e3);
  return 0;
}
