// The unified diff as a host module, for the differential test under tests/core/.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/difflib.h"

namespace py = pybind11;

// Gives Python the unified diff and the close-match search. Both bindings take their string lists
// by value and hand the core functions views of them, so the text is converted from Python once
// and not copied again for the call. The defaults on the trailing arguments let the host leave
// them out.
PYBIND11_MODULE(_core_difflib, m) {
  m.def(
      "unified_diff",
      [](std::vector<std::string> a, std::vector<std::string> b, std::string fromfile,
         std::string tofile, std::string fromfiledate, std::string tofiledate, size_t n,
         std::string lineterm) {
        // These views point into a and b, so neither vector may be changed between here and the
        // end of the diff.
        std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
        return core::difflib::unified_diff(av, bv, fromfile, tofile, fromfiledate, tofiledate, n,
                                           lineterm);
      },
      py::arg("a"), py::arg("b"), py::arg("fromfile") = "", py::arg("tofile") = "",
      py::arg("fromfiledate") = "", py::arg("tofiledate") = "", py::arg("n") = 3,
      py::arg("lineterm") = "\n");
  m.def(
      "get_close_matches",
      [](const std::string& word, std::vector<std::string> possibilities, size_t n,
         double cutoff) {
        std::vector<std::string_view> views(possibilities.begin(), possibilities.end());
        return core::difflib::get_close_matches(word, views, n, cutoff);
      },
      py::arg("word"), py::arg("possibilities"), py::arg("n") = 3, py::arg("cutoff") = 0.6);
}
