#pragma once
// The holders of a symbol or binding as its card shows them: who holds it without calling.
#include <string_view>

#include "murvik/index/code_index.h"

namespace murvik {

// Adds `referenced_by` (the first 8 holder rows of `id`, each {scope, kind, lines: the
// first 5 sites}) and, past 8 rows, `referenced_by_more`; nothing when `id` has none.
void add_holder_rows(const CodeIndex& ix, std::string_view id, core::Dict& card);

}  // namespace murvik
