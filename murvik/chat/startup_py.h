#pragma once
// The module's start-up (module file only).
#include <pybind11/pybind11.h>

namespace murvik {

// Loads what the agent module depends on, each a required import: the outside `toon`
// encoder, the IR primitives' nine names (bound as selvane's own objects), then the other
// modules whole in their load order. A failed import fails the module's load.
void start_up(pybind11::module_& m);

// The caps and constants of the chat, the stub's `_key_arg`, and the Markdown line
// patterns (as host patterns, for hosts that read them).
void bind_chat_constants(pybind11::module_& m);

}  // namespace murvik
