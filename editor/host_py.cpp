/*
 * Connects the editor to the running Python interpreter: it compiles text, runs pyflakes, asks the
 * `memory` module for a directory, and turns the editor's C++ exceptions into Python ones.
 * python_host hands out the three hooks, each of which takes the interpreter lock before touching
 * Python, so they may be called without it. The syntax-tree walks take no lock, so their caller
 * must hold it. Text crosses through host_text and native_text, which let lone surrogates pass in
 * both directions.
 */
#include "editor/host_py.h"

#include <cstring>
#include <vector>

#include "editor/errors.h"
#include "editor/semantic_check.h"

namespace py = pybind11;

namespace editor {

namespace {

// A missing node is flagged by its attribute and need not have the type ERROR, so both are tested.
bool is_error_node_py(py::handle n) {
  return py::bool_(n.attr("is_missing")) || py::str(n.attr("type")).cast<std::string>() == "ERROR";
}

// Walks pre-order without recursion: an error node is taken and not entered, a subtree
// without errors is skipped. `each` returns false to stop.
template <class F>
void walk_errors_py(py::handle root, F&& each) {
  // The stack holds owning references, because a node's `children` list is released before its
  // children are visited.
  std::vector<py::object> stack{py::reinterpret_borrow<py::object>(root)};
  while (!stack.empty()) {
    py::object n = std::move(stack.back());
    stack.pop_back();
    if (is_error_node_py(n)) {
      if (!each(n)) return;
      continue;
    }
    if (!py::bool_(n.attr("has_error"))) continue;
    py::list children(n.attr("children"));
    // Pushed last to first, so that the first child is popped next and its whole subtree is walked
    // before its siblings. The loop also holds for an empty list.
    for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
}

// The reporter handed to the analyzer: a plain class whose `flake` keeps the findings of
// the counted kinds, formatted, in the analyzer's order.
py::object collector_class(py::list results) {
  py::object cls =
      py::module_::import("builtins").attr("type")("_Collector", py::tuple(), py::dict());
  // Does nothing, as does syntaxError below: text that pyflakes cannot parse adds no findings and
  // gives an empty list, not a missing value.
  cls.attr("unexpectedError") =
      py::cpp_function([](py::handle, py::handle, py::handle) {}, py::name("unexpectedError"),
                       py::is_method(cls), py::arg("filename"), py::arg("msg"));
  cls.attr("syntaxError") = py::cpp_function(
      [](py::handle, py::handle, py::handle, py::handle, py::handle, py::handle) {},
      py::name("syntaxError"), py::is_method(cls), py::arg("filename"), py::arg("msg"),
      py::arg("lineno"), py::arg("offset"), py::arg("text"));
  // The captured `results` is another reference to the caller's list, so what is appended here
  // shows up there.
  cls.attr("flake") = py::cpp_function(
      [results](py::handle, py::handle m) mutable {
        std::string kind = py::str(py::type::handle_of(m).attr("__name__"));
        if (!is_pyflakes_error_type(kind)) return;
        py::object message = m.attr("message");
        PyObject* formatted = PyNumber_Remainder(message.ptr(), m.attr("message_args").ptr());
        if (formatted) {
          message = py::reinterpret_steal<py::object>(formatted);
        } else {
          // The pending Python error must be cleared, or it would surface in a later call; the
          // finding is kept with its unformatted message.
          PyErr_Clear();
        }
        results.append(py::make_tuple(message, m.attr("lineno")));
      },
      py::name("flake"), py::is_method(cls), py::arg("m"));
  return cls;
}

// No value means that pyflakes could not be imported or raised; an empty list means that it ran
// and reported nothing of the counted kinds.
std::optional<Diagnostics> pyflakes_check_py(const std::string& text, const std::string& path) {
  // Declared before every Python object here, so that it is destroyed last and their references
  // are dropped with the lock still held.
  py::gil_scoped_acquire gil;
  py::list results;
  try {
    py::object api = py::module_::import("pyflakes.api");
    py::object collector = collector_class(results)();
    // The analyzer still reads ast.Str, which 3.12 and later deprecate; the warning says
    // nothing about the checked file. (It also reports PEP 695 type parameters as
    // undefined names: a limit of the analyzer's version.)
    py::object quiet = py::module_::import("warnings").attr("catch_warnings")();
    // Entered by hand, so `__exit__` must run on both the normal and the throwing path, or the
    // changed warning filters would stay in force.
    quiet.attr("__enter__")();
    try {
      py::module_::import("warnings")
          .attr("simplefilter")("ignore", py::handle(PyExc_DeprecationWarning));
      api.attr("check")(host_text(text), host_text(path), collector);
    } catch (...) {
      quiet.attr("__exit__")(py::none(), py::none(), py::none());
      throw;
    }
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
  } catch (const py::error_already_set&) {
    return std::nullopt;
  }
  Diagnostics out;
  for (py::handle item : results) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    py::object line = t[1];
    // A finding without a line gets -1, which no 1-based line can be.
    out.emplace_back(native_text(py::str(t[0])), line.is_none() ? -1 : line.cast<long>());
  }
  return out;
}

std::optional<std::string> compile_py(const std::string& text, const std::string& path) {
  py::gil_scoped_acquire gil;
  try {
    py::module_::import("builtins").attr("compile")(host_text(text), host_text(path), "exec");
    return std::nullopt;
  } catch (py::error_already_set& e) {
    // The match includes subclasses such as IndentationError, which are reported under the same
    // `SyntaxError:` prefix. Any other failure goes on to the caller.
    if (!e.matches(PyExc_SyntaxError)) throw;
    py::object err = e.value();
    // Both fields pass through str, so an error without a line number reads `(line None)`.
    return "SyntaxError: " + native_text(py::str(err.attr("msg"))) + " (line " +
           native_text(py::str(err.attr("lineno"))) + ")";
  }
}

std::string ensure_tolvar_dir_py(const std::string& root) {
  py::gil_scoped_acquire gil;
  py::object dir = py::module_::import("memory").attr("ensure_tolvar_dir")(host_text(root));
  // fspath accepts a path object as well as a str, so `memory` may return either.
  return native_text(py::module_::import("os").attr("fspath")(dir));
}

}  // namespace

// Needs a str object; anything else raises. A lone surrogate such as U+D800 becomes the three
// bytes ED A0 80, where strict UTF-8 would fail.
std::string native_text(py::handle obj) {
  py::object encoded = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(obj.ptr(), "utf-8", "surrogatepass"));
  if (!encoded) throw py::error_already_set();
  return encoded.cast<std::string>();
}

