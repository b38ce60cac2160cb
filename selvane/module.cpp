// The `selvane` module: converts host objects, calls the IR primitives, converts back.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "core/pyconv.h"
#include "selvane/classify.h"
#include "selvane/cli.h"
#include "selvane/enriched.h"
#include "selvane/errors.h"
#include "selvane/skims.h"
#include "selvane/split_args.h"

namespace py = pybind11;

namespace {

// Through the one text conversion: texts read from a map may hold lone surrogates.
py::object to_str(std::string_view s) { return core::to_python(core::Value(s)); }

// The artifact with only the tables a function reads converted; anything but a dict is
// converted whole and refused by the primitive itself.
core::Value artifact_part(py::handle data, std::initializer_list<const char*> keys) {
  if (!PyDict_Check(data.ptr())) return core::from_python(data);
  core::Value out = core::Value::new_dict();
  for (const char* key : keys) {
    PyObject* v = PyDict_GetItemString(data.ptr(), key);  // borrowed
    // An absent key is left out rather than set to null, so the primitive finds it missing just as
    // in the full artifact.
    if (v != nullptr) out.as_dict().set(key, core::from_python(v));
  }
  return out;
}

// None means no cap. A bool passes the check, being a subclass of int in Python, so True counts as
// 1.
std::optional<int64_t> step_cap(py::handle max_steps) {
  if (max_steps.is_none()) return std::nullopt;
  if (!PyLong_Check(max_steps.ptr())) throw py::type_error("max_steps must be an integer or None");
  return max_steps.cast<int64_t>();
}

bool is_ascii_text(py::handle obj, const char* text) {
  // The type test must come first, because PyUnicode_CompareWithASCIIString expects a str.
  return PyUnicode_Check(obj.ptr()) && PyUnicode_CompareWithASCIIString(obj.ptr(), text) == 0;
}

// Compares the host object with the known kinds in place, without converting it; whatever matches
// none of them, text or not, gets the category of a null value.
std::string_view category_of(py::handle type_name) {
  for (std::string_view kind : selvane::FUNCTION_KINDS) {
    // The temporary std::string supplies the terminating null that a string_view does not promise.
    if (is_ascii_text(type_name, std::string(kind).c_str())) return selvane::UI_category_of(kind);
  }
  if (is_ascii_text(type_name, "CssRule"))
    return selvane::UI_category_of(std::string_view("CssRule"));
  return selvane::UI_category_of(core::Value());
}

void write_stream(const char* name, std::string_view s) {
  // `sys` is asked for the stream on each write, so output follows a stream replaced at run time,
  // such as one that captures it.
  py::module_::import("sys").attr(name).attr("write")(to_str(s));
}

}  // namespace

