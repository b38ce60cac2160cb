/*
 * Maps a tool name to one index query: run_source_tool reads and converts the arguments first,
 * then on_index runs the query in a lambda that gets the index. Bad arguments therefore surface
 * before the index is asked. read_source is the one tool here that also changes the session, by
 * adding to its count of lines read. A name that matches nothing gives an empty optional.
 */
#include "murvik/tools/source_tools.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "murvik/index/sources.h"

namespace murvik::tools {

namespace {

// A line bound: None when absent or None, else a whole number.
std::optional<int64_t> bound(const ToolInput& in, std::string_view key) {
  Value v = in.get(key, Value());
  // An explicit None means the same as a missing key, an open end, whereas 0 is a real bound and
  // goes through index_of.
  if (v.is_none()) return std::nullopt;
  return index_of(v);
}

// grep's context as its query reads it: int() of the value, 0 when that fails.
int64_t context_lines(const Value& v) {
  try {
    return int_of(v);
  } catch (const HostError& e) {
    // Only a value that cannot be read as a number falls back to 0; host errors of other types go
    // on to the caller.
    if (e.type() == "TypeError" || e.type() == "ValueError") return 0;
    throw;
  }
}

Value read_source_tool(const ToolContext& ctx, const ToolInput& in) {
  const std::string& name = text_arg(in.at("name_or_id"), "name_or_id");
  std::optional<int64_t> lo = bound(in, "start_line"), hi = bound(in, "end_line");
  Value res = on_index(ctx, "read_source",
                       [&](const CodeIndex& ix) { return read_source(ix, name, lo, hi); });
  const Value* start = res.get("start_line");
  const Value* end = res.get("end_line");
  // The count uses the range the query returned, not the one asked for, and both ends are
  // included: 10 to 14 adds 5. An end before the start adds 0, and a result without whole-number
  // lines leaves the session alone.
  if (ctx.session && start && end && start->is_int() && end->is_int())
    ctx.session->add_source_lines_read(std::max<int64_t>(0, end->as_int() - start->as_int() + 1));
  return res;
}

}  // namespace

std::optional<ToolResult> run_source_tool(const ToolContext& ctx, std::string_view name,
                                          const ToolInput& in) {
  if (name == "list_files") {
    // Held in a local because p may refer to the text inside it, and the lambda reads p later.
    Value path = in.get("path", Value(""));
    const std::string& p = text_arg(path, "path");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return list_files(ix, p); });
  }
  if (name == "list_dependencies") {
    std::optional<std::string> n = optional_text_arg(in.get("name_or_id", Value()), "name_or_id");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return list_dependencies(ix, view(n)); });
  }
  if (name == "list_unlisted_files")
    return on_index(ctx, name, [](const CodeIndex& ix) { return list_unlisted_files(ix); });
  if (name == "list_unresolved_calls") {
    Value target = in.get("name_or_id", Value());
    // A None or empty name_or_id falls back to path, so either argument can narrow the report;
    // with neither, n is built from None.
    if (!target.truthy()) target = in.get("path", Value());
    std::optional<std::string> n = optional_text_arg(target, "name_or_id");
    return on_index(ctx, name,
                    [&](const CodeIndex& ix) { return list_unresolved_calls(ix, view(n)); });
  }
  if (name == "tolvar_grep") {
    const std::string& pattern = text_arg(in.at("pattern"), "pattern");
    std::optional<std::string> path = optional_text_arg(in.get("path", Value()), "path");
    int64_t context = context_lines(in.get("context", Value(0)));
    bool multiline = in.get("multiline", Value(false)).truthy();
    // on_index is given "grep" and not the tool's own name, unlike the branches that pass `name`.
    return on_index(ctx, "grep", [&](const CodeIndex& ix) {
      return grep(ix, pattern, view(path), context, multiline);
    });
  }
  if (name == "skim_source") {
    const std::string& n = text_arg(in.at("name_or_id"), "name_or_id");
    Value offset = in.get("offset", Value(0));
    // None, 0 and an empty text all mean the start. Unlike grep's context, another value that
    // int_of refuses is not turned into 0; its error reaches the caller.
    int64_t at = offset.truthy() ? int_of(offset) : 0;
    return on_index(ctx, name, [&](const CodeIndex& ix) { return skim_source(ix, n, at); });
  }
  if (name == "read_source") return read_source_tool(ctx, in);
  if (name == "markup_list_files")
    return on_index(ctx, name, [](const CodeIndex& ix) { return markup_list_files(ix); });
  if (name == "markup_find_anchor") {
    const std::string& q = text_arg(in.at("query"), "query");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return markup_find_anchor(ix, q); });
  }
  if (name == "markup_get_definition") {
    const std::string& n = text_arg(in.at("name_or_id"), "name_or_id");
    return on_index(ctx, name, [&](const CodeIndex& ix) { return markup_get_definition(ix, n); });
  }
  return std::nullopt;
}


}  // namespace murvik::tools
