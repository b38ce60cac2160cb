#pragma once
// Python bindings of the agent tools (module files only).
#include <pybind11/pybind11.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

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

// The interpreter lock let go for one scope. An exiting interpreter ends a thread that
// asks for the lock back by unwinding it (a forced unwind); such a thread must not ask
// again on its way out, which from a destructor would abort the whole process.
class ReleasedLock {
 public:
  ReleasedLock() : saved_(PyEval_SaveThread()) {}
  ~ReleasedLock() {
    if (saved_) PyEval_RestoreThread(saved_);
  }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;
  void abandon() { saved_ = nullptr; }

 private:
  PyThreadState* saved_;
};

// Runs `f` without the interpreter lock; an interrupt of the host is raised again as it was.
// A thread the exiting interpreter ends meanwhile ends quietly.
template <class F>
auto unlocked(F f) {
  try {
    ReleasedLock nogil;
#if defined(__GLIBCXX__)
    try {
      return f();
    } catch (abi::__forced_unwind&) {
      nogil.abandon();
      throw;
    }
#else
    return f();
#endif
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
