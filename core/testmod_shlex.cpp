// The command-line splitter as a host module, for the differential test under tests/core/.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/shlex.h"

namespace py = pybind11;

PYBIND11_MODULE(_core_shlex, m) {
  m.def("split", [](std::string s) {
    core::shlex::SplitResult r = core::shlex::split(s);
    if (!r.error.empty()) throw py::value_error(r.error);
    return r.words;
  });
}
