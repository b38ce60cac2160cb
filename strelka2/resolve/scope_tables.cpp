/*
 * Moves the per-scope assignment and flow data out of the file records into tables keyed by
 * "path::scope". A first pass over all records collects the ids and the owners by name; each file
 * is then turned into a fragment using those owners, and the fragments are merged in file order.
 * The records are changed on the way: their scope keys are gone afterwards.
 */
#include "strelka2/resolve/scope_tables.h"

#include <string_view>

#include "core/uid_tags.h"
#include "strelka2/constants.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

constexpr std::string_view MODULE_SCOPE = "<module>";

// The bare name a scope key ends in: after the last "::", then after the last ".",
// without UID tags.
std::string bare_key_name(std::string_view key) {
  // "Outer.Inner.run" gives "run"; a key with neither separator is kept whole before the tags are
  // stripped.
  if (size_t sep = key.rfind("::"); sep != std::string_view::npos) key.remove_prefix(sep + 2);
  if (size_t dot = key.rfind('.'); dot != std::string_view::npos) key.remove_prefix(dot + 1);
  return core::strip_uid_tags(key);
}

core::Value& dict_slot(core::Dict& d, std::string_view key) {
  core::Value& slot = d[key];
  if (slot.is_none()) slot = core::Value::new_dict();
  return slot;
}

core::Value& list_slot(core::Dict& d, std::string_view key) {
  core::Value& slot = d[key];
  if (slot.is_none()) slot = core::Value::new_list();
  return slot;
}

}  // namespace

ScopeOwnerTables scope_owner_tables(const core::List& results) {
  ScopeOwnerTables out;
  std::vector<const core::Value*> stack;
  std::string id;
  for (const core::Value& r : results) {
    const std::string& path = required_str(r, "path");
    const core::List& structure = list_or_empty(r, "structure");
    stack.clear();
    // Pushing in reverse makes the stack pop items in source order, each parent before its
    // children.
    for (auto it = structure.rbegin(); it != structure.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
      const core::Value& item = dict_entry(*stack.back(), "structure");
      stack.pop_back();
      id.assign(path).append("::").append(required_str(item, "qualified_name"));
      out.real_ids.add(id);
      // Only items that are not functions can own a stray scope; the lists span all files, so a
      // name defined twice has two entries.
      if (!is_function_kind(required_str(item, "type")))
        out.owner_by_name[required_str(item, "name")].push_back(id);
      const core::List& children = list_or_empty(item, "children");
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
    }
  }
  return out;
}

// Changes the record although `r` is const, so whatever reads the scope keys must run first.
ScopeTables scope_tables_for_file(const core::Value& r, const ScopeOwnerTables& owners) {
  ScopeTables out{core::Value::new_dict(), core::Value::new_dict()};
  const std::string& path = required_str(r, "path");
  core::Dict& record = r.as_dict();
  core::Dict& defs = out.defs.as_dict();

  core::Value scope_defs = record.pop("_scope_defs");
  std::string key;
  if (scope_defs.is_dict()) {
    for (const auto& [scope_key, names] : scope_defs.as_dict()) {
      key.assign(path).append("::").append(scope_key);
      if (scope_key != MODULE_SCOPE && !owners.real_ids.contains(key)) {
        // A scope with no item of its own moves to the one owner of its name: "b.rs::Foo" becomes
        // "a.rs::Foo" if only a.rs defines Foo. With no owner or several, the key stays.
        const std::vector<std::string>* owner = owners.owner_by_name.find(bare_key_name(scope_key));
        if (owner && owner->size() == 1) key = (*owner)[0];
      }
      core::Dict& by_name = dict_slot(defs, key).as_dict();
      if (!names.is_dict()) continue;
      for (const auto& [name, assignments] : names.as_dict()) {
        // Appends, because redirected scopes can share a key.
        core::List& list = list_slot(by_name, name).as_list();
        if (assignments.is_sequence())
          list.insert(list.end(), assignments.as_list().begin(), assignments.as_list().end());
      }
    }
  }
  record.erase("_recv_scopes");
  record.erase("_static_fns");
  record.erase("_impl_types");
  record.erase("_scope_binds");

  core::Value scope_flow = record.pop("_scope_flow");
  if (scope_flow.is_dict()) {
    core::Dict& flow = out.flow.as_dict();
    for (const auto& [scope_key, lines] : scope_flow.as_dict()) {
      // Flow keys are not redirected to an owner, unlike the assignments above.
      key.assign(path).append("::").append(scope_key);
      flow.set(key, lines);
    }
  }
  return out;
}

// Expects the shape scope_tables_for_file builds and does not check it. Assignments add up in
// merge order, so merging a fragment twice doubles them.
void merge_scope_tables(ScopeTables& into, const ScopeTables& fragment) {
  core::Dict& defs = into.defs.as_dict();
  for (const auto& [key, names] : fragment.defs.as_dict()) {
    core::Dict& by_name = dict_slot(defs, key).as_dict();
    for (const auto& [name, assignments] : names.as_dict()) {
      core::List& list = list_slot(by_name, name).as_list();
      list.insert(list.end(), assignments.as_list().begin(), assignments.as_list().end());
    }
  }
  core::Dict& flow = into.flow.as_dict();
  for (const auto& [key, lines] : fragment.flow.as_dict()) flow.set(key, lines);
}

ScopeTables build_scope_tables(const core::List& results) {
  // The owners must be complete before the first file is handled, since a scope may belong to a
  // type in a later file.
  const ScopeOwnerTables owners = scope_owner_tables(results);
  ScopeTables out{core::Value::new_dict(), core::Value::new_dict()};
  for (const core::Value& r : results) merge_scope_tables(out, scope_tables_for_file(r, owners));
  return out;
}

}  // namespace strelka2