// The reverse of native_text. The length is passed along, so NUL characters inside the text
// survive.
py::str host_text(const std::string& text) {
  PyObject* s =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

Host python_host() {
  Host host;
  host.compile_python = &compile_py;
  host.ensure_tolvar_dir = &ensure_tolvar_dir_py;
  host.pyflakes_check = &pyflakes_check_py;
  return host;
}

void register_error_translators() {
  py::register_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      // An exception of a type not caught below leaves the function again, and pybind11 offers it
      // to the next translator.
      std::rethrow_exception(p);
    } catch (const OsError& e) {
      // A FIFO or device is refused before it is opened: there is no system errno then.
      py::object os_error = py::module_::import("builtins").attr("OSError");
      // Nor for the refusals of core::fs (a NUL, a link on the way, a path not below the root).
      py::object err = e.err < 0 ? os_error(host_text(e.what()))
                                 : os_error(e.err, std::strerror(e.err), host_text(e.path));
      // Calling OSError with an errno lets Python choose the subclass, errno 2 giving
      // FileNotFoundError, so the error is set with the type of the object made and not with
      // OSError itself.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
    } catch (const DecodeError& e) {
      // Repeats the failing decode in Python to raise its own UnicodeDecodeError, with position
      // and reason; the plain error is set only if that decode succeeds.
      try {
        py::bytes(e.bytes).attr("decode")("utf-8");
        PyErr_SetString(PyExc_UnicodeError, "invalid UTF-8");
      } catch (py::error_already_set& raised) {
        raised.restore();
      }
    } catch (const EncodeError& e) {
      // The lenient decode brings lone surrogates into a str, and the strict encode then raises
      // the UnicodeEncodeError to pass on.
      try {
        py::bytes(e.text).attr("decode")("utf-8", "surrogatepass").attr("encode")("utf-8");
        PyErr_SetString(PyExc_UnicodeError, "text cannot be encoded as UTF-8");
      } catch (py::error_already_set& raised) {
        raised.restore();
      }
    }
  });
}

// Returns None when the tree has no error node. Returning false from the callback ends the walk at
// the first one in document order.
py::object first_error_node_py(py::handle node) {
  py::object found = py::none();
  walk_errors_py(node, [&](const py::object& n) {
    found = n;
    return false;
  });
  return found;
}

// Appends to the caller's own list. Errors nested inside an error node are not listed, since the
// walk does not enter it.
void all_error_nodes_py(py::handle node, py::list out) {
  walk_errors_py(node, [&](const py::object& n) {
    out.append(n);
    return true;
  });
}

}  // namespace editor
