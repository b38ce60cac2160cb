/*
 * Turns each record's structure tree into the tables used to match names to symbols.
 * `index_file_symbols` walks one tree in pre-order with its own stack, registering containers
 * before their children and filing callables and other items by name. `NodeParents` profits from
 * that order: a parent already in the table is stored as a position instead of a copied id.
 * `build_symbol_indexes` indexes the records first and associates C++ out-of-line members
 * afterwards, because the owning class may sit in a later record.
 */
#include "strelka2/resolve/symbol_indexes.h"

#include <algorithm>
#include <vector>

#include "core/uid_tags.h"

#include "strelka2/constants.h"
#include "strelka2/resolve/cpp_out_of_line.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

struct Frame {
  const core::List* items;
  size_t next;
  std::string parent;
  bool hoisted;  // the children of a top-level Ruby module count as top level
};

std::string symbol_id(std::string_view file_path, std::string_view qualified_name) {
  std::string id;
  id.reserve(file_path.size() + 2 + qualified_name.size());
  id.append(file_path).append("::").append(qualified_name);
  return id;
}

constexpr std::string_view MODULE_SUFFIX = "::<module>";

}  // namespace

// Example: 3 parameters, 1 default and no variadic tail give 2 to 3 arguments. With 2 parameters
// and a `...` in the signature the result is 1 and -1, since one parameter is taken as the tail,
// which may receive nothing. Missing or mistyped keys count as zero parameters.
Arity item_arity(const core::Value& item) {
  const core::Value* params = item.get("parameters");
  const int64_t n = params && params->is_sequence() ? static_cast<int64_t>(params->size()) : 0;
  const core::Value* defaults = item.get("param_defaults");
  const int64_t optional =
      defaults && defaults->is_dict() ? static_cast<int64_t>(defaults->as_dict().size()) : 0;
  const core::Value* sig = item.get("signature");
  const std::string_view text = sig && sig->is_str() ? std::string_view(sig->as_str()) : "";
  // Java and C++ spell a variadic tail "...", C# "params".
  const bool variadic = text.find("...") != std::string_view::npos ||
                        text.find("(params ") != std::string_view::npos ||
                        text.find(", params ") != std::string_view::npos;
  Arity a;
  a.min = std::max<int64_t>(0, n - optional - (variadic && n > 0 ? 1 : 0));
  a.max = variadic ? -1 : n;
  return a;
}

LocalClasses local_classes(const NodeParents& nodes, const IdSet& class_ids) {
  LocalClasses out;
  std::string name;
  for (const std::string& id : class_ids) {
    std::string_view parent = nodes.parent_of(id);
    // Drops classes whose container is a module, another class or unknown to `nodes`, as those are
    // not local to a function body.
    if (parent.empty() || parent.ends_with(MODULE_SUFFIX) || class_ids.contains(parent)) continue;
    // Cuts the id down to its bare name: `a.py::outer#Function.Inner#Class` becomes
    // `outer#Function.Inner#Class`, then `Inner#Class`, then `Inner`.
    std::string_view last = id;
    if (size_t sep = last.rfind("::"); sep != std::string_view::npos) last.remove_prefix(sep + 2);
    if (size_t dot = last.rfind('.'); dot != std::string_view::npos) last.remove_prefix(dot + 1);
    name.clear();
    core::strip_uid_tags_to(name, last);
    bool fresh = false;
    std::string& slot = out.emplace(StrPairView{parent, name}, &fresh);
    // A repeated name keeps the class met first in `class_ids` order.
    if (fresh) slot = id;
  }
  return out;
}

