#pragma once
// Python bindings of the structural and data-flow queries (module files only).
#include <pybind11/pybind11.h>

#include "murvik/index/index_py.h"

namespace murvik {

// Adds the queries to CodeIndex, with its _NAME_RE, and defines the module-level
// _bind_args, _KWARG_RE, _KWARG_RE_COLON, _KWARG_RES, _PY_NOISE and EXTERNAL_CALLS_MAX.
void bind_queries(pybind11::module_& m, CodeIndexClass& cls);

}  // namespace murvik
