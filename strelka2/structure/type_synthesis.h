#pragma once
// Items for the type definitions the grammar pack does not report: C structs, enums,
// unions and typedefs, macros, TypeScript and Rust type aliases, Go named types, Java
// and C# records. They come back flat, in walk order, for the caller's top level.
#include <cstdint>
#include <unordered_set>

#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

using TakenSet = std::unordered_set<uint32_t>;

ItemList synthesize_type_structures(FileSyntax& syntax, const PassNodes& nodes,
                                    const TakenSet& taken_start_bytes);

}  // namespace strelka2
