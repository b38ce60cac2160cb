#pragma once
// Python bindings of the session's companion pieces: the end-of-turn review's cap (the
// compaction constants and `_key_arg` join at start-up). Module files only.
#include <pybind11/pybind11.h>

namespace murvik {

void bind_companions(pybind11::module_& m);

}  // namespace murvik
