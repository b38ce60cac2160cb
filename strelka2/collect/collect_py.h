#pragma once
// Python bindings of the collectors (module file only).
#include <pybind11/pybind11.h>

namespace strelka2 {

// Registers the internal `_collector_records(source, language)` on the module.
void bind_collect(pybind11::module_& m);

}  // namespace strelka2
