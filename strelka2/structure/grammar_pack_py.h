#pragma once
#include <pybind11/pybind11.h>

namespace strelka2 {

// The grammar pack's `get_parser`, `process` and `ProcessConfig` as module names.
void bind_grammar_pack(pybind11::module_& m);

}  // namespace strelka2
