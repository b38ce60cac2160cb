/*
 * Maps a tool name to an index query and returns its answer. run_query_tool compares the name
 * against one tool after another, reads the arguments before the query starts, then runs the query
 * through on_index; a name that matches none falls through to nullopt. backflow takes a longer
 * way: add_real_values extends its answer from the recorded execution. Bad arguments and malformed
 * records surface as HostError, worded like Python's own exceptions.
 */
#include "murvik/tools/query_tools.h"

#include <mutex>
#include <shared_mutex>
#include <string>

#include "murvik/index/queries.h"

namespace murvik::tools {

namespace {

// name_or_id when present and not None, else None.
Value optional_arg(const ToolInput& in, std::string_view key) { return in.get(key, Value()); }

// call_tree's flag as the binding reads it: a boolean, None or a number.
bool flag_arg(const Value& v, std::string_view what) {
  // Numbers count by truth, so 0 is false and 2 is true. A text such as "false" throws instead of
  // passing as a true value.
  if (v.is_none() || v.is_bool() || v.is_int() || v.is_float()) return v.truthy();
  throw HostError("TypeError", std::string(what) + " must be a boolean, not " +
                                   std::string(type_name(v)));
}

// The query's answer goes back unchanged unless it has feeds, the index has a source root and a
// non-empty record loads. The record is loaded last, so nothing is read for an answer that could
// not use it; a missing record is no error.
Value backflow_tool(const ToolContext& ctx, const ToolInput& in) {
  const std::string& name = text_arg(in.at("name_or_id"), "name_or_id");
  Value res = on_index(ctx, "backflow", [&](const CodeIndex& ix) { return backflow(ix, name); });
  const Value* feeds = res.get("feeds");
  const CodeIndex& ix = need_index(ctx, "source_root");
  if (!feeds || feeds->is_none() || !ix.source_root) return res;
  std::optional<Value> recorded = ctx.outside->load_execution_ir(*ix.source_root);
  if (!recorded || !recorded->truthy()) return res;
  add_real_values(res, *recorded);
  return res;
}

}  // namespace

// Gathers the argument values of each example whose fact names the result's target as callee,
// grouped by parameter. Buckets that are not lists and facts that are not dicts are skipped, but a
// wrong shape further in, or a result without a target id, throws. res is written only at the very
// end, so a throw leaves it as it was.
void add_real_values(Value& res, const Value& recorded) {
  const Value* target = res.get("target");
  const Value* callee = target ? target->get("id") : nullptr;
  if (!callee) throw HostError("KeyError", "'id'");
  if (!recorded.is_dict()) throw HostError("AttributeError", "'" + std::string(type_name(recorded)) + "' object has no attribute 'get'");
  const Value* execution = recorded.get("execution");
  // A falsy execution of whatever type, such as None or an empty list, counts as nothing recorded;
  // only a truthy value that is not a dict is an error.
  if (execution && execution->truthy() && !execution->is_dict())
    throw HostError("AttributeError", "'" + std::string(type_name(*execution)) +
                                          "' object has no attribute 'values'");
  Value seen = Value::new_dict();  // parameter -> distinct values, first seen first
  if (execution && execution->is_dict()) {
    for (const auto& [bucket_name, bucket] : execution->as_dict()) {
      if (!bucket.is_list()) continue;
      for (const Value& fact : bucket.as_list()) {
        if (!fact.is_dict()) continue;
        const Value* c = fact.get("callee");
        if (!c || !(*c == *callee)) continue;
        const Value* examples = fact.get("examples");
        if (!examples || examples->is_none()) continue;
        if (!examples->is_sequence())
          throw HostError("TypeError", "'" + std::string(type_name(*examples)) + "' object is not iterable");
        for (const Value& ex : examples->as_list()) {
          if (!ex.is_dict())
            throw HostError("AttributeError", "'" + std::string(type_name(ex)) +
                                                  "' object has no attribute 'get'");
          const Value* args = ex.get("args");
          if (!args || !args->truthy()) continue;
          if (!args->is_dict())
            throw HostError("AttributeError", "'" + std::string(type_name(*args)) +
                                                  "' object has no attribute 'items'");
          for (const auto& [param, val] : args->as_dict()) {
            Value& list = seen.as_dict()[param];
            // A parameter met for the first time has a None entry here, which becomes its list.
            if (list.is_none()) list = Value::new_list();
            bool dup = false;
            // A linear search needs nothing but equality from the values and keeps them in
            // first-seen order: 3, 5, 3 gives [3, 5].
            for (const Value& have : list.as_list()) dup = dup || have == val;
            if (!dup) list.as_list().push_back(val);
          }
        }
      }
    }
  }
  // With nothing observed the key is left out altogether, not set to an empty dict.
  if (seen.as_dict().empty()) return;
  Value real = Value::new_dict();
  for (const auto& [param, list] : seen.as_dict()) {
    core::List& all = list.as_list();
    // Cut after duplicates are gone, so repeats use up no places: 1, 1, 2, 3, 4, 5, 6 leaves [1,
    // 2, 3, 4, 5].
    if (all.size() > REAL_VALUES_MAX) all.resize(REAL_VALUES_MAX);
    real.as_dict().set(param, list);
  }
  res.as_dict().set("real_values", real);
}

std::optional<ToolResult> run_query_tool(const ToolContext& ctx, std::string_view name,
                                         const ToolInput& in) {
  // Shared path of the tools whose one argument is a required name_or_id; `method` is the label
  // on_index gets, `query` the index function to run.
  auto one_name = [&](std::string_view method, auto query) -> ToolResult {
    const std::string& n = text_arg(in.at("name_or_id"), "name_or_id");
    return on_index(ctx, method, [&](const CodeIndex& ix) { return query(ix, n); });
  };
  if (name == "search_symbols") {
    // The query value goes to the index as it came; unlike the names below, it does not pass
    // through text_arg.
    Value q = in.at("query");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return ix.search_symbols(q); });
  }
  if (name == "get_definition")
    return one_name(name, [](const CodeIndex& ix, std::string_view n) { return get_definition(ix, n); });
  if (name == "profile")
    return one_name(name, [](const CodeIndex& ix, std::string_view n) { return profile(ix, n); });
  if (name == "get_hierarchy")
    return one_name(name, [](const CodeIndex& ix, std::string_view n) { return get_hierarchy(ix, n); });
  if (name == "get_callers")
    return one_name(name, [](const CodeIndex& ix, std::string_view n) { return get_callers(ix, n); });
  if (name == "forwardflow")
    return one_name(name, [](const CodeIndex& ix, std::string_view n) { return forwardflow(ix, n); });
  if (name == "backflow") return backflow_tool(ctx, in);
  // Two tool names for one query; on_index sees the same label for both.
  if (name == "list_external_calls" || name == "external_calls") {
    std::optional<std::string> n = optional_text_arg(optional_arg(in, "name_or_id"), "name_or_id");
    return on_index(ctx, "list_external_calls",
                    [&](const CodeIndex& ix) { return list_external_calls(ix, view(n)); });
  }
  if (name == "call_tree") {
    const std::string& n = text_arg(in.at("name_or_id"), "name_or_id");
    // d refers to the text inside this value, so it needs a variable that outlives the query; a
    // temporary would leave d dangling.
    Value direction = in.get("direction", Value("forward"));
    const std::string& d = text_arg(direction, "direction");
    bool candidates = flag_arg(in.get("include_candidates", Value(false)), "include_candidates");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return call_tree(ix, n, d, candidates); });
  }
  if (name == "trace_path") {
    const std::string& from = text_arg(in.at("from_name_or_id"), "from_name_or_id");
    const std::string& to = text_arg(in.at("to_name_or_id"), "to_name_or_id");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return trace_path(ix, from, to); });
  }
  return std::nullopt;
}

}  // namespace murvik::tools
