#pragma once
// Python bindings of the agent tools (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

// Builds the tool catalogue (after start-up loaded `memory`) and defines the tool lists,
// run_index_tool and the helpers around it on the module.
void bind_tools(pybind11::module_& m);

}  // namespace murvik
