#pragma once
// The structural and data-flow queries of the code index: free functions over one
// read-only CodeIndex.
//
// Every public query takes the model's text for a symbol, resolves it with
// CodeIndex::resolve_one and answers with its result map, the ambiguity map unchanged,
// or {"error": "no symbol matching '<text>'"}; none of them throws for text that matches
// nothing or several symbols. Results are fresh Values (briefs, rows, records), holding
// the index's own row objects only where a result passes a table's value through.
// A regular-expression match-limit failure throws core::RegexError.
//
// The walks read nothing but the index's tables and keep no state between calls; any
// number of queries may run on one index at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murvik/index/code_index.h"

namespace murvik {

inline constexpr size_t EXTERNAL_CALLS_MAX = 200;
inline constexpr size_t CALL_TREE_CAP = 250;
// Depth budget every data-flow walk starts with.
inline constexpr int64_t FLOW_DEPTH = 6;
// The line that stands for "after every definition".
inline constexpr int64_t LINE_AFTER_ALL = 1000000000;

// ---- the front door ------------------------------------------------------------------
// A query's target: the brief of the one symbol meant, or the whole answer (the error
// map, or the ambiguity map) when there is none.
struct Target {
  Value brief;   // None unless resolved
  Value answer;  // None when resolved
  bool resolved() const { return answer.is_none(); }
  const std::string& id() const { return brief.as_dict().find("id")->as_str(); }
};
Target resolve_target(const CodeIndex& ix, std::string_view name_or_id);
// {"error": "no symbol matching " + repr(text)}
Value no_symbol_error(std::string_view text);
// The text after an id's last "::" (all of it when there is none).
std::string_view tail_of(std::string_view id);

// ---- cards and one-hop structure -----------------------------------------------------
Value get_definition(const CodeIndex& ix, std::string_view name_or_id);
Value profile(const CodeIndex& ix, std::string_view name_or_id);
Value get_callers(const CodeIndex& ix, std::string_view name_or_id);
Value get_hierarchy(const CodeIndex& ix, std::string_view name_or_id);
// The labels of a class's function-category children (sorted, each once).
std::vector<std::string> method_names(const CodeIndex& ix, std::string_view class_id);

// ---- external calls ------------------------------------------------------------------
// nullopt or an empty text: the whole codebase, capped at EXTERNAL_CALLS_MAX rows.
Value list_external_calls(const CodeIndex& ix, std::optional<std::string_view> name_or_id);
// The scopes a file or symbol query aggregates over, shared by the external-call query
// and the unresolved-call and dependency reports:
//   a module node id ("path::<module>"): every scope of `external_calls` in that file, at
//     any depth, sorted;
//   an id without external-call entries of its own: its function-category children, when
//     it has any (a class's methods, a function's nested functions);
//   otherwise [sid].
std::vector<std::string> scope_ids_for(const CodeIndex& ix, std::string_view sid);

// ---- walks over the call graph -------------------------------------------------------
// `direction` "forward" (callees) or "reverse" (callers); the speculative tier is
// followed only when `include_candidates`.
Value call_tree(const CodeIndex& ix, std::string_view name_or_id, std::string_view direction,
                bool include_candidates);
// The shortest call chain between two symbols, forward, reverse, then undirected.
Value trace_path(const CodeIndex& ix, std::string_view from_name_or_id,
                 std::string_view to_name_or_id);

// ---- data flow -----------------------------------------------------------------------
// What feeds a function's parameters: the feeds of every proven and dispatch call site,
// then the origins of the direct feeds, walked back to depth FLOW_DEPTH.
Value backflow(const CodeIndex& ix, std::string_view name_or_id);
// backflow's `feeds` alone (the same map; no origin is walked) for the node `id`; None
// when it is no node or has no parameters.
Value backflow_feeds(const CodeIndex& ix, std::string_view id);
// Where a function's return goes: the consumers at each proven call site, then the sinks
// of every caught value, walked forward to depth FLOW_DEPTH.
Value forwardflow(const CodeIndex& ix, std::string_view name_or_id);

}  // namespace murvik
