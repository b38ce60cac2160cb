// The path helpers as a host module, for the differential tests under tests/core/.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/paths.h"

namespace py = pybind11;
namespace paths = core::paths;

// Binds the core path functions by address under their own names, leaving the conversion of
// strings and lists to pybind11.
PYBIND11_MODULE(_core_paths, m) {
  m.def("normalize", &paths::normalize);
  m.def("parts", &paths::parts);
  m.def("name", &paths::name);
  m.def("suffix", &paths::suffix);
  m.def("stem", &paths::stem);
  m.def("parent", &paths::parent);
  m.def("with_suffix", &paths::with_suffix);
  m.def("join", &paths::join);
  m.def("relative_to", &paths::relative_to);
  m.def("is_absolute", &paths::is_absolute);
  m.def("normpath", &paths::normpath);
  m.def("posix_join", &paths::posix_join);
  m.def("parts_less", &paths::parts_less);
  // The sort works in place on the vector converted from the caller's list, so the sorted copy has
  // to be returned.
  m.def("sort_by_parts", [](std::vector<std::string> v) {
    paths::sort_by_parts(v);
    return v;
  });
}
