#pragma once
// Python bindings of the agent tools (module files only).
#include <pybind11/pybind11.h>

#include <memory>

#include "murvik/tools/host.h"

namespace murvik {

// Builds the tool catalogue (after start-up loaded `memory`) and defines the tool lists,
// run_index_tool and the helpers around it on the module.
void bind_tools(pybind11::module_& m);

// The outside memory, tracer and toon modules as the tools call them (each call takes the
// interpreter lock).
std::shared_ptr<tools::OutsideModules> host_outside_modules();

// The editor's hooks, the host page setting and the diagnostics of the write path, as
// host calls get them (read now).
tools::WriteHost host_write_host();

// Runs `f` without the interpreter lock; an interrupt of the host is raised again as it was.
template <class F>
auto unlocked(F f) {
  try {
    pybind11::gil_scoped_release nogil;
    return f();
  } catch (const tools::HostInterrupt& hi) {
    std::rethrow_exception(hi.original);
  }
}

// A session the module holds natively (a murvik.ChatSession) is called as itself, not
// through its attributes; the chat binding registers the lookup (null: not one).
using NativeSessionOf = tools::ToolSession* (*)(pybind11::handle session);
void set_native_session_of(NativeSessionOf f);

// A snapshot of the stack as the host holds it (its artifact behind a handle).
pybind11::dict snapshot_to_host(const core::Value& snapshot);

}  // namespace murvik
