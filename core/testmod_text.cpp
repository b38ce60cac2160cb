// Internal module for the differential tests of core/text against the host's str.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <stdexcept>

#include "core/pyconv.h"
#include "core/text.h"

namespace py = pybind11;
namespace t = core::text;

namespace {

// Wraps the core text functions so their answers can be compared with those of the host's str.
// Arguments arrive as owned UTF-8 strings, and results that are views into them are copied before
// the lambda returns; lists of views go through this helper. Beside the whole-string bindings,
// cp_table runs one predicate over the full code-point range and "each" applies a named operation
// to every character of a text. An omitted optional argument either selects another overload or
// becomes a numeric limit.
std::vector<std::string> strings(const std::vector<std::string_view>& v) {
  return {v.begin(), v.end()};
}

// Each code point of `s` mapped on its own.
template <class F>
std::vector<std::string> each_cp(const std::string& s, F f) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t at = pos;
    // Moves pos past one code point, so [at, pos) is its bytes: "aé" gives the slices [0, 1) and
    // [1, 3). The loop ends only because each call advances pos.
    t::next_cp(s, pos);
    out.push_back(f(std::string_view(s).substr(at, pos - at)));
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_core_text, m) {
  // Through the one text conversion, which keeps lone surrogates.
  m.def("repr_text", [](py::handle s) { return t::repr(core::from_python(s).as_str()); });
  // Taking bytes rather than str lets malformed UTF-8 reach the decoder; a str argument could not
  // carry it.
  m.def("decode_replace", [](py::bytes b) { return t::decode_replace(std::string(b)); });
  m.def("decode_strict", [](py::bytes b) -> py::object {
    size_t bad = 0;
    auto r = t::decode_strict(std::string(b), &bad);
    // The result type tells the outcome: an int, as the decoder left it in bad, for a failure and
    // a str for success.
    if (!r) return py::int_(bad);
    return py::str(*r);
  });
  m.def("is_valid_utf8", [](py::bytes b) { return t::is_valid_utf8(std::string(b)); });
  // From here on text mostly comes in through pybind11's std::string cast, which refuses a str
  // holding lone surrogates.
  m.def("cp_len", [](const std::string& s) { return t::cp_len(s); });
  m.def("cp_offset", [](const std::string& s, size_t n) { return t::cp_offset(s, n); });
  m.def("cp_prefix",
        [](const std::string& s, size_t n) { return std::string(t::cp_prefix(s, n)); });
  m.def("cp_slice", [](const std::string& s, std::optional<long> a, std::optional<long> b) {
    // None becomes 0 for the start and LONG_MAX for the end, so an omitted end sets no limit.
    // Negative values are passed on as they are.
    return std::string(t::cp_slice(s, a.value_or(0), b.value_or(LONG_MAX)));
  });
  m.def("cap_with_mark",
        [](const std::string& s, size_t cap, size_t keep, const std::string& mark) {
          return t::cap_with_mark(s, cap, keep, mark);
        });

  m.def("isspace", [](const std::string& s) { return t::isspace(s); });
  m.def("isalnum", [](const std::string& s) { return t::isalnum(s); });
  m.def("isalpha", [](const std::string& s) { return t::isalpha(s); });
  m.def("isdigit", [](const std::string& s) { return t::isdigit(s); });
  m.def("isdecimal", [](const std::string& s) { return t::isdecimal(s); });
  m.def("islower", [](const std::string& s) { return t::islower(s); });
  m.def("isupper", [](const std::string& s) { return t::isupper(s); });
  m.def("isidentifier", [](const std::string& s) { return t::isidentifier(s); });
  // One byte per code point 0..0x10FFFF: 1 where the per-code-point predicate holds.
  m.def("cp_table", [](const std::string& kind) {
    // Any kind other than the three named here selects islower_cp, a misspelt one included.
    bool (*f)(char32_t) = kind == "space"   ? t::is_space_cp
                          : kind == "alnum" ? t::isalnum_cp
                          : kind == "alpha" ? t::isalpha_cp
                                            : t::islower_cp;
    // The size is one more than the highest code point, so the offset of a byte is its code point;
    // surrogates are asked about too. The bytes are the raw values 0 and 1, not digits. One call
    // returns the whole table, which spares the host over a million calls.
    std::string out(0x110000, '\0');
    for (char32_t c = 0; c < 0x110000; ++c) out[c] = f(c) ? 1 : 0;
    return py::bytes(out);
  });
  m.def("each", [](const std::string& kind, const std::string& s) {
    // The return type has to be spelled out, because the branches return both strings and
    // literals.
    return each_cp(s, [&](std::string_view c) -> std::string {
      if (kind == "lower") return t::lower(c);
      if (kind == "upper") return t::upper(c);
      if (kind == "repr") return t::repr(c);
      // The kinds above return text; the rest give "1" or "0", and an unknown kind gives "0". For
      // "continue" the character is put after an a, which asks whether it may stand later in an
      // identifier: "1" alone is not one, but "a1" is.
      bool r = kind == "isdigit"        ? t::isdigit(c)
               : kind == "isdecimal"    ? t::isdecimal(c)
               : kind == "isalpha"      ? t::isalpha(c)
               : kind == "isalnum"      ? t::isalnum(c)
               : kind == "islower"      ? t::islower(c)
               : kind == "isupper"      ? t::isupper(c)
               : kind == "isspace"      ? t::isspace(c)
               : kind == "isidentifier" ? t::isidentifier(c)
               : kind == "continue"     ? t::isidentifier("a" + std::string(c))
                                        : false;
      return r ? "1" : "0";
    });
  });

  m.def(
      "strip",
      [](const std::string& s, std::optional<std::string> chars) {
        // None selects the overload without a character set. An empty string is still a given set
        // and goes to the other overload; lstrip and rstrip choose in the same way.
        return std::string(chars ? t::strip(s, *chars) : t::strip(s));
      },
      py::arg("s"), py::arg("chars") = py::none());
  m.def(
      "lstrip",
      [](const std::string& s, std::optional<std::string> chars) {
        return std::string(chars ? t::lstrip(s, *chars) : t::lstrip(s));
      },
      py::arg("s"), py::arg("chars") = py::none());
  m.def(
      "rstrip",
      [](const std::string& s, std::optional<std::string> chars) {
        return std::string(chars ? t::rstrip(s, *chars) : t::rstrip(s));
      },
      py::arg("s"), py::arg("chars") = py::none());
  m.def(
      "split",
      [](const std::string& s, std::optional<std::string> sep, long maxsplit) {
        // The two overloads answer different questions. In the host's str, " a  b " split without
        // a separator gives a and b, while split on one space it also gives three empty strings.
        return strings(sep ? t::split(s, *sep, maxsplit) : t::split(s, maxsplit));
      },
      py::arg("s"), py::arg("sep") = py::none(), py::arg("maxsplit") = -1);
  m.def(
      "rsplit",
      [](const std::string& s, const std::string& sep, long maxsplit) {
        // The separator is required here, so the host's form that splits on whitespace from the
        // right is not covered.
        return strings(t::rsplit(s, sep, maxsplit));
      },
      py::arg("s"), py::arg("sep"), py::arg("maxsplit") = -1);
  m.def("partition", [](const std::string& s, const std::string& sep) {
    auto p = t::partition(s, sep);
    return py::make_tuple(std::string(p.head), std::string(p.sep), std::string(p.tail));
  });
  m.def("rpartition", [](const std::string& s, const std::string& sep) {
    // When the separator is absent, the host's rpartition leaves the whole text in the last
    // element, where partition leaves it in the first.
    auto p = t::rpartition(s, sep);
    return py::make_tuple(std::string(p.head), std::string(p.sep), std::string(p.tail));
  });
  m.def(
      "splitlines",
      [](const std::string& s, bool keepends) { return strings(t::splitlines(s, keepends)); },
      py::arg("s"), py::arg("keepends") = false);
  m.def("split_lf", [](const std::string& s) { return strings(t::split_lf(s)); });
  m.def("collapse", [](const std::string& s) { return t::collapse(s); });
  m.def("join", [](const std::string& sep, const std::vector<std::string>& parts) {
    return t::join(sep, parts);
  });
  m.def("lower", [](const std::string& s) { return t::lower(s); });
  m.def("upper", [](const std::string& s) { return t::upper(s); });
  m.def(
      "count",
      [](const std::string& s, const std::string& sub, std::optional<long> start,
         std::optional<long> end) {
        // Only a call with neither bound takes the short overload. One bound is enough for the
        // range form, with the other filled in: end=3 alone counts from 0 to 3.
        if (!start && !end) return t::count(s, sub);
        return t::count(s, sub, start.value_or(0), end.value_or(LONG_MAX));
      },
      py::arg("s"), py::arg("sub"), py::arg("start") = py::none(), py::arg("end") = py::none());
  m.def("startswith",
        [](const std::string& s, const std::string& p) { return t::startswith(s, p); });
  m.def("endswith", [](const std::string& s, const std::string& p) { return t::endswith(s, p); });
  m.def(
      "replace",
      [](const std::string& s, const std::string& old, const std::string& with, long count) {
        // The keyword is "new" on the Python side to match str.replace; C++ reserves that word,
        // hence the parameter name here.
        return t::replace(s, old, with, count);
      },
      py::arg("s"), py::arg("old"), py::arg("new"), py::arg("count") = -1);
  m.def("repr", [](const std::string& s) { return t::repr(s); });
  m.def(
      "html_escape", [](const std::string& s, bool quote) { return t::html_escape(s, quote); },
      py::arg("s"), py::arg("quote") = true);
  m.def("universal_newlines", [](const std::string& s) { return t::universal_newlines(s); });
  // (value, None) or (None, error type name)
  m.def("int_of_text", [](const std::string& s) -> std::pair<py::object, py::object> {
    // Failures come back as data instead of being raised, so the host can compare them like any
    // other result. The two exception types are unrelated siblings, so the order of the handlers
    // does not matter.
    try {
      return {py::int_(t::int_of_text(s)), py::none()};
    } catch (const std::invalid_argument& e) {
      return {py::none(), py::str(std::string("ValueError: ") + e.what())};
    } catch (const std::out_of_range&) {
      // Kept apart from ValueError because Python's int has no upper limit and so no matching
      // error for a value that is too large.
      return {py::none(), py::str("out of range")};
    }
  });
}
