#pragma once
// Top-level items whose source lies inside another item, filed under the innermost item
// that contains them (searched through the whole tree), smallest items first; then every
// children list is put in source order.
#include "strelka2/structure/item.h"

namespace strelka2 {

void _renest_contained_items(ItemList& tree);

}  // namespace strelka2
