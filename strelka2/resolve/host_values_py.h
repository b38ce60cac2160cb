#pragma once
// Host values in and out, shared by the resolution passes' Python bindings.
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/pyconv.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2::py_host {

namespace py = pybind11;

// Ids are kept as the host's texts, lone surrogates included.
inline py::str text(std::string_view s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

inline std::string host_text(py::handle h, const char* what) {
  if (!PyUnicode_Check(h.ptr())) throw py::type_error(std::string(what) + " must be a str");
  return core::from_python(h).as_str();
}

inline py::dict as_dict(py::handle h, const char* what) {
  if (!PyDict_Check(h.ptr())) throw py::type_error(std::string(what) + " must be a dict");
  return py::reinterpret_borrow<py::dict>(h);
}

// Runs native work without the interpreter lock; a record defect becomes the host's
// KeyError or TypeError.
template <class F>
void run_native(F&& f) {
  try {
    py::gil_scoped_release unlocked;
    f();
  } catch (const RecordError& e) {
    if (e.kind() == RecordError::Kind::missing_key) throw py::key_error(e.key());
    throw py::type_error(e.what());
  }
}

// Only the keys a pass reads, converted from one host record.
template <class Keys>
core::Value light_record(const py::dict& d, const Keys& keys) {
  core::Value out = core::Value::new_dict();
  for (const char* key : keys)
    if (d.contains(key)) out.as_dict().set(key, core::from_python(d[key]));
  return out;
}
inline core::Value light_record(const py::dict& d, std::initializer_list<const char*> keys) {
  return light_record<std::initializer_list<const char*>>(d, keys);
}

inline IdsByName ids_by_name_from_py(py::handle table) {
  IdsByName out;
  for (auto item : as_dict(table, "a table by name")) {
    IdList& ids = out[host_text(item.first, "a name")];
    for (py::handle id : item.second) ids.add(host_text(id, "an id"));
  }
  return out;
}

}  // namespace strelka2::py_host
