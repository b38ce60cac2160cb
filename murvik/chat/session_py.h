#pragma once
// Python binding of the chat session (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

// Defines murvik.ChatSession; needs the CodeIndex and ParseCache classes and the tool
// catalogue bound first.
void bind_chat_session(pybind11::module_& m);

// Until the host objects the sessions let go of off the question's path are freed. Call
// without the interpreter lock.
void wait_for_host_releases();

}  // namespace murvik
