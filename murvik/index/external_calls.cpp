// External calls: the call sites the map did not tie to an in-repo symbol, for one
// scope, a class, a file or the whole codebase; and the scope expansion those three
// share with the unresolved-call and dependency reports.
#include <algorithm>

#include "core/text.h"
#include "murvik/index/queries.h"
#include "murvik/index/query_tables.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

constexpr std::string_view kModuleSuffix = "::<module>";
constexpr std::string_view kUnknownNote =
    "kind \"unresolved\" entries are NOT known libraries: the compiler could not settle the "
    "call. `reason` says which wall: opaque_receiver / untyped_local (couldn't even name a "
    "target) or name_collision / linkage_refused (named 2+ real in-repo targets, see "
    "`candidates`, but no evidence to pick one). `supposed` is the raw text as scope::name -- a "
    "lead, not a verified id (list_unresolved_calls collects these too).";

// Lines that are missing or not numeric sort as 0, ahead of positive line numbers.
double sort_line(const Value* line) {
  if (!line || !(line->is_int() || line->is_float() || line->is_bool())) return 0;
  return line->as_float();
}

// For the whole codebase the full scope id is shown, since short labels could repeat between
// files. Otherwise it is the node's label, None for a node without one, or the id's tail when
// there is no node.
Value owner_of(const CodeIndex& ix, std::string_view scope, bool whole) {
  if (whole) return Value(scope);
  if (const Value* meta = ix.node(scope)) {
    const Value* label = get(*meta, "label");
    return label ? *label : Value();
  }
  return Value(tail_of(scope));
}

// Sets `unresolved` on every call, so the caller need not rely on its earlier value. A null owner
// leaves out "in", which suits an answer about a single scope.
Value row_of(const Value& entry, const Value* owner, bool* unresolved) {
  Value row = Value::new_dict();
  core::Dict& d = row.as_dict();
  const Value* name = get(entry, "name");
  d.set("name", name ? *name : Value());
  const Value* line = get(entry, "line");
  d.set("line", line ? *line : Value());
  if (const Value* args = get(entry, "args"); args && args->truthy()) d.set("args", *args);
  const Value* kind = get(entry, "kind");
  *unresolved =
      kind && kind->is_str() && (kind->as_str() == "unknown" || kind->as_str() == "unresolved");
  // Both recorded spellings, "unknown" and "unresolved", are shown as "unresolved". Entries of
  // other kinds get no kind, reason or candidates in their row.
  if (*unresolved) {
    d.set("kind", Value("unresolved"));
    if (const Value* reason = get(entry, "reason"); reason && reason->truthy())
      d.set("reason", *reason);
    if (const Value* supposed = get(entry, "supposed")) {
      d.set("supposed", *supposed);
    } else {
      // With nothing recorded, the text is made from the name by turning dots into scope
      // separators: os.path.join becomes os::path::join, and an absent name becomes None.
      d.set("supposed",
            Value(core::text::replace(name ? selvane::value_text(*name) : "None", ".", "::")));
    }
    if (const Value* candidates = get(entry, "candidates")) d.set("candidates", *candidates);
  }
  if (owner) d.set("in", *owner);
  return row;
}

}  // namespace

// Expands an id into the scopes whose entries should be gathered. A module id such as
// a/b.py::<module> gives the scopes of the file a/b.py; other ids give either themselves or their
// function children.
std::vector<std::string> scope_ids_for(const CodeIndex& ix, std::string_view sid) {
  if (sid.ends_with(kModuleSuffix)) {
    std::string_view path = core::text::rpartition(sid, "::").head;
    const std::vector<std::string_view>& scopes = ix.query_tables().file_scopes(path);
    return {scopes.begin(), scopes.end()};
  }
  // A scope with external calls of its own stands alone, and its children are not added. Only one
  // without them, such as a class, is replaced by its functions.
  if (CodeIndex::list_under(ix.external_calls, sid).empty()) {
    std::vector<std::string> functions;
    for (const Value& child : CodeIndex::list_under(ix.children_of, sid)) {
      const Value* meta = ix.node(child.as_str());
      const Value* category = meta ? get(*meta, "UI_category") : nullptr;
      if (category && category->is_str() && category->as_str() == "function")
        functions.push_back(child.as_str());
    }
    if (!functions.empty()) return functions;
  }
  // Reached for a scope with its own calls or without function children, so the result still holds
  // the id asked for.
  return {std::string(sid)};
}

