#pragma once
// Python bindings of the chat's tables, texts and Markdown rendering (module files only).
#include <pybind11/pybind11.h>

namespace murvik {

// Registers the chat-model tables and `key_env_for`, the prompt texts and
// `chat_system_prompt`, the plan switches and `md_to_html` on the module.
void bind_chat(pybind11::module_& m);

}  // namespace murvik
