#pragma once
// The declaration tree of a file in every language but C++, built from the grammar
// pack's structure entries: each entry anchored to its syntax node, noise dropped, names
// repaired, qualified by dot paths and enriched with the declaration facts.
#include <cstdint>
#include <string_view>
#include <vector>

#include "outside/grammar_pack/grammar_pack.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

// `entries` indexes into extraction.entries. Without a root in `syntax` (an empty Node),
// items come from the entries alone and carry no declaration facts.
ItemList build_structure_tree(const grammar_pack::ProcessResult& extraction,
                              const std::vector<uint32_t>& entries, FileSyntax& syntax,
                              std::string_view prefix = "");

// A callable's parameters, signature, defaults and return type, as both tree builders
// store them, after `_static` when `check_static` holds and the storage is static.
void enrich_callable(Item* item, const core::Node& node, std::string_view language,
                     bool check_static);

}  // namespace strelka2
