#pragma once
// The editor's host hooks filled from the running interpreter, and the translation of the
// editor's failures into the host's own exceptions. For module files only (the editor's
// and, later, the agent module's).
#include <pybind11/pybind11.h>

#include <string>

#include "editor/host.h"

namespace editor {

// compile() for the parse check, memory.ensure_tolvar_dir for the ledger, pyflakes for the
// analyzer check. Each hook takes the interpreter lock itself.
Host python_host();

// OsError -> OSError (its errno subclass), DecodeError -> the host decoder's
// UnicodeDecodeError, EncodeError -> the host encoder's UnicodeEncodeError.
void register_error_translators();

// Host texts and native texts: lone surrogates (escaped file-name bytes among them) keep
// their three-byte form in native text.
std::string native_text(pybind11::handle obj);
pybind11::str host_text(const std::string& text);

// The error-node walk over host node objects (attributes type, is_missing, has_error,
// children), as the native walk does it over native nodes.
pybind11::object first_error_node_py(pybind11::handle node);
void all_error_nodes_py(pybind11::handle node, pybind11::list out);

}  // namespace editor
