// Host bindings of the file, search, markup and report queries: the host's own
// conversions of window bounds, offsets and context happen here, where the host value is.
#include "murvik/index/sources_py.h"

#include <climits>

#include "core/pyconv.h"
#include "murvik/index/sources.h"

namespace py = pybind11;

namespace murvik {

namespace {

// Python integers have no size limit, so one that does not fit is pinned to the nearest end of the
// range: 2**70 becomes INT64_MAX instead of raising.
int64_t clamp_long(py::handle number) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow > 0) return INT64_MAX;
  if (overflow < 0) return INT64_MIN;
  // -1 is both a valid result and the error signal, so only the pending exception tells them
  // apart.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// A line bound: None, or a whole number (anything else is the host's TypeError).
std::optional<int64_t> line_bound(py::handle v) {
  if (v.is_none()) return std::nullopt;
  // PyNumber_Index returns a new reference, or null with an exception set. Stealing it hands that
  // reference to the wrapper, which releases it on every way out.
  py::object n = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
  if (!n) throw py::error_already_set();
  return clamp_long(n);
}

// int(v), errors propagating.
int64_t host_int(py::handle v) {
  // Looser than line_bound, as Python's int() is: 3.9 becomes 3 and "12" becomes 12, where a line
  // bound would refuse both.
  py::object n = py::reinterpret_steal<py::object>(PyNumber_Long(v.ptr()));
  if (!n) throw py::error_already_set();
  return clamp_long(n);
}

std::optional<std::string> optional_text(py::handle v) {
  if (v.is_none()) return std::nullopt;
  return v.cast<std::string>();
}

// The view borrows from `s`, so the callers keep the optional string as a local until the query
// has returned.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The host object cached in the instance's __dict__ under `key`, made by `make` once.
template <class F>
py::object cached_attr(py::handle self, const char* key, F make) {
  py::dict d = self.attr("__dict__");
  // A stored None counts as not cached, so setting the attribute to None makes the next call build
  // it again.
  if (d.contains(key) && !py::object(d[key]).is_none()) return d[key];
  // If `make` throws, nothing is stored and the next call tries again. Otherwise later calls
  // return this same Python object, so a change a caller makes to it is seen by the others.
  py::object made = to_host(make());
  d[key] = made;
  return made;
}

}  // namespace

