#pragma once
// Python bindings of the incremental update (module file only).
#include <pybind11/pybind11.h>

namespace strelka2 {

// Registers _file_coupling_meta, incremental_state, incremental_apply, the state's type
// and the constants _IDENT_TOKEN_RE and _COHORT_LANGS on the module.
void bind_incremental(pybind11::module_& m);

}  // namespace strelka2
