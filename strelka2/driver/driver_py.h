#pragma once
// Python bindings of the map driver (module file only).
#include <pybind11/pybind11.h>

namespace strelka2 {

// Registers analyze_directory, classify_and_analyze, other_files_list, iter_files,
// load_ignore, find_skipped_dirs, the two call-list thinners, main and the caps
// OTHER_FILES_MAX and SKIPPED_DIRS_MAX on the module.
void bind_driver(pybind11::module_& m);

}  // namespace strelka2
