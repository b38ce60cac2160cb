/*
 * Builds the codebase-wide name tables from all records, and writes for a single record a text of
 * what those tables read from it. Comparing two such texts tells whether a record still
 * contributes the same, without building anything. A field that a builder starts to read therefore
 * has to enter the text too, or a change in it would go unnoticed and old tables would be kept.
 */
#include "strelka2/driver/incremental_tables.h"

#include <algorithm>
#include <vector>

#include "core/workers.h"

namespace strelka2 {
namespace {

// Length-prefixed, so that no two different inputs give one text.
void put(std::string& out, std::string_view s) {
  // The pair "ab", "c" gives 2:ab1:c, while "a", "bc" gives 1:a2:bc.
  out.append(std::to_string(s.size())).push_back(':');
  out.append(s);
}

// An absent key and None get marks of their own, '-' and '0', so adding a key that holds None
// changes the text.
void put_field(std::string& out, const core::Value& d, std::string_view key) {
  const core::Value* v = d.is_dict() ? d.get(key) : nullptr;
  if (!v)
    out.push_back('-');
  else if (v->is_str())
    put(out, v->as_str());
  else if (v->is_none())
    out.push_back('0');
  else
    out.push_back(v->truthy() ? 'T' : 'F');  // the builders read only its truth here
}

const core::List* list_field(const core::Value& d, std::string_view key) {
  const core::Value* v = d.is_dict() ? d.get(key) : nullptr;
  return v && v->is_sequence() ? &v->as_list() : nullptr;
}

void put_texts(std::string& out, const core::Value& d, std::string_view key) {
  out.push_back('[');
  if (const core::List* items = list_field(d, key))
    for (const core::Value& s : *items) {
      if (s.is_str())
        put(out, s.as_str());
      else
        out.push_back('?');
    }
  out.push_back(']');
}

}  // namespace

CodebaseTables build_codebase_tables(const core::List& records, std::vector<std::string> order,
                                     size_t workers, std::vector<std::string>* digests) {
  CodebaseTables t;
  t.order = std::move(order);
  // Each builder reads the records alone. The symbol indexes and the scope owners take
  // longest and go first; the digests fill the threads the builders leave free.
  constexpr size_t kBuilders = 4;
  // With digests wanted for 10 records there are 14 tasks, and tasks 4 to 13 make digests 0 to 9.
  const size_t count = kBuilders + (digests ? records.size() : 0);
  // Sized before the threads start: each digest task then assigns its own element, and the vector
  // does not reallocate under them.
  if (digests) digests->assign(records.size(), std::string());
  core::parallel_for(count, std::max<size_t>(1, workers), [&](size_t i) {
    switch (i) {
      case 0:
        t.symbols = build_symbol_indexes(records);
        break;
      case 1:
        t.owners = scope_owner_tables(records);
        break;
      case 2:
        t.name_bindings = build_name_bindings(records);
        t.collisions = build_binding_collisions(records);
        t.includes = build_include_graph(records);
        break;
      case 3:
        t.module_aliases = build_module_aliases(records);
        t.module_names = module_def_names(records);
        t.reexports = build_reexports(records);
        t.ruby_paths = ruby_paths(records);
        break;
      default:
        (*digests)[i - kBuilders] = table_inputs_digest(records[i - kBuilders]);
    }
  });
  return t;
}

std::string table_inputs_digest(const core::Value& record) {
  std::string out;
  put_field(out, record, "path");
  put_field(out, record, "language");
  put_texts(out, record, "_static_fns");
  put_texts(out, record, "_impl_types");

  out.push_back('I');
  if (const core::List* imports = list_field(record, "imports"))
    for (const core::Value& imp : *imports) {
      put_field(out, imp, "source");
      put_texts(out, imp, "resolved");
      put_field(out, imp, "is_wildcard");
    }

  // The tree in pre-order, each item closed after its children.
  out.push_back('S');
  struct Frame {
    const core::List* items;
    size_t next;
  };
  std::vector<Frame> stack;
  if (const core::List* structure = list_field(record, "structure"))
    stack.push_back({structure, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    // The ')' closes the item that owns the finished list. The top list adds one too, though no
    // item opened it.
    if (f.next == f.items->size()) {
      stack.pop_back();
      out.push_back(')');
      continue;
    }
    // The index moves on before a child list is pushed, so that this frame later resumes at the
    // next sibling.
    const core::Value& item = (*f.items)[f.next++];
    out.push_back('(');
    put_field(out, item, "qualified_name");
    put_field(out, item, "type");
    put_field(out, item, "name");
    put_field(out, item, "_static");
    // The overload table keeps each callable's arity.
    const Arity arity = item_arity(item);
    out.append(std::to_string(arity.min)).push_back(',');
    out.append(std::to_string(arity.max)).push_back(';');
    // An item without a child list ends in "n)", one with an empty list in ")" alone.
    if (const core::List* children = list_field(item, "children")) {
      stack.push_back({children, 0});  // `f` is stale now
    } else {
      out.append("n)");
    }
  }

  out.push_back('M');
  const core::Value* defs = record.is_dict() ? record.get("_scope_defs") : nullptr;
  const core::Value* module = defs && defs->is_dict() ? defs->get("<module>") : nullptr;
  // Only the names count, in the dict's order; what they map to is left out.
  if (module && module->is_dict())
    for (const auto& [name, _] : module->as_dict()) put(out, name);
  return out;
}

}  // namespace strelka2
