// Internal test module: the file-language rule, as the driver calls it, and the tables the
// module itself does not publish.
#include <pybind11/pybind11.h>

#include <string>

#include "languages/tables.h"

namespace py = pybind11;

PYBIND11_MODULE(_languages_test, m) {
  m.def("language_for_suffix", [](std::string_view path) -> py::object {
    auto lang = languages::language_for_suffix(path);
    if (!lang) return py::none();
    return py::str(lang->data(), lang->size());
  });
  m.def("language_of_file", [](std::string_view path, py::bytes data) -> py::object {
    std::string error;
    auto lang = languages::language_of_file(path, std::string_view(data), &error);
    if (!error.empty()) throw std::runtime_error(error);
    if (!lang) return py::none();
    return py::str(lang->data(), lang->size());
  });
  m.def("builtin_names", [](std::string_view language) -> py::object {
    const languages::NameSet* names = languages::BUILTIN_NAMES.find(language);
    if (!names) return py::none();
    py::list out;
    for (std::string_view n : *names) out.append(py::str(n.data(), n.size()));
    return out;
  });
}
