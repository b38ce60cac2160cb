#pragma once
// Conversion between core::Value and host objects. Module files only.
#include <pybind11/pybind11.h>

#include "core/value.h"

namespace core {

// A new host object tree. Within one call, a list or dict handle that occurs several
// times becomes one host object (shared rows stay shared); tuples become tuples.
pybind11::object to_python(const Value& value);

// The container classes a tree is made of: the host's list and dict when null, else a
// class derived from one of them (read-only copies, say), called with no arguments and
// filled through the list and dict C interface, so its own methods are never run.
struct HostContainers {
  PyObject* list_type = nullptr;
  PyObject* dict_type = nullptr;
};
pybind11::object to_python(const Value& value, const HostContainers& containers);

// From host objects: dict (text keys; int/float/bool/None keys coerced as json.dumps
// does), list, tuple, str, int (beyond int64 raises OverflowError), float, bool, None.
// Other types raise TypeError. A host object seen twice becomes one shared handle.
Value from_python(pybind11::handle obj);

// The same, except that an object of any other type becomes the text str() gives it, as
// json.dumps(default=str) writes it. `stringified`, when given, is set to the type name of
// the first such object (left as it is when there is none).
Value from_python_default_str(pybind11::handle obj, std::string* stringified = nullptr);

// Either of the above (`default_str` chooses), except that an integer beyond int64 is
// clamped to the nearest int64 end instead of raising: for input from outside (a tool's
// arguments, an editor call), where every consumer clamps or refuses a number anyway.
Value from_python_clamped(pybind11::handle obj, bool default_str = false,
                          std::string* stringified = nullptr);

}  // namespace core
