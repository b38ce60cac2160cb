#pragma once
// Go methods, which the grammar pack reports flat, re-parented under the top-level item
// of their receiver type, with the receiver variable kept as `_recv`.
#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

void attach_receiver_methods(FileSyntax& syntax, const PassNodes& nodes, ItemList& tree);

}  // namespace strelka2
