#pragma once
// Java and C# constructors as "Method" children of the item that most deeply encloses
// them; a constructor nothing encloses is left out.
#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/syntax_context.h"
#include "strelka2/structure/type_synthesis.h"

namespace strelka2 {

// Adds each new constructor's start byte to `taken_start_bytes`.
void attach_constructors(FileSyntax& syntax, const PassNodes& nodes, ItemList& tree,
                         TakenSet& taken_start_bytes);

}  // namespace strelka2
