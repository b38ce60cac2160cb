// The host's repr() and str() of a Value as a host module, for the differential test
// under tests/core/.
#include <pybind11/pybind11.h>

#include "core/pyconv.h"
#include "core/repr.h"

namespace py = pybind11;

PYBIND11_MODULE(_core_repr, m) {
  m.def("repr", [](py::handle obj) { return core::py_repr(core::from_python(obj)); });
  m.def("str", [](py::handle obj) { return core::py_str(core::from_python(obj)); });
}
