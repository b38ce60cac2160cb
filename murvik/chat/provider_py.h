#pragma once
// Python side of the provider transport (module files only): `murvik.APIError`, the
// translation of a C++ APIError into it, and the signal poll for requests.
#include <pybind11/pybind11.h>

#include "murvik/chat/provider.h"

namespace murvik::chat {

// Sets libcurl up (init_provider_transport), registers `murvik.APIError` (an Exception
// with `status` and `body`) and the translation of every APIError that leaves a binding
// of this module, and the test entries `_anthropic_messages_create`, `_openai_stream_chat`
// and `_anthropic_base_url`.
void bind_provider(pybind11::module_& m);

// A PollFn for a request made without the interpreter lock: takes the lock, runs the
// host's signal handlers (on the main thread), and throws error_already_set when one
// raised (Ctrl-C's KeyboardInterrupt), which the binding hands back to the host as is.
PollFn python_signal_poll();

}  // namespace murvik::chat
