/*
 * Moves method items under the item of their receiver type. Method syntax nodes give a map from
 * start byte to receiver type and variable, and top-level items are matched to it by their own
 * start byte. Moves are collected first and taken out of the top-level list in one step, after
 * which children are sorted back into source order.
 */
#include "strelka2/structure/receiver_methods.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "languages/tables.h"
#include "strelka2/collect/assignment_parts.h"

namespace strelka2 {

void attach_receiver_methods(FileSyntax& syntax, const PassNodes& nodes, ItemList& tree) {
  const languages::ReceiverMethod* row = languages::RECEIVER_METHOD_NODES.find(syntax.language);
  if (!row || row->method_type.empty()) return;

  // Type-like top-level items by name; of two with one name the later one owns.
  std::unordered_map<std::string_view, Item*> by_name;
  // The keys are views into the items' names, which must stay unchanged while the map is in use.
  for (Item* it : tree)
    if (!it->is_callable()) by_name[it->name] = it;

  struct Target {
    std::string type;
    std::optional<std::string> var;
  };
  std::unordered_map<uint32_t, Target> targets;
  for (const core::Node& n : nodes.receiver_methods) {
    if (n.type() != row->method_type) continue;
    auto [type, var] = _receiver_type_name(n.child_by_field(row->receiver_field));
    if (type && !type->empty()) targets[n.start_byte()] = Target{std::move(*type), std::move(var)};
  }
  if (targets.empty()) return;

  std::unordered_set<const Item*> moved;
  const ItemList snapshot = tree;
  for (Item* it : snapshot) {
    if (!it->has(Key::start_byte)) continue;
    auto t = targets.find(it->start_byte);
    if (t == targets.end()) continue;
    auto owner = by_name.find(t->second.type);
    // A method whose receiver type has no top-level item stays where it is, and an item cannot
    // become its own child.
    if (owner == by_name.end() || owner->second == it) continue;
    if (t->second.var && !t->second.var->empty()) {
      it->recv = *t->second.var;
      it->mark(Key::recv);
    }
    owner->second->children.push_back(it);
    // The name must follow the move, since the method now belongs to the owner's path.
    requalify(it, owner->second->qualified_name);
    moved.insert(it);
  }
  std::erase_if(tree, [&](const Item* it) { return moved.count(it) > 0; });
  // Moved methods were appended at the end, so they may sit behind children that come later in the
  // source.
  for (Item* it : tree)
    std::stable_sort(it->children.begin(), it->children.end(),
                     [](const Item* a, const Item* b) { return a->start_byte < b->start_byte; });
}

}  // namespace strelka2
