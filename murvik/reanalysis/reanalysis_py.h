#pragma once
// Python bindings of the re-analysis and the caches (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

// Registers the ParseCache handle type, the re-analysis functions, the signature and
// sweep, both caches and their constants on the module.
void bind_reanalysis(pybind11::module_& m);

}  // namespace murvik
