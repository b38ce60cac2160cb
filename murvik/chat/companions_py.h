#pragma once
// Python bindings of the session's companion pieces: the compaction and review constants
// and `_key_arg` (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

void bind_companions(pybind11::module_& m);

}  // namespace murvik
