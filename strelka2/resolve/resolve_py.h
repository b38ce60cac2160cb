#pragma once
// Python bindings of the first half of cross-file resolution (module file only).
#include <pybind11/pybind11.h>

namespace strelka2 {

// Registers resolve_imports, _resolve_imports_one, build_module_aliases,
// build_name_bindings, build_symbol_indexes, _index_file_symbols, _collect_raw_extends,
// _make_ancestry_resolver, _merge_ancestry_links and build_class_ancestry on the module.
void bind_resolve(pybind11::module_& m);

}  // namespace strelka2
