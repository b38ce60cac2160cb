#pragma once
// What every pass over one file's declaration tree shares: the parse, its language, the
// lookups over the parse and the pool the file's items live in.
#include <string_view>

#include "core/syntax.h"
#include "strelka2/structure/item.h"
#include "strelka2/structure/node_index.h"

namespace strelka2 {

struct FileSyntax {
  core::Node root;
  std::string_view language;
  NodeIndex& index;
  ItemPool& pool;
};

// An item anchored to `node`: name, qualified_name, type, then lines and bytes from the
// node (rows plus 1), and an empty children list, keys in that order.
Item* new_node_item(ItemPool& pool, std::string name, std::string qualified_name, std::string type,
                    const core::Node& node);

}  // namespace strelka2
