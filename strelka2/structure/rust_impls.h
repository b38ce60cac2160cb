#pragma once
// Rust: impl blocks folded into the same-file item of the type they implement, and a
// trait's required method signatures added as its methods.
#include <string>
#include <vector>

#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

// Returns the qualified names of the impl blocks left standing because their type is
// not declared in the file, in tree order; `orphan_items` receives those items.
std::vector<std::string> _merge_rust_impls(ItemList& tree,
                                           std::vector<Item*>* orphan_items = nullptr);

void attach_rust_trait_sigs(const PassNodes& nodes, ItemList& tree, ItemPool& pool);

}  // namespace strelka2
