/*
 * Builds a CouplingMeta from one record without changing it. The symbol indexer runs on that
 * record alone and its tables give the function, class and member names, to which the module scope
 * of `_scope_defs` adds the module-level bindings. Callees, mentions, import sources, base texts,
 * scope keys and bound values are then broken into tokens that share one `referenced` set, so a
 * token does not tell where it came from. The language and a flat text of the imports complete the
 * result.
 */
#include "strelka2/driver/coupling_meta.h"

#include <optional>
#include <vector>

#include "core/text.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/resolve/ctor_locals.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {
namespace {

constexpr std::string_view MODULE_SCOPE = "<module>";

// Looks each token up as a view first, which the set's transparent hash allows, so a std::string
// is built only for a token not yet held.
void add_tokens(TextSet& into, std::string_view text) {
  for_each_ident_token(text, [&](std::string_view token) {
    if (into.find(token) == into.end()) into.emplace(token);
  });
}

void add_tokens_of_key(TextSet& into, const core::Value& d, std::string_view key,
                       std::string_view list_key) {
  if (const std::string* text = optional_str(dict_entry(d, list_key), key)) add_tokens(into, *text);
}

// The declared base texts of every item, children included.
void add_extends_tokens(TextSet& into, const core::List& structure) {
  // An explicit stack instead of recursion, so deep nesting costs no call stack. The visiting
  // order is free because the tokens go into a set.
  std::vector<const core::List*> stack{&structure};
  while (!stack.empty()) {
    const core::List* items = stack.back();
    stack.pop_back();
    for (const core::Value& v : *items) {
      const core::Value& item = dict_entry(v, "structure");
      for (const core::Value& base : list_or_empty(item, "extends"))
        add_tokens(into, str_entry(base, "extends"));
      const core::List& children = list_or_empty(item, "children");
      if (!children.empty()) stack.push_back(&children);
    }
  }
}

void add_scope_defs_tokens(TextSet& into, const core::Dict& scopes) {
  for (const auto& [scope_key, bindings] : scopes) {
    // A scope's own qualified name: its enclosing class and function count as looked up.
    if (scope_key != MODULE_SCOPE) add_tokens(into, scope_key);
    if (!bindings.is_dict()) continue;
    for (const auto& [name, entries] : bindings.as_dict()) {
      if (!entries.is_sequence()) continue;
      for (const core::Value& v : entries.as_list()) {
        const core::Value& entry = dict_entry(v, "_scope_defs");
        const std::string* rhs = optional_str(entry, "rhs");
        const std::string_view value = rhs ? std::string_view(*rhs) : std::string_view();
        // Tried for a value of whatever kind: `Widget(3)` adds Widget and leaves its arguments
        // out. Stripping comes first so that surrounding blanks do not hide the type name.
        if (std::optional<std::string> type = ctor_type_name(core::text::strip(value)))
          into.insert(std::move(*type));
        // Only these two kinds give up all their tokens: `table[key]` adds table and key, while
        // `obj.attr` of kind "attribute" adds nothing here.
        const std::string* kind = optional_str(entry, "kind");
        if (kind && (*kind == "name" || *kind == "subscript")) add_tokens(into, value);
      }
    }
  }
}

}  // namespace

CouplingMeta file_coupling_meta(const core::Value& record) {
  CouplingMeta meta;
  {
    // Only the name-keyed tables of this one file; no cross-file association.
    SymbolIndexes own;
    index_file_symbols(record, own);
    // The prefixes keep a function, a class and a module binding of the same name apart in one
    // set.
    for (const auto& e : own.top_level_by_name) meta.def_names.insert("fn:" + e.key);
    for (const auto& e : own.top_level_classes) meta.def_names.insert("cls:" + e.key);
    for (const auto& e : own.members) meta.member_names.insert(e.key.first + "|" + e.key.second);
    // An overload's arity decides which calls reach it: a change of it is a change of
    // the name (the bare name still follows the last "|").
    for (const auto& e : own.overloads)
      for (const Overload& o : e.value)
        meta.member_names.insert(o.id + "/" + std::to_string(o.arity.min) + "," +
                                 std::to_string(o.arity.max) + "|" + e.key.second);
  }

  const core::Value* defs = record.get("_scope_defs");
  const core::Dict* scopes = defs && defs->is_dict() ? &defs->as_dict() : nullptr;
  if (scopes) {
    // Bindings of inner scopes are not offered as definitions; they count only through the tokens
    // of their scope keys and values.
    const core::Value* module = scopes->find(MODULE_SCOPE);
    if (module && module->is_dict())
      for (const auto& [name, _] : module->as_dict()) meta.def_names.insert("mod:" + name);
  }

  for (const core::Value& c : list_or_empty(record, "calls"))
    add_tokens_of_key(meta.referenced, c, "callee", "calls");
  for (const core::Value& m : list_or_empty(record, "mentions"))
    add_tokens_of_key(meta.referenced, m, "name", "mentions");
  for (const core::Value& i : list_or_empty(record, "imports"))
    add_tokens_of_key(meta.referenced, i, "source", "imports");
  add_extends_tokens(meta.referenced, list_or_empty(record, "structure"));
  if (scopes) add_scope_defs_tokens(meta.referenced, *scopes);

  if (const std::string* language = optional_str(record, "language")) meta.language = *language;
  meta.import_surface = "imports:";
  for (const core::Value& i : list_or_empty(record, "imports")) {
    const core::Value& imp = dict_entry(i, "imports");
    // Each import is its source, a newline, its resolved paths with a tab after each, and a
    // newline. The record's order is kept, so reordering imports or reaching another file changes
    // the text even when the sources stay the same.
    meta.import_surface.append(required_str(imp, "source")).push_back('\n');
    for (const core::Value& p : list_or_empty(imp, "resolved"))
      meta.import_surface.append(str_entry(p, "resolved")).push_back('\t');
    meta.import_surface.push_back('\n');
  }
  return meta;
}

}  // namespace strelka2
