#pragma once
// Python bindings of the shells and the execution facts (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

// Registers run_command, run_restricted_shell, their helpers and tables, and
// _execution_facts on the module.
void bind_write_path(pybind11::module_& m);

}  // namespace murvik
