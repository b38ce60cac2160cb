// Bindings (data the defs bind that are no symbols): cards, briefs and owner-qualified
// resolution.
#include <unordered_set>

#include "core/text.h"
#include "core/uid_tags.h"
#include "murvik/index/code_index.h"
#include "murvik/index/holders.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"

namespace murvik {

using tables::get;
using tables::require;

namespace {

// Caps only the value text in a brief; the card hands out each right-hand side uncut.
constexpr size_t kValueChars = 60;
constexpr std::string_view kBindingNote =
    "read_source the scope for context; backflow its function for where these values come from";

// Turns an unknown id into a KeyError carrying that id, so the card and the brief can use the
// result unchecked. The reference points into the table and must not be kept across a change to
// it.
const Binding& binding_at(const BindingTable& bindings, std::string_view bid) {
  const Binding* b = bindings.find(bid);
  if (!b) throw selvane::KeyError(std::string(bid));
  return *b;
}

}  // namespace

Value CodeIndex::binding_card(std::string_view bid) const {
  const Binding& b = binding_at(bindings, bid);
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("id", Value(bid));
  d.set("label", b.name);
  d.set("symbolKind", Value("Binding"));
  d.set("scope", b.scope);
  const std::string& scope = b.scope.as_str();
  // A scope with no node of its own still gets a path, taken from the text of its id.
  if (const Value* meta = node(scope)) {
    d.set("path", require(*meta, "path"));
  } else {
    d.set("path", Value(tables::file_of(scope)));
  }
  Value assignments = Value::new_list();
  for (const Value& a : tables::list(b.seq, "assignments")) {
    Value entry = Value::new_dict(
        {{"line", require(a, "line")}, {"rhs", require(a, "rhs")}, {"kind", require(a, "kind")}});
    // The key is set only for a truthy flag, so its absence means a plain assignment.
    if (const Value* aug = get(a, "aug"); aug && aug->truthy())
      entry.as_dict().set("augmented", Value(true));
    assignments.as_list().push_back(std::move(entry));
  }
  d.set("assignments", std::move(assignments));
  d.set("note", Value(kBindingNote));
  add_holder_rows(*this, bid, d);
  return out;
}

Value CodeIndex::binding_brief(std::string_view bid) const {
  const Binding& b = binding_at(bindings, bid);
  Value line;
  std::string value;
  // Only the first assignment is shown. With none, the line stays an empty Value and the value an
  // empty string; a right-hand side that is no string also leaves the value empty.
  const core::List& seq = tables::list(b.seq, "assignments");
  if (!seq.empty()) {
    if (const Value* l = get(seq[0], "line")) line = *l;
    if (const Value* rhs = get(seq[0], "rhs"); rhs && rhs->is_str())
      value = core::text::cp_prefix(rhs->as_str(), kValueChars);
  }
  return Value::new_dict({{"id", Value(bid)},
                          {"label", b.name},
                          {"symbolKind", Value("Binding")},
                          {"scope", b.scope},
                          {"line", line},
                          {"value", Value(std::move(value))}});
}

std::vector<std::string> CodeIndex::resolve_binding(std::string_view name_or_id) const {
  // "::" wins over ".", and the split is at the last separator: "Config.limit" gives owner
  // "config" and field "limit", while "a.py::Config.limit" gives owner "a.py" and field
  // "config.limit". A name without either separator has no owner to check and gets an empty
  // answer.
  std::string_view sep = name_or_id.find("::") != std::string_view::npos  ? "::"
                         : name_or_id.find('.') != std::string_view::npos ? "."
                                                                          : "";
  std::vector<std::string> out;
  if (sep.empty()) return out;
  auto parts = core::text::rpartition(name_or_id, sep);
  std::string owner = core::text::lower(parts.head);
  std::string field = core::text::lower(parts.tail);
  // binding_names already groups the bindings by lower-cased name; its first mention of
  // each id follows the order of `bindings`.
  std::unordered_set<std::string_view> seen;
  for (const Value& id : list_under(binding_names, field)) {
    const std::string& bid = id.as_str();
    if (!seen.insert(bid).second) continue;
    // The unchecked dereference relies on build_bindings, which files the same ids in
    // binding_names and in bindings.
    const Binding& b = *bindings.find(bid);
    std::string scope = core::text::lower(core::strip_uid_tags(b.scope.as_str()));
    size_t at = scope.rfind("::");
    std::string_view last =
        at == std::string::npos ? std::string_view(scope) : std::string_view(scope).substr(at + 2);
    // The suffix test lets an owner name just the end of a scope: for "app.py::Server.start", last
    // is "server.start", yet the owner "start" matches too. Several scopes can match, so the
    // answer may hold several ids.
    if (last == owner || core::text::endswith(scope, owner)) out.push_back(bid);
  }
  return out;
}

}  // namespace murvik
