// The editing dossier: what a symbol is, what it does, what it affects and what feeds
// its parameters, each list cut to a fixed size and named by short names.
#include <set>

#include "core/text.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// These caps count list entries, apart from kDocstring, which limits the length of a text.
constexpr size_t kCalls = 30;
constexpr size_t kDefines = 30;
constexpr size_t kCallers = 20;
constexpr size_t kDispatchCallers = 12;
constexpr size_t kOverrides = 12;
constexpr size_t kHolders = 8;
constexpr size_t kDocstring = 140;

// Table order is kept and repeats stay: `a::run` and `b::run` give "run" twice. An entry that is
// not text still takes a place, as an empty name.
Value short_names(const Value& table, std::string_view id, size_t cap) {
  Value out = Value::new_list();
  for (const Value& v : CodeIndex::list_under(table, id)) {
    if (out.as_list().size() == cap) break;
    out.as_list().push_back(Value(tail_of(v.is_str() ? std::string_view(v.as_str()) : "")));
  }
  return out;
}

// An absent key counts the same as an empty value, so callers need no separate null test.
bool truthy(const Value* v) { return v && v->truthy(); }

// The id, symbolKind and line keys are present in every summary, with None where the node lacks a
// value; the other keys appear only when they hold something.
Value summary(std::string_view id, const Value& meta) {
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("id", Value(id));
  const Value* kind = get(meta, "symbolKind");
  d.set("symbolKind", kind ? *kind : Value());
  const Value* line = get(meta, "start_line");
  d.set("line", line ? *line : Value());
  // Parameters are a fallback, given only when there is no signature to show them.
  if (const Value* sig = get(meta, "signature"); truthy(sig)) {
    d.set("signature", *sig);
  } else if (const Value* params = get(meta, "parameters"); truthy(params)) {
    d.set("parameters", *params);
  }
  if (const Value* decorators = get(meta, "decorators"); truthy(decorators))
    d.set("decorators", *decorators);
  if (const Value* doc = get(meta, "docstring"); truthy(doc)) {
    std::string text = selvane::value_text(*doc);
    // `first` is a view into `text`, so `text` has to stay alive until the Value is built from it.
    std::string_view first = core::text::partition(text, "\n").head;
    d.set("docstring", Value(core::text::cp_prefix(first, kDocstring)));
  }
  return out;
}

}  // namespace

Value profile(const CodeIndex& ix, std::string_view name_or_id) {
  Target target = resolve_target(ix, name_or_id);
  if (!target.resolved()) return target.answer;
  const std::string& id = target.id();
  // Stands in when the id has no node, so the lookups below simply find nothing. Being static, it
  // outlives the reference bound to it.
  static const Value kEmpty = Value::new_dict();
  const Value* found = ix.node(id);
  const Value& meta = found ? *found : kEmpty;

  Value does = Value::new_dict();
  // Short names are merged and sorted before the cap applies: `b::run`, `a::run` and `a::go`
  // become "go", "run".
  std::set<std::string_view> callees;
  for (const Value& v : CodeIndex::list_under(ix.callees_of, id))
    if (v.is_str()) callees.insert(tail_of(v.as_str()));
  Value calls = Value::new_list();
  for (std::string_view name : callees) {
    if (calls.as_list().size() == kCalls) break;
    calls.as_list().push_back(Value(name));
  }
  // External calls share the same limit and fill what is left: 28 distinct callees leave room for
  // 2 of them. They keep their table order and are not merged with the names above.
  for (const Value& entry : CodeIndex::list_under(ix.external_calls, id)) {
    if (calls.as_list().size() == kCalls) break;
    const Value* name = get(entry, "name");
    calls.as_list().push_back(name ? *name : Value());
  }
  if (!calls.as_list().empty()) does.as_dict().set("calls", calls);
  if (const Value* names = get(ix.defs, id); names && names->is_dict() && names->size() > 0) {
    Value defines = Value::new_list();
    for (const auto& item : names->as_dict()) {
      if (defines.as_list().size() == kDefines) break;
      defines.as_list().push_back(Value(item.first));
    }
    does.as_dict().set("defines", defines);
  }

  Value affects = Value::new_dict();
  // An empty list adds no key, so a reader can take a missing key to mean that no entry was found.
  auto add_names = [&](std::string_view key, const Value& table, size_t cap) {
    Value names = short_names(table, id, cap);
    if (!names.as_list().empty()) affects.as_dict().set(key, names);
  };
  add_names("callers", ix.callers_of, kCallers);
  add_names("possible_callers_via_dispatch", ix.dispatch_callers_of, kDispatchCallers);
  add_names("overridden_by", ix.overridden_by, kOverrides);
  const core::List& holders = CodeIndex::list_under(ix.referenced_by, id);
  if (!holders.empty()) {
    Value held = Value::new_list();
    for (size_t i = 0; i < holders.size() && i < kHolders; ++i) {
      const Value* scope = get(holders[i], "scope");
      const Value* kind = get(holders[i], "kind");
      // The text is held in a named string because tail_of returns a view into it, which must
      // still be valid when the row is built.
      std::string scope_text = scope ? selvane::value_text(*scope) : "";
      held.as_list().push_back(Value::new_dict(
          {{"scope", Value(tail_of(scope_text))}, {"kind", kind ? *kind : Value()}}));
    }
    affects.as_dict().set("held_by", held);
  }

  Value out = Value::new_dict({{"symbol", summary(id, meta)}});
  if (does.size() > 0) out.as_dict().set("does", does);
  if (affects.size() > 0) out.as_dict().set("affects", affects);
  // The feeds are asked for only when there are parameters to feed, and an answer that is None or
  // empty leaves out "fed_by".
  if (truthy(get(meta, "parameters"))) {
    Value feeds = backflow_feeds(ix, id);
    if (feeds.is_dict() && feeds.size() > 0) out.as_dict().set("fed_by", feeds);
  }
  out.as_dict().set(
      "more",
      Value("skim_source for the line-by-line body; backflow for full value origins; read_source "
            "for exact text"));
  return out;
}

}  // namespace murvik
