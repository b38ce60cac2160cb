// Internal module for the differential tests of core::Regex against the host's re.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/regex.h"

namespace py = pybind11;

namespace {

// A match as plain data: (groups as str or None, spans as byte offsets or -1).
py::object as_tuple(const core::Match& m) {
  // A failed match becomes None, as in the host's re, before any group is read.
  if (!m) return py::none();
  py::list groups, spans;
  // The bound is inclusive because index 0 is the whole match: a group count of 2 gives three
  // entries in each list.
  for (size_t i = 0; i <= m.group_count(); ++i) {
    // A group that took no part gives None, while one that matched empty text gives an empty str.
    groups.append(m.matched(i) ? py::object(py::str(std::string(m.group(i)))) : py::none());
    spans.append(py::make_tuple(m.start(i), m.end(i)));
  }
  return py::make_tuple(groups, spans);
}

// An omitted endpos becomes npos, the largest size_t, which stands for no limit; a given 0 stays
// 0.
size_t end_or(std::optional<size_t> e) { return e.value_or(std::string_view::npos); }

}  // namespace

PYBIND11_MODULE(_core_regex, m) {
  // Makes RegexError a Python exception class named error in this module, so tests can catch it as
  // they catch re.error.
  py::register_exception<core::RegexError>(m, "error");
  // The flags are exported as plain integers so the host can combine them with | and pass the
  // result to the constructor, which takes an unsigned.
  m.attr("IGNORECASE") = static_cast<unsigned>(core::re::IGNORECASE);
  m.attr("MULTILINE") = static_cast<unsigned>(core::re::MULTILINE);
  m.attr("DOTALL") = static_cast<unsigned>(core::re::DOTALL);
  m.attr("VERBOSE") = static_cast<unsigned>(core::re::VERBOSE);
  m.attr("ASCII") = static_cast<unsigned>(core::re::ASCII);

  // Subjects arrive as UTF-8, and pos and endpos are passed on without conversion from code-point
  // indexes. The two differ after non-ASCII text: in "éa" the a is at byte 2 but at host index 1.
  py::class_<core::Regex>(m, "Regex")
      .def(py::init<std::string_view, unsigned>(), py::arg("pattern"), py::arg("flags") = 0)
      .def_property_readonly("pattern", &core::Regex::pattern)
      .def_property_readonly("groups", &core::Regex::group_count)
      .def("group_index", &core::Regex::group_index)
      .def(
          "search",
          [](const core::Regex& r, const std::string& s, size_t pos, std::optional<size_t> e) {
            return as_tuple(r.search(s, pos, end_or(e)));
          },
          py::arg("s"), py::arg("pos") = 0, py::arg("endpos") = py::none())
      .def(
          "match",
          [](const core::Regex& r, const std::string& s, size_t pos, std::optional<size_t> e) {
            return as_tuple(r.match(s, pos, end_or(e)));
          },
          py::arg("s"), py::arg("pos") = 0, py::arg("endpos") = py::none())
      .def(
          "fullmatch",
          [](const core::Regex& r, const std::string& s, size_t pos, std::optional<size_t> e) {
            return as_tuple(r.fullmatch(s, pos, end_or(e)));
          },
          py::arg("s"), py::arg("pos") = 0, py::arg("endpos") = py::none())
      .def(
          "finditer",
          [](const core::Regex& r, const std::string& s, size_t pos, std::optional<size_t> e) {
            py::list out;
            r.finditer(
                s,
                [&](const core::Match& mt) {
                  // Each match is turned into Python data inside the callback, so the list holds
                  // nothing that refers to the match itself. Returning true asks for the next one.
                  out.append(as_tuple(mt));
                  return true;
                },
                pos, end_or(e));
            return out;
          },
          py::arg("s"), py::arg("pos") = 0, py::arg("endpos") = py::none())
      // Start of every match as a code-point index, for scans over large subjects.
      .def("start_indices",
           [](const core::Regex& r, const std::string& s) {
             std::vector<size_t> out;
             // Both counters persist across matches and only move forward, so the subject is
             // scanned once in total rather than from its start for each match. This relies on
             // matches coming in order of their start.
             size_t byte = 0, index = 0;
             r.finditer(s, [&](const core::Match& mt) {
               // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one
               // per code point. For b in "éab" the start is byte 3; C3 and 61 count, A9 does not,
               // so the index is 2.
               for (size_t b = static_cast<size_t>(mt.start()); byte < b; ++byte)
                 index += (static_cast<unsigned char>(s[byte]) & 0xC0) != 0x80;
               out.push_back(index);
               return true;
             });
             return out;
           })
      .def("findall_count",
           [](const core::Regex& r, const std::string& s) { return r.findall_matches(s).size(); })
      .def(
          "sub",
          [](const core::Regex& r, const std::string& repl, const std::string& s, size_t count) {
            return r.sub(repl, s, count);
          },
          py::arg("repl"), py::arg("s"), py::arg("count") = 0)
      .def(
          "sub_fn",
          [](const core::Regex& r, const py::function& fn, const std::string& s, size_t count) {
            // The function receives the plain tuple from as_tuple, not a match object, and must
            // return a str or the cast throws. An exception raised in Python passes through sub as
            // a C++ exception.
            return r.sub(
                [&](const core::Match& mt) { return fn(as_tuple(mt)).cast<std::string>(); }, s,
                count);
          },
          py::arg("fn"), py::arg("s"), py::arg("count") = 0)
      .def(
          "split",
          [](const core::Regex& r, const std::string& s, size_t maxsplit) {
            // Runs parallel to the parts and marks those that stand for a group that took no part.
            // A string alone could not tell these from empty text, and the host's re.split gives
            // None for them.
            std::vector<bool> unset;
            auto parts = r.split(s, maxsplit, &unset);
            py::list out;
            for (size_t i = 0; i < parts.size(); ++i)
              out.append(unset[i] ? py::object(py::none()) : py::object(py::str(parts[i])));
            return out;
          },
          py::arg("s"), py::arg("maxsplit") = 0)
      .def("expand",
           [](const core::Regex& r, const std::string& s, const std::string& tmpl) {
             core::Match mt = r.search(s);
             // Only the first match is expanded; without one the result is None and the template
             // is not used.
             return mt ? py::object(py::str(mt.expand(tmpl))) : py::object(py::none());
           })
      .def("group_by_name",
           [](const core::Regex& r, const std::string& s, const std::string& name) {
             core::Match mt = r.search(s);
             return std::string(mt.group(name));
           });
  m.def("escape", [](const std::string& s) { return core::regex_escape(s); });
}
