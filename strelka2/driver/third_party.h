#pragma once
// The outside-library table: the import statements that name nothing of the analysed set
// (`imports`), the library roots external calls go through with their counts
// (`libraries`), and the statements that can only mean an in-repo target yet found none
// (`unresolved_imports`). A tally over marks the import pass and the external-calls table
// already hold; each key present only when its list is not empty. A module or package of
// the tree's own Python files is never an outside library, however its import was written
// (a dotted `import os.path` finds no file of its own).
#include <cstddef>

#include "core/value.h"
#include "strelka2/driver/python_modules.h"

namespace strelka2 {

inline constexpr size_t THIRD_PARTY_IMPORTS_MAX = 60;
inline constexpr size_t THIRD_PARTY_LIBS_MAX = 40;
inline constexpr size_t UNRESOLVED_IMPORTS_MAX = 60;

// Neither argument is changed. The tree's own modules are those of `results`' paths.
core::Value build_third_party(const core::List& results, const core::Value& external_calls);
// The same with the tree's modules given, for a table over part of the tree.
core::Value build_third_party(const core::List& results, const core::Value& external_calls,
                              const PythonModules& modules);

}  // namespace strelka2
