/*
 * Turns a tool call into a short progress line and a small event for the session's activity list.
 * A fixed table maps the tool name to a function that words the label from the call's arguments; a
 * name missing from that table produces no event at all. For read and edit tools the raw arguments
 * are also resolved through the code index into node ids, separately from the shortened names in
 * the label. Recording then adds a sequence number and appends the entry to the session under a
 * length limit.
 */
#include "murvik/tools/activity.h"

#include <mutex>
#include <shared_mutex>

#include "core/text.h"
#include "murvik/tools/tool_input.h"

namespace murvik::tools {

namespace {

// A value read from an input that may not be a map: missing for anything else.
const Value* member(const Value& input, std::string_view key) {
  return input.is_dict() ? input.as_dict().find(key) : nullptr;
}

// The argument shortened for display. A missing key and an empty value both come out as "", so the
// label is still built, only with a gap in it.
std::string B(const Value& input, std::string_view key) {
  const Value* v = member(input, key);
  return readable_id(v ? *v : Value(""));
}

// The fallback stands in only for a missing key; a value that is present, even None or "", goes
// through text_form instead.
std::string T(const Value& input, std::string_view key, std::string_view fallback = "") {
  const Value* v = member(input, key);
  return v ? text_form(*v) : std::string(fallback);
}

// Missing, None and "" count as not given, while 0 and false do count as given. A true result also
// means member() returns non-null for the same key, which activity_event relies on when it
// dereferences it.
bool given(const Value& input, std::string_view key) {
  const Value* v = member(input, key);
  return v && !v->is_none() && !(v->is_str() && v->as_str().empty());
}

using LabelFn = std::string (*)(const Value&);

struct Label {
  std::string_view tool;
  LabelFn fn;
};

// Searched from the top by exact name, and its order is the order activity_label_tools reports.
// The lambdas capture nothing, so they convert to LabelFn; those with only fixed text wrap it in
// std::string because a lambda returning a plain literal would have another return type and not
// convert.
const Label kLabels[] = {
    {"get_definition", [](const Value& in) { return "what is " + B(in, "name_or_id") + "?"; }},
    {"profile",
     [](const Value& in) { return "diving into " + B(in, "name_or_id") + " a little..."; }},
    {"get_hierarchy",
     [](const Value& in) { return "I know what " + B(in, "name_or_id") + " looks like..."; }},
    {"list_external_calls",
     [](const Value& in) {
       // Without a name the call covers the whole repository, and the label says so rather than
       // showing a blank name.
       return given(in, "name_or_id")
                  ? "checking library calls in " + B(in, "name_or_id") + "..."
                  : std::string("checking library calls across the repo...");
     }},
    {"external_calls",
     [](const Value& in) { return "checking library calls in " + B(in, "name_or_id") + "..."; }},
    {"get_callers",
     [](const Value& in) { return "checking callflow for " + B(in, "name_or_id") + "..."; }},
    {"call_tree",
     [](const Value& in) {
       return "checking " + T(in, "direction", "forward") + " calls from " + B(in, "name_or_id") +
              "...";
     }},
    {"skim_source",
     [](const Value& in) { return "skimming through " + B(in, "name_or_id") + "..."; }},
    {"read_source", [](const Value& in) { return "what's in " + B(in, "name_or_id") + "?"; }},
    {"backflow", [](const Value& in) { return "tracing " + B(in, "name_or_id") + "..."; }},
    {"forwardflow", [](const Value& in) { return "tracing " + B(in, "name_or_id") + "..."; }},
    {"trace_path",
     [](const Value& in) {
       return "connecting " + B(in, "from_name_or_id") + " to " + B(in, "to_name_or_id") + "...";
     }},
    {"edit_lines", [](const Value& in) { return "editing " + T(in, "path") + "..."; }},
    {"create_file", [](const Value& in) { return "creating " + T(in, "path") + "..."; }},
    {"rollback_edit", [](const Value&) { return std::string("rolling back the last edit..."); }},
    {"search_symbols",
     [](const Value& in) {
       // A missing query is passed on as None, which becomes empty text, so the label reads "where
       // is ?".
       const Value* q = member(in, "query");
       return "where is " + activity_query_text(q ? *q : Value()) + "?";
     }},
    {"tolvar_grep", [](const Value& in) { return "tolvaring " + T(in, "pattern") + "..."; }},
    {"shell",
     [](const Value& in) {
       return "running: " + std::string(core::text::cp_prefix(T(in, "command"), SHELL_LABEL_CHARS));
     }},
    {"execute_generated_testcase",
     [](const Value&) { return std::string("writing a quick testcase..."); }},
    {"list_files", [](const Value&) { return std::string("checking what's here..."); }},
    {"list_dependencies",
     [](const Value& in) {
       return given(in, "name_or_id") ? "checking dependencies for " + B(in, "name_or_id") + "..."
                                      : std::string("checking dependencies...");
     }},
    {"list_unlisted_files", [](const Value&) { return std::string("checking unindexed files..."); }},
    {"list_unresolved_calls",
     [](const Value& in) {
       return given(in, "name_or_id")
                  ? "checking unresolved calls in " + B(in, "name_or_id") + "..."
                  : std::string("checking unresolved call sites across the repo...");
     }},
    {"list_codeindex_unlisted",
     [](const Value&) { return std::string("checking unresolved call sites..."); }},
    {"execute_from",
     [](const Value& in) { return "running " + T(in, "path", "the program") + " with the tracer..."; }},
    {"check_last_execution",
     [](const Value&) { return std::string("checking the last run's recorded values..."); }},
    {"markup_list_files",
     [](const Value&) { return std::string("looking up what I can work with..."); }},
    {"markup_find_anchor", [](const Value& in) { return "pinning down " + T(in, "query") + "..."; }},
    {"markup_get_definition",
     [](const Value& in) { return "what is " + B(in, "name_or_id") + "?"; }},
    {"read_reference", [](const Value&) { return std::string("checking notes, one moment..."); }},
    {"remember", [](const Value&) { return std::string("meditating..."); }},
    {"recall", [](const Value&) { return std::string("meditating..."); }},
    {"forget", [](const Value&) { return std::string("meditating..."); }},
};

const std::vector<std::string_view>& name_or_id_key() {
  static const std::vector<std::string_view> k{"name_or_id"};
  return k;
}

// The pointer leads into a static table, so it stays valid after the call; null means the tool is
// not a read tool.
const std::vector<std::string_view>* read_keys(std::string_view name) {
  for (const auto& [tool, keys] : activity_read_tools())
    if (tool == name) return &keys;
  return nullptr;
}

bool is_edit_tool(std::string_view name) {
  for (std::string_view t : ACTIVITY_EDIT_TOOLS)
    if (t == name) return true;
  return false;
}

}  // namespace

const std::vector<std::string_view>& activity_label_tools() {
  // Built once, on first use. The views point at the string literals in kLabels, so they never
  // dangle.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Label& l : kLabels) out.push_back(l.tool);
    return out;
  }();
  return names;
}