void index_file_symbols(const core::Value& f, NodeParents& nodes, IdsByName& top_level_by_name,
                        MemberTable& members_by_parent_and_name,
                        IdsByName& top_level_classes_by_name, IdSet& static_ids,
                        MemberOverloads* overloads) {
  const std::string& file_path = required_str(f, "path");
  const std::string module_id = symbol_id(file_path, "<module>");
  // The module node goes in first so that top-level items find it and refer to it by position.
  nodes.set(module_id, std::nullopt);
  for (const core::Value& q : list_or_empty(f, "_static_fns"))
    static_ids.add(symbol_id(file_path, str_entry(q, "_static_fns")));
  // Ids listed here stay out of the top-level class table, while their nodes and their children
  // are still indexed.
  PathSet skip_reg;
  for (const core::Value& q : list_or_empty(f, "_impl_types"))
    skip_reg.insert(symbol_id(file_path, str_entry(q, "_impl_types")));

  const std::string* language = nullptr;  // read once the first item needs it
  MemberOverloads own;                     // this file's callables by (container, name)
  std::vector<Frame> stack;
  stack.push_back({&list_or_empty(f, "structure"), 0, module_id, false});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.items->size()) {
      stack.pop_back();
      continue;
    }
    const core::Value& item = dict_entry((*frame.items)[frame.next++], "structure");
    if (!language) language = &required_str(f, "language");
    const bool ruby = *language == "ruby";
    std::string node_id = symbol_id(file_path, required_str(item, "qualified_name"));
    const std::string& type = required_str(item, "type");
    const std::string& name = required_str(item, "name");
    const core::List& children = required_list(item, "children");
    nodes.set(node_id, frame.parent);
    if (truthy_key(item, "_static")) static_ids.add(node_id);
    const bool top = frame.hoisted || frame.parent == module_id;
    if (is_function_kind(type)) {
      if (top) top_level_by_name[name].add(node_id);
      // Within one container a later callable of the same name replaces the earlier one here;
      // `top_level_by_name` and `own` collect instead.
      members_by_parent_and_name.set(StrPairView{frame.parent, name}, node_id);
      if (overloads && overloads_by_arity(*language)) {
        bool fresh = false;
        own.emplace(StrPairView{frame.parent, name}, &fresh)
            .push_back(Overload{node_id, item_arity(item)});
      }
    } else if (top && !skip_reg.contains(node_id)) {
      top_level_classes_by_name[name].add(node_id);
      // Ruby's `A::B` is also filed under `B`: the cut is at 1, and the short name starts at 3.
      size_t cut = ruby ? name.rfind("::") : std::string::npos;
      if (cut != std::string::npos)
        top_level_classes_by_name[std::string_view(name).substr(cut + 2)].add(node_id);
    }
    if (!children.empty()) {
      // `top` already counts hoisted items, so hoisting passes through nested modules and ends at
      // a class.
      const bool hoist = ruby && type == "Module" && top;
      stack.push_back({&children, 0, std::move(node_id), hoist});  // `frame` is stale now
    }
  }
  // Groups are complete only after the walk; a lone callable needs no choice by arity and is left
  // out.
  if (overloads)
    for (auto& e : own)
      if (e.value.size() >= 2) overloads->set(OrderedKey<StrPair>::view(e.key), std::move(e.value));
}

void NodeParents::set(std::string_view id, std::optional<std::string_view> parent) {
  uint32_t& ref = parents_.emplace(id);  // first, so that an id may name itself
  ref = 0;
  if (!parent) return;
  const size_t at = parents_.position(*parent);
  if (at != parents_.npos) {
    // Example: a container at position 0 is stored as 1, leaving 0 to mean no parent.
    ref = static_cast<uint32_t>(at) + 1;
    return;
  }
  // A deque does not move its strings when it grows at the end, so views handed out by `parent_at`
  // stay valid.
  outside_.emplace_back(*parent);
  ref = kOutside | static_cast<uint32_t>(outside_.size() - 1);
}

std::optional<std::string_view> NodeParents::parent_at(uint32_t ref) const {
  if (ref == 0) return std::nullopt;
  if (ref & kOutside) return std::string_view(outside_[ref & ~kOutside]);
  return std::string_view(parents_.at(ref - 1).key);
}

NodeParents::Entry NodeParents::entry_at(size_t pos) const {
  const auto& e = parents_.at(pos);
  return Entry{e.key, parent_at(e.value)};
}

std::optional<std::optional<std::string_view>> NodeParents::find(std::string_view id) const {
  const uint32_t* ref = parents_.find(id);
  if (!ref) return std::nullopt;
  return parent_at(*ref);
}

std::string_view NodeParents::parent_of(std::string_view id) const {
  const uint32_t* ref = parents_.find(id);
  if (!ref) return {};
  return parent_at(*ref).value_or(std::string_view());
}

SymbolIndexes build_symbol_indexes(const core::List& results) {
  SymbolIndexes t;
  for (const core::Value& f : results) index_file_symbols(f, t);
  associate_cpp_out_of_line(results, t.nodes, t.members, t.top_level_classes);
  return t;
}

}  // namespace strelka2
