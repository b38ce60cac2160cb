#pragma once
// The outside-library table: the import statements that name nothing of the analysed set
// (`imports`), the library roots external calls go through with their counts
// (`libraries`), and the statements that can only mean an in-repo target yet found none
// (`unresolved_imports`). A tally over marks the import pass and the external-calls table
// already hold; each key present only when its list is not empty.
#include <cstddef>

#include "core/value.h"

namespace strelka2 {

inline constexpr size_t THIRD_PARTY_IMPORTS_MAX = 60;
inline constexpr size_t THIRD_PARTY_LIBS_MAX = 40;
inline constexpr size_t UNRESOLVED_IMPORTS_MAX = 60;

// Neither argument is changed.
core::Value build_third_party(const core::List& results, const core::Value& external_calls);

}  // namespace strelka2
