#pragma once
// Python bindings of the code index (module files only).
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "murvik/index/code_index.h"

namespace murvik {

// The host object behind murvik.CodeIndex: the native index, and the host's own artifact
// when the index was built from the host (None for a native build, converted on first
// use). The host views of the tables are made on first use and kept in the instance's
// __dict__.
struct PyCodeIndex {
  std::shared_ptr<CodeIndex> index;
  pybind11::object raw;
};
using CodeIndexClass = pybind11::class_<PyCodeIndex, std::shared_ptr<PyCodeIndex>>;

// Defines murvik.CodeIndex (constructor, attributes, the construction and resolution
// methods) and the module-level _ANCHOR_RE and _defuse_anchors. Returns the class, to
// which each later query area adds its own methods.
CodeIndexClass bind_code_index(pybind11::module_& m);

// The native index behind a host CodeIndex object.
CodeIndex& native_index(pybind11::handle self);

// CodeIndex.apply_observed(merged) on a host CodeIndex: the native stamps, then the host
// view of `nodes` when it exists. Needs the interpreter lock.
void stamp_observed(pybind11::handle self, const Value& merged);

// A host CodeIndex over an index built natively (no host artifact yet).
pybind11::object wrap_index(std::shared_ptr<CodeIndex> index);

// Host forms of native results.
pybind11::object to_host(const Value& v);
pybind11::object to_host(const std::string& s);
pybind11::object to_host(const std::vector<std::string>& ids);
pybind11::object to_host(const std::optional<std::string>& id);

// Runs `f` on the index without the interpreter lock, under the shared stamp lock.
template <class F>
auto read_index(pybind11::handle self, F&& f) {
  CodeIndex& index = native_index(self);
  pybind11::gil_scoped_release unlocked;
  std::shared_lock lock(index.stamp_lock());
  return f(static_cast<const CodeIndex&>(index));
}

// Defines method `name` taking one text argument `arg`: `f(index, text)` runs as
// read_index does and its result goes back in host form.
template <class F>
void def_text_query(CodeIndexClass& cls, const char* name, const char* arg, F f) {
  cls.def(
      name,
      [f](pybind11::handle self, std::string_view text) {
        return to_host(read_index(self, [&](const CodeIndex& ix) { return f(ix, text); }));
      },
      pybind11::arg(arg));
}

}  // namespace murvik
