#pragma once
// The forward walk: where a value named `name`, available from `line` in a scope, goes.
// Into a parameter of a callee it is passed to (and on inside the callee), into an
// outside call, into another variable (followed in turn), into a field of the enclosing
// class, or out through a return to the variables that catch it in the scope's callers.
// A value that goes nowhere the tables show is a leaf; the walk is bounded by its depth,
// the per-path cycle guard and, on returns only, 4 callers by 2 sites. Nothing is
// memoised: a pair reached along two paths is walked twice, with its own trail.
#include <optional>
#include <string_view>

#include "murvik/index/code_index.h"
#include "murvik/index/flow_walk.h"

namespace murvik {

// The variable that catches the return of `callee_id` at `line` of `caller_id`: the first
// bound name of the caller's defs with an assignment on that line whose value text holds
// the callee's tag-free tail. A plain substring test, not a word match.
std::optional<std::string_view> receiver_at(const CodeIndex& ix, std::string_view caller_id,
                                            std::string_view callee_id, const Value& line);

class SinkWalk {
 public:
  SinkWalk(const CodeIndex& ix, RecordSink& out) : ix_(ix), out_(out) {}
  void sinks_of_name(std::string_view name, std::string_view scope, int64_t line, int64_t depth,
                     const Seen* seen, const Via* via);

 private:
  void emit(std::string_view kind, Value detail, const Via* via, std::string_view note = {});
  const CodeIndex& ix_;
  RecordSink& out_;
  WordPatterns words_;
};

}  // namespace murvik