const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>&
activity_read_tools() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table = [] {
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> out;
    for (std::string_view t : {"get_definition", "profile", "get_hierarchy", "list_external_calls",
                               "list_dependencies", "get_callers", "call_tree", "skim_source",
                               "read_source", "backflow", "forwardflow"})
      out.emplace_back(t, name_or_id_key());
    // Both ends of the path become targets, in this order; the tools above have a single key each.
    out.emplace_back("trace_path", std::vector<std::string_view>{"from_name_or_id", "to_name_or_id"});
    return out;
  }();
  return table;
}

// Shortens a node id to a breadcrumb: "src/app/main.py::Foo.bar" splits at the first "::", the
// path loses its directories, and the result is "main.py › Foo › bar". Text without "::" comes
// back whole, merely stripped, and a falsy value gives "".
std::string readable_id(const Value& v) {
  if (!v.truthy()) return "";
  std::string s(core::text::strip(text_form(v)));
  size_t sep = s.find("::");
  if (s.empty() || sep == std::string::npos) return s;
  std::string_view path = std::string_view(s).substr(0, sep);
  std::string_view qual = std::string_view(s).substr(sep + 2);
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path = path.substr(slash + 1);
  // Runs on what the "/" cut left, so paths with either separator, or both, end up as the bare
  // file name.
  size_t back = path.rfind('\\');
  if (back != std::string_view::npos) path = path.substr(back + 1);
  // Later "::" separators become dots so that one split handles both styles; the empty pieces this
  // can leave are skipped below.
  std::string dotted = core::text::replace(qual, "::", ".");
  std::string out(path);
  for (std::string_view piece : core::text::split(dotted, ".")) {
    if (piece.empty()) continue;
    out += " \u203a ";
    out += piece;
  }
  return out;
}

