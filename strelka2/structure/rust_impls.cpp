/*
 * Folds impl blocks into the item of the type they implement and adds required trait methods to
 * their trait. Merging moves an impl's children and its extends entries to the host and then drops
 * the emptied impl from the top level. Trait signatures are placed by finding the innermost item
 * around each signature node.
 */
#include "strelka2/structure/rust_impls.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "strelka2/structure/callables.h"
#include "strelka2/structure/innermost.h"

namespace strelka2 {

std::vector<std::string> _merge_rust_impls(ItemList& tree, std::vector<Item*>* orphan_items) {
  // Of several items with one name, the first hosts; orphan impls join as they are met.
  std::unordered_map<std::string_view, Item*> hosts;
  // The map's keys are views into item names, so those names must not change during the merge.
  for (Item* it : tree)
    if (!it->has(Key::impl) && !it->is_callable()) hosts.try_emplace(it->name, it);

  std::vector<std::string> orphans;
  std::unordered_set<const Item*> merged;
  const ItemList snapshot = tree;
  for (Item* impl : snapshot) {
    if (!impl->has(Key::impl)) continue;
    auto h = hosts.find(impl->name);
    if (h == hosts.end()) {
      // The first impl of an undeclared type becomes the host for later ones. With two impl blocks
      // for such a type, the second folds into the first and one name is returned.
      hosts.emplace(impl->name, impl);
      orphans.push_back(impl->qualified_name);
      if (orphan_items) orphan_items->push_back(impl);
      continue;
    }
    Item* host = h->second;
    for (Item* child : impl->children) {
      host->children.push_back(child);
      // Child names must be rebuilt under the host, whose qualified name can differ from that of
      // the impl.
      requalify(child, host->qualified_name);
    }
    // Leaves each child with a single parent, the host.
    impl->children.clear();
    if (impl->has(Key::extends)) {
      for (const std::string& e : impl->extends) {
        // An entry the host already has is skipped, so two impls naming the same trait list it
        // once.
        if (std::find(host->extends.begin(), host->extends.end(), e) != host->extends.end())
          continue;
        host->extends.push_back(e);
        host->mark(Key::extends);
      }
    }
    merged.insert(impl);
  }
  std::erase_if(tree, [&](const Item* it) { return merged.count(it) > 0; });
  return orphans;
}

void attach_rust_trait_sigs(const PassNodes& nodes, ItemList& tree, ItemPool& pool) {
  for (const core::Node& n : nodes.trait_signatures) {
    Item* owner = innermost_container(tree, n);
    core::Node name_node = n.child_by_field("name");
    if (!owner || owner->type != "Trait" || !name_node) continue;
    std::string name = name_node.text();
    bool present = std::any_of(owner->children.begin(), owner->children.end(),
                               [&](const Item* c) { return c->name == name; });
    // Keeps a method the trait already has, or an earlier signature of the same name, from being
    // doubled.
    if (present) continue;
    // Made before the next line moves name away.
    std::string qualified = owner->qualified_name + "." + name;
    Item* item = new_node_item(pool, std::move(name), std::move(qualified), "Method", n);
    // When no parameter list comes back, the key stays unmarked, which differs from a marked empty
    // list.
    if (auto params = extract_parameter_names(n)) {
      item->parameters = std::move(*params);
      item->mark(Key::parameters);
    }
    owner->children.push_back(item);
  }
}

}  // namespace strelka2
