#pragma once
// Python bindings of the file, search, markup and report queries (module files only).
#include <pybind11/pybind11.h>

#include "murvik/index/index_py.h"

namespace murvik {

// Adds those queries to CodeIndex, and defines the module-level READ_SOURCE_MAX_CHARS,
// LIST_FILES_MAX, GREP_MAX_MATCHES, _UNRESOLVED_NOTE and _repair_unbalanced.
void bind_sources(pybind11::module_& m, CodeIndexClass& cls);

}  // namespace murvik