// A list such as ["a", "b"] is shown as "a, b"; None, "" and an empty list give empty text.
std::string activity_query_text(const Value& query) {
  if (query.is_sequence()) {
    std::string out;
    bool first = true;
    for (const Value& item : query.as_list()) {
      if (!first) out += ", ";
      first = false;
      out += text_form(item);
    }
    return out;
  }
  if (query.is_none() || (query.is_str() && query.as_str().empty())) return "";
  return text_form(query);
}

Value resolve_targets(const CodeIndex* index, const core::List& values) {
  Value out = Value::new_list();
  if (!index) return out;
  for (const Value& raw : values) {
    std::vector<std::string> ids;
    {
      // The lock covers only the lookup. The ids are held in a local vector, so trimming and
      // merging them happens after it is released.
      std::shared_lock lock(index->stamp_lock());
      ids = index->resolve(text_form(raw));
    }
    // The limit applies to each value before duplicates are dropped. Two values with 5 ids each, 2
    // of them shared, therefore add 8 targets, and a dropped duplicate is not replaced by a sixth
    // id.
    if (ids.size() > TARGETS_PER_VALUE) ids.resize(TARGETS_PER_VALUE);
    for (std::string& id : ids) {
      bool have = false;
      for (const Value& t : out.as_list()) have = have || t.as_str() == id;
      if (!have) out.as_list().emplace_back(std::move(id));
    }
  }
  return out;
}

std::optional<std::string> activity_label(std::string_view name, const Value& tool_input) {
  for (const Label& l : kLabels)
    if (l.tool == name) return l.fn(tool_input);
  return std::nullopt;
}

// A labelled tool has kind "read", "edit" or None, and the targets key is set in every case, so a
// reader of the event can count on both. The path and line keys appear only for an edit that was
// given a path.
Value activity_event(const CodeIndex* index, std::string_view name, const Value& tool_input) {
  std::optional<std::string> label = activity_label(name, tool_input);
  if (!label) return Value();
  Value event = Value::new_dict({{"label", Value(*label)}});
  core::Dict& e = event.as_dict();
  if (const std::vector<std::string_view>* keys = read_keys(name)) {
    core::List raw;
    for (std::string_view k : *keys)
      if (given(tool_input, k)) raw.push_back(*member(tool_input, k));
    e.set("kind", "read");
    e.set("targets", resolve_targets(index, raw));
  } else if (is_edit_tool(name)) {
    e.set("kind", "edit");
    if (!given(tool_input, "path")) {
      e.set("targets", Value::new_list());
      return event;
    }
    const Value& path = *member(tool_input, "path");
    const Value* start = member(tool_input, "start_line");
    // None, "", 0, 0.0 and false all mean no line. Bools are kept out of the integer test and
    // handled by the last clause.
    bool has_line = start && !start->is_none() && !(start->is_str() && start->as_str().empty()) &&
                    !(start->is_int() && !start->is_bool() && start->as_int() == 0) &&
                    !(start->is_float() && start->as_float() == 0.0) &&
                    !(start->is_bool() && !start->as_bool());
    // With path "a.py" and start_line 12 the index is asked for "a.py:12"; with start_line 0 it is
    // asked for "a.py" alone.
    std::string locator = text_form(path);
    if (has_line) locator += ":" + text_form(*start);
    e.set("targets", resolve_targets(index, {Value(locator)}));
    e.set("path", path);
    // Keeps the argument as it was passed, so a start_line of 0 is still stored here although the
    // locator left it out.
    e.set("line", start ? *start : Value());
  } else {
    e.set("kind", Value());
    e.set("targets", Value::new_list());
  }
  return event;
}

void record_activity(ToolSession* session, const CodeIndex* index, std::string_view name,
                     const Value& tool_input) {
  if (!session) return;
  Value event = activity_event(index, name, tool_input);
  if (event.is_none()) return;
  // Taken only once there is an event to store, so calls without a label use up no number.
  int64_t seq = session->next_activity_seq();
  Value entry = Value::new_dict({{"seq", Value(seq)}});
  for (const auto& [k, v] : event.as_dict()) entry.as_dict().set(k, v);
  session->append_activity(entry, ACTIVITY_MAX);
}

}  // namespace murvik::tools
