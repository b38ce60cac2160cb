// Internal module for the differential tests of the JSON text, the host conversion and
// the Dict semantics (tests/core/test_json.py).
#include <pybind11/pybind11.h>

#include "core/json.h"
#include "core/pyconv.h"
#include "core/value.h"

namespace py = pybind11;

namespace {

// Lets Python drive the JSON writer and reader, the Dict container and the Value conversions. The
// usual path is from_python to build a Value, one core operation on it, then to_python or a Python
// str for the answer. Each call builds its own values, so nothing carries over from one call to
// the next.
py::str dumps(py::handle obj, bool ensure_ascii, py::object indent, py::object separators,
              bool sort_keys) {
  core::JsonOptions o;
  o.ensure_ascii = ensure_ascii;
  o.sort_keys = sort_keys;
  // None leaves the indent as JsonOptions sets it; 0 counts as a given value and is passed on.
  if (!indent.is_none()) o.indent = indent.cast<int>();
  if (!separators.is_none()) {
    // The order is item separator, then key separator, as in json.dumps.
    auto seps = separators.cast<std::pair<std::string, std::string>>();
    o.item_separator = seps.first;
    o.key_separator = seps.second;
  }
  core::Value v = core::from_python(obj);
  std::string out;
  try {
    core::json_dump_to(out, v, o);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  // With surrogatepass a lone surrogate survives as itself: the bytes ED A0 80 become U+D800,
  // where strict decoding would fail. The decoder returns a new reference, which reinterpret_steal
  // takes over without counting it again.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "surrogatepass"));
}

// Bytes reach the reader unchanged, while a str is first encoded as UTF-8 by the cast, which
// refuses lone surrogates.
py::object loads(py::handle text) {
  std::string s;
  if (PyBytes_Check(text.ptr())) {
    s = py::bytes(py::reinterpret_borrow<py::bytes>(text)).cast<std::string>();
  } else {
    s = text.cast<std::string>();
  }
  std::string error;
  std::optional<core::Value> v = core::json_loads(s, &error);
  // The test is on the optional, not on the value inside it, so a parsed null is not taken for a
  // failure.
  if (!v) throw py::value_error(error);
  return core::to_python(*v);
}

// Runs (op, key[, value]) steps on one Dict and returns its items plus each step's result,
// for comparison with a host dict doing the same.
py::tuple dict_ops(py::list ops) {
  core::Dict d;
  py::list results;
  for (py::handle step : ops) {
    auto t = step.cast<py::tuple>();
    std::string op = t[0].cast<std::string>();
    // Read for every op, so clear and copy steps need a second element too, though they ignore it.
    std::string key = t[1].cast<std::string>();
    if (op == "set") {
      d.set(key, core::from_python(t[2]));
      results.append(py::none());
    } else if (op == "setdefault") {
      core::Value& slot = d[key];
      if (slot.is_none()) slot = core::from_python(t[2]);
      results.append(core::to_python(slot));
    } else if (op == "del") {
      results.append(py::bool_(d.erase(key)));
    } else if (op == "pop") {
      results.append(core::to_python(d.pop(key, core::Value("<absent>"))));
    } else if (op == "get") {
      const core::Value* v = d.find(key);
      // The marker keeps a missing key apart from a key that holds None.
      results.append(v ? core::to_python(*v) : py::object(py::str("<absent>")));
    } else if (op == "clear") {
      d.clear();
      results.append(py::none());
    } else if (op == "copy") {
      // Later steps run on the copy, so anything lost in copying shows up in the final items.
      d = core::Dict(d);
      results.append(py::none());
    } else {
      throw py::value_error("unknown op " + op);
    }
  }
  py::list items;
  for (const auto& [k, v] : d) items.append(py::make_tuple(py::str(k), core::to_python(v)));
  return py::make_tuple(items, results, d.size());
}

}  // namespace

PYBIND11_MODULE(_core_json, m) {
  m.def("dumps", &dumps, py::arg("obj"), py::arg("ensure_ascii") = true,
        py::arg("indent") = py::none(), py::arg("separators") = py::none(),
        py::arg("sort_keys") = false);
  m.def("loads", &loads, py::arg("text"));
  m.def("dumps_length", [](py::handle obj) { return core::json_dumps_length(core::from_python(obj)); });
  m.def(
      "dumps_default_str",
      [](py::handle obj, bool ensure_ascii) {
        // Filled through the pointer during the conversion, so it is read only in a later
        // statement.
        std::string first;
        std::string text =
            core::json_dumps(core::from_python_default_str(obj, &first), {ensure_ascii});
        return py::make_tuple(text, first);
      },
      py::arg("obj"), py::arg("ensure_ascii") = true);
  m.def("roundtrip", [](py::handle obj) { return core::to_python(core::from_python(obj)); });
  m.def("deepcopy",
        [](py::handle obj) { return core::to_python(core::from_python(obj).deep_copy()); });
  m.def("equal", [](py::handle a, py::handle b) {
    return core::from_python(a) == core::from_python(b);
  });
  m.def("truthy", [](py::handle obj) { return core::from_python(obj).truthy(); });
  m.def("dict_ops", &dict_ops);
  // A native document whose rows are shared: "a" and "b" hold one dict, "t" a tuple that
  // holds it again.
  m.def("shared_rows", [] {
    core::Value row = core::Value::new_dict({{"n", 1}});
    return core::to_python(core::Value::new_dict(
        {{"a", row}, {"b", row}, {"t", core::Value::new_tuple({row, 2})}}));
  });
}
