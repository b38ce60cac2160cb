#pragma once
// Ruby attr_accessor, attr_reader and attr_writer calls as the reader and writer methods
// they define, added to the class or module whose body makes the call.
#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

void attach_ruby_accessors(const PassNodes& nodes, ItemList& tree, ItemPool& pool);

}  // namespace strelka2
