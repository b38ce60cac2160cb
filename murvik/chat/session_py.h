#pragma once
// Python binding of the chat session (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

// Defines murvik.ChatSession; needs the CodeIndex and ParseCache classes and the tool
// catalogue bound first.
void bind_chat_session(pybind11::module_& m);

}  // namespace murvik
