#pragma once
// Items for bound function expressions the grammar pack skips: JavaScript function
// expressions, Python and Ruby lambdas, Go function literals, C# local functions. Each
// is named by its own name or by what it is bound to; unnamed ones get no item. They
// come back flat, outer expressions before the ones nested in them.
#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/syntax_context.h"
#include "strelka2/structure/type_synthesis.h"

namespace strelka2 {

ItemList synthesize_function_expressions(FileSyntax& syntax, const PassNodes& nodes,
                                         const TakenSet& taken_start_bytes);

}  // namespace strelka2