PYBIND11_MODULE(selvane, m) {
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      // Rethrowing is how the type is found out. An exception that neither clause catches leaves
      // the lambda, and pybind11 tries its next translator.
      if (p) std::rethrow_exception(p);
    } catch (const selvane::KeyError& e) {
      PyErr_SetObject(PyExc_KeyError, to_str(e.key()).ptr());
    } catch (const selvane::TypeError& e) {
      PyErr_SetString(PyExc_TypeError, e.what());
    }
  });

  m.attr("PATH_SPLIT_RE") =
      py::module_::import("re").attr("compile")(to_str(selvane::PATH_SPLIT_PATTERN));
  // Picks the kinds by index, unlike category_of, which loops; a kind added to the array must be
  // added here too.
  m.attr("FUNCTION_KINDS") =
      py::make_tuple(to_str(selvane::FUNCTION_KINDS[0]), to_str(selvane::FUNCTION_KINDS[1]));
  py::tuple fields(selvane::ENRICHMENT_FIELDS.size());
  for (size_t i = 0; i < selvane::ENRICHMENT_FIELDS.size(); ++i) {
    fields[i] = to_str(selvane::ENRICHMENT_FIELDS[i]);
  }
  m.attr("ENRICHMENT_FIELDS") = fields;
  m.attr("SKIM_MAX_STEPS") = py::int_(selvane::SKIM_MAX_STEPS);

  m.def(
      "UI_category_of", [](py::handle type_name) { return to_str(category_of(type_name)); },
      py::arg("type_name"));
  // Indexing goes through the host, so any object with item access will do, and a missing "type"
  // raises the host's own error.
  m.def(
      "graph_role_of", [](py::object item) { return to_str(category_of(item[py::str("type")])); },
      py::arg("item"));
  m.def(
      "module_graph_role",
      [](py::handle) { return to_str(selvane::module_graph_role(core::Value())); }, py::arg("f"));
  m.def(
      "dir_node_id",
      [](py::iterable dir_parts) {
        std::vector<std::string> parts;
        for (py::handle part : dir_parts) {
          // Every earlier part is already in `parts`, so its size is the index of the bad one:
          // ["a", 3] gives "sequence item 1: expected str instance, int found".
          if (!PyUnicode_Check(part.ptr())) {
            throw py::type_error("sequence item " + std::to_string(parts.size()) +
                                 ": expected str instance, " +
                                 std::string(Py_TYPE(part.ptr())->tp_name) + " found");
          }
          parts.push_back(part.cast<std::string>());
        }
        std::vector<std::string_view> views(parts.begin(), parts.end());
        return to_str(selvane::dir_node_id(views));
      },
      py::arg("dir_parts"));
  m.def(
      "build_skims",
      [](py::handle data, py::handle candidate_edges, py::handle max_steps) {
        core::Value artifact = artifact_part(data, {"defs", "flow", "external_calls", "edges"});
        std::optional<core::Value> candidates;
        // `candidates` owns the converted value, and build_skims gets a pointer to it, or null for
        // None.
        if (!candidate_edges.is_none()) candidates = core::from_python(candidate_edges);
        std::optional<int64_t> cap = step_cap(max_steps);
        core::Value skims;
        {
          // Everything from the host is converted above, since the GIL is not held in this block.
          // Its end takes the GIL back, also on an exception, before to_python or the translator
          // touches the host.
          py::gil_scoped_release unlocked;
          skims = selvane::build_skims(artifact, candidates ? &*candidates : nullptr, cap);
        }
        return core::to_python(skims);
      },
      py::arg("data"), py::arg("candidate_edges") = py::none(),
      py::arg("max_steps") = py::int_(selvane::SKIM_MAX_STEPS));
  m.def(
      "build_nodes",
      [](py::handle data) {
        core::Value artifact = artifact_part(data, {"files"});
        core::Value nodes;
        {
          py::gil_scoped_release unlocked;
          nodes = selvane::build_nodes(artifact);
        }
        return core::to_python(nodes);
      },
      py::arg("data"));
  m.def(
      "load_call_edges",
      [](py::handle data) {
        // The converted artifact dies with this statement; the counts outlive it because they hold
        // copies of the texts.
        selvane::CallCounts counts = selvane::load_call_edges(artifact_part(data, {"edges"}));
        py::dict out;
        counts.for_each([&](const std::string& caller, const std::string& callee, int64_t n) {
          // A dict keeps insertion order, so the pairs appear in the order of their first rows.
          out[py::make_tuple(to_str(caller), to_str(callee))] = py::int_(n);
        });
        return out;
      },
      py::arg("data"));
  m.def(
      "build_candidate_edges",
      [](py::handle) { return core::to_python(selvane::build_candidate_edges(core::Value())); },
      py::arg("data"));
  m.def(
      "parse",
      [](py::handle data) {
        // Converted whole, unlike above, because parse passes tables through to its result.
        core::Value artifact = core::from_python(data);
        core::Value enriched;
        {
          py::gil_scoped_release unlocked;
          enriched = selvane::parse(artifact);
        }
        return core::to_python(enriched);
      },
      py::arg("data"));
  m.def(
      "_split_top_level_args",
      [](const std::string& arg_text) {
        py::list out;
        for (const std::string& piece : selvane::split_top_level_args(arg_text)) {
          out.append(to_str(piece));
        }
        return out;
      },
      py::arg("arg_text"));
  m.def("_main", []() {
    py::list argv = py::module_::import("sys").attr("argv");
    std::vector<std::string> args;
    std::string prog = "selvane";
    for (size_t i = 0; i < argv.size(); ++i) {
      std::string a = core::from_python(argv[i]).as_str();
      if (i == 0)
        prog = selvane::prog_name(a);
      else
        args.push_back(std::move(a));
    }
    // Both callbacks call into the host, so the GIL stays held during run_cli.
    selvane::CliOutput io{[](std::string_view s) { write_stream("stdout", s); },
                          [](std::string_view s) { write_stream("stderr", s); }};
    selvane::CliResult r = selvane::run_cli(prog, args, io);
    // When the parser ended the program, SystemExit is raised even for status 0; a normal run with
    // status 0 just returns.
    if (r.exited || r.status != 0) {
      PyErr_SetObject(PyExc_SystemExit, py::int_(r.status).ptr());
      throw py::error_already_set();
    }
  });
}
