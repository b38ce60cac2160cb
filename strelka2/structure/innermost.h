#pragma once
// The deepest structure item whose byte span holds a syntax node (both ends inclusive),
// found by scanning the tree from the top: the last match of a depth-first walk that
// only enters matching items. Later siblings win over earlier ones, a child over a
// parent of the same span; items without bytes are passed over with their subtrees.
#include "core/syntax.h"
#include "strelka2/structure/item.h"

namespace strelka2 {

Item* innermost_container(const ItemList& tree, const core::Node& n);

}  // namespace strelka2