// The lambdas that take arguments convert them first, then run the native query inside read_index
// and turn its result into a Python object with to_host. A bad argument therefore raises before
// the index is read.
void bind_sources(py::module_& m, CodeIndexClass& cls) {
  m.attr("READ_SOURCE_MAX_CHARS") = READ_SOURCE_MAX_CHARS;
  m.attr("LIST_FILES_MAX") = LIST_FILES_MAX;
  m.attr("GREP_MAX_MATCHES") = GREP_MAX_MATCHES;
  m.attr("_UNRESOLVED_NOTE") = py::str(UNRESOLVED_NOTE.data(), UNRESOLVED_NOTE.size());
  m.def(
      "_repair_unbalanced", [](const std::string& pat) { return repair_unbalanced(pat); },
      py::arg("pat"));

  cls.def(
      "read_source",
      [](py::handle self, const std::string& name, py::handle start, py::handle end,
         py::handle max_chars) {
        std::optional<int64_t> lo = line_bound(start), hi = line_bound(end);
        std::optional<int64_t> cap = line_bound(max_chars);
        // None lifts the cap and 0 is a valid cap; only a negative number is refused.
        if (cap && *cap < 0) throw py::value_error("max_chars must be at least 0 or None");
        return to_host(read_index(
            self, [&](const CodeIndex& ix) { return read_source(ix, name, lo, hi, cap); }));
      },
      py::arg("name_or_id"), py::arg("start_line") = py::none(), py::arg("end_line") = py::none(),
      py::kw_only(), py::arg("max_chars") = READ_SOURCE_MAX_CHARS);
  cls.def(
      "_read_raw_file",
      [](py::handle self, py::handle name, py::handle start, py::handle end) {
        // A falsy name such as None or "" is answered here, because str() below would turn None
        // into the text "None" and look for a file of that name.
        if (!PyObject_IsTrue(name.ptr())) return py::object(py::none());
        std::string text = py::str(name).cast<std::string>();
        std::optional<int64_t> lo = line_bound(start), hi = line_bound(end);
        return to_host(
            read_index(self, [&](const CodeIndex& ix) { return read_raw_file(ix, text, lo, hi); }));
      },
      py::arg("name_or_path"), py::arg("start_line") = py::none(), py::arg("end_line") = py::none());
  cls.def(
      "skim_source",
      [](py::handle self, const std::string& name, py::handle offset) {
        // A falsy offset such as None or "" means the first page; any other value goes through
        // int(), whose errors reach the caller.
        int64_t at = PyObject_IsTrue(offset.ptr()) ? host_int(offset) : 0;
        return to_host(
            read_index(self, [&](const CodeIndex& ix) { return skim_source(ix, name, at); }));
      },
      py::arg("name_or_id"), py::arg("offset") = 0);
  cls.def(
      "list_files",
      [](py::handle self, const std::string& path) {
        return to_host(read_index(self, [&](const CodeIndex& ix) { return list_files(ix, path); }));
      },
      py::arg("path") = "");
  cls.def("_all_repo_files", [](py::handle self) {
    // The converted list is kept on the Python instance, so repeated calls skip both the query and
    // the conversion.
    return cached_attr(self, "_all_files_cache", [&] {
      return read_index(self, [](const CodeIndex& ix) { return all_repo_files(ix); });
    });
  });

  cls.def("markup", [](py::handle self) {
    return cached_attr(self, "_markup", [&] {
      return read_index(self, [](const CodeIndex& ix) { return markup(ix); });
    });
  });
  cls.def("markup_list_files", [](py::handle self) {
    return to_host(read_index(self, [](const CodeIndex& ix) { return markup_list_files(ix); }));
  });
  def_text_query(cls, "markup_find_anchor", "query", markup_find_anchor);
  def_text_query(cls, "markup_get_definition", "name_or_id", markup_get_definition);

  cls.def(
      "grep",
      [](py::handle self, const std::string& pattern, py::handle path, py::handle context,
         py::handle multiline) {
        std::optional<std::string> filter = optional_text(path);
        int64_t lines = 0;
        py::object n = py::reinterpret_steal<py::object>(PyNumber_Long(context.ptr()));
        // A context that int() rejects with TypeError or ValueError, such as None or "abc", falls
        // back to 0 lines. Other errors go on to the caller, such as the OverflowError for an
        // infinite float.
        if (n) {
          lines = clamp_long(n);
        } else if (PyErr_ExceptionMatches(PyExc_TypeError) ||
                   PyErr_ExceptionMatches(PyExc_ValueError)) {
          // The failed conversion leaves its exception pending, and it has to be cleared before
          // more Python calls are made.
          PyErr_Clear();
        } else {
          throw py::error_already_set();
        }
        // The truth test gives -1 when the object's own __bool__ raises, which a plain cast to
        // bool would take for true.
        int truth = PyObject_IsTrue(multiline.ptr());
        if (truth < 0) throw py::error_already_set();
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return grep(ix, pattern, view_of(filter), lines, truth != 0);
        }));
      },
      py::arg("pattern"), py::arg("path") = py::none(), py::arg("context") = 0,
      py::arg("multiline") = false);

  // The inner lambda holds `query` by value because it outlives this function; `cls` is captured
  // by reference since it is used only while the bindings are being set up.
  auto def_report = [&cls](const char* name, auto query) {
    cls.def(
        name,
        [query](py::handle self, py::handle name_or_id) {
          std::optional<std::string> text = optional_text(name_or_id);
          return to_host(read_index(self, [&](const CodeIndex& ix) { return query(ix, view_of(text)); }));
        },
        py::arg("name_or_id") = py::none());
  };
  def_report("list_dependencies", list_dependencies);
  def_report("list_unresolved_calls", list_unresolved_calls);
  cls.def("list_unlisted_files", [](py::handle self) {
    return to_host(read_index(self, [](const CodeIndex& ix) { return list_unlisted_files(ix); }));
  });
}

}  // namespace murvik
