#pragma once
// Python bindings of the codebase tables: call edges, references, inheritance, external
// calls, defs and flow, the outside-library table and their per-file halves (module file
// only).
#include <pybind11/pybind11.h>

namespace strelka2 {

// Registers resolve_call_edges, resolve_references, build_inheritance_edges,
// build_external_calls, build_scope_tables, build_third_party, _ruby_paths,
// _instance_types_for_file, _resolve_calls_for_file, _resolve_references_for_file,
// _scope_owner_tables, _scope_tables_for_file, the caps CALLS_MAX_PER_SCOPE,
// THIRD_PARTY_IMPORTS_MAX, THIRD_PARTY_LIBS_MAX, UNRESOLVED_IMPORTS_MAX and the patterns
// _CTOR_RHS_RES and _IDENT_TOKEN_RE on the module.
void bind_tables(pybind11::module_& m);

}  // namespace strelka2