Value list_external_calls(const CodeIndex& ix, std::optional<std::string_view> name_or_id) {
  bool whole = !name_or_id || name_or_id->empty();
  std::vector<std::string> scopes;
  Value target;
  if (whole) {
    for (const auto& item : ix.external_calls.as_dict()) scopes.push_back(item.first);
    // Scope order decides ties between equal lines in the later stable sort, so fixing it here
    // keeps the answer repeatable.
    std::sort(scopes.begin(), scopes.end());
  } else {
    Target t = resolve_target(ix, *name_or_id);
    if (!t.resolved()) return t.answer;
    scopes = scope_ids_for(ix, t.id());
    target = t.brief;
  }

  // Rows are sorted as references and made only for what is shown.
  bool several = scopes.size() > 1;
  struct Ref {
    double line;
    const Value* entry;
    uint32_t scope;
  };
  // Each entry pointer refers into ix.external_calls and each scope number into `scopes`; neither
  // may change until the rows are made.
  std::vector<Ref> refs;
  for (size_t i = 0; i < scopes.size(); ++i)
    for (const Value& entry : CodeIndex::list_under(ix.external_calls, scopes[i]))
      refs.push_back({sort_line(get(entry, "line")), &entry, static_cast<uint32_t>(i)});
  std::stable_sort(refs.begin(), refs.end(),
                   [](const Ref& a, const Ref& b) { return a.line < b.line; });

  // Only the whole-codebase answer is capped. "count" still reports every entry found.
  size_t shown = whole ? std::min(refs.size(), EXTERNAL_CALLS_MAX) : refs.size();
  Value list = Value::new_list();
  bool any_unresolved = false;
  std::vector<Value> owners(several ? scopes.size() : 0);
  for (size_t i = 0; i < shown; ++i) {
    const Ref& r = refs[i];
    const Value* owner = nullptr;
    if (several) {
      Value& o = owners[r.scope];
      // The owner is worked out when its scope first appears among the shown rows, then reused.
      // None marks a slot not yet filled.
      if (o.is_none()) o = owner_of(ix, scopes[r.scope], whole);
      owner = &o;
    }
    bool u = false;
    list.as_list().push_back(row_of(*r.entry, owner, &u));
    any_unresolved = any_unresolved || u;
  }
  Value out = Value::new_dict(
      {{"external_calls", list}, {"count", Value(static_cast<int64_t>(refs.size()))}});
  core::Dict& d = out.as_dict();
  if (whole && refs.size() > EXTERNAL_CALLS_MAX) {
    d.set("truncated", Value(static_cast<int64_t>(refs.size() - EXTERNAL_CALLS_MAX)));
    d.set("note", Value("whole-repo call is capped -- narrow to a file or scope for the rest, or "
                        "use list_dependencies for the deduped library view"));
  } else if (!whole) {
    d.set("target", target);
  }
  // The explanation depends on the rows shown; an unresolved entry beyond the cap does not bring
  // it in.
  if (any_unresolved) d.set("unknown_note", Value(kUnknownNote));
  // This cannot overwrite the truncation note, because that one needs more entries than the cap.
  if (refs.empty()) {
    std::string note = "no external/library calls recorded";
    if (!whole)
      note += std::string(" in this ") +
              (core::text::endswith(target.get("id")->as_str(), kModuleSuffix) ? "file" : "scope");
    d.set("note", Value(note));
  }
  return out;
}

}  // namespace murvik
