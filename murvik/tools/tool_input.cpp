/*
 * Reads tool arguments by Python's rules on native values, so that a bad argument gives the error
 * type and wording Python would give. ToolInput answers `in`, subscription and get for a value
 * that need not be a map, and the free functions below convert single argument values. Failures
 * leave as HostError with the Python exception's type name, and type_name supplies the name of the
 * offending type in many of the messages. The functions do not change the values they read.
 */
#include "murvik/tools/tool_input.h"

#include <cmath>
#include <stdexcept>

#include "core/json.h"
#include "core/text.h"
#include "murvik/tools/host.h"

namespace murvik::tools {

std::string_view type_name(const Value& v) {
  switch (v.kind()) {
    case core::Kind::None:
      return "NoneType";
    case core::Kind::Bool:
      return "bool";
    case core::Kind::Int:
      return "int";
    case core::Kind::Float:
      return "float";
    case core::Kind::Str:
      return "str";
    case core::Kind::List:
      return "list";
    case core::Kind::Tuple:
      return "tuple";
    case core::Kind::Dict:
      return "dict";
  }
  return "object";
}

bool ToolInput::contains(std::string_view key) const {
  if (v_.is_dict()) return v_.as_dict().contains(key);
  // A text is searched for a substring, as Python does, so the key "id" is found in "grid".
  if (v_.is_str()) return v_.as_str().find(key) != std::string::npos;
  if (v_.is_sequence()) {
    for (const Value& item : v_.as_list())
      if (item.is_str() && item.as_str() == key) return true;
    return false;
  }
  throw HostError("TypeError",
                  "argument of type '" + std::string(type_name(v_)) + "' is not iterable");
}

const Value& ToolInput::at(std::string_view key) const {
  if (v_.is_dict()) {
    const Value* found = v_.as_dict().find(key);
    // The message is the repr of the key, as str(KeyError) shows it; raise_host_error later turns
    // it back into the key.
    if (!found) throw HostError("KeyError", core::text::repr(key));
    return *found;
  }
  std::string t(type_name(v_));
  if (v_.is_sequence()) throw HostError("TypeError", t + " indices must be integers or slices, not str");
  if (v_.is_str()) throw HostError("TypeError", "string indices must be integers, not 'str'");
  throw HostError("TypeError", "'" + t + "' object is not subscriptable");
}

Value ToolInput::get(std::string_view key, Value fallback) const {
  if (!v_.is_dict())
    throw HostError("AttributeError",
                    "'" + std::string(type_name(v_)) + "' object has no attribute 'get'");
  // The fallback serves a missing key only: a key that is present with None gives that None.
  const Value* found = v_.as_dict().find(key);
  return found ? *found : fallback;
}

namespace {

int64_t parse_text(const std::string& s) {
  try {
    return core::text::int_of_text(s);
  } catch (const std::invalid_argument& e) {
    throw HostError("ValueError", e.what());
  } catch (const std::out_of_range&) {
    throw HostError("OverflowError", "int too large to convert: " + s);
  }
}

}  // namespace

std::optional<int64_t> as_int(const Value& v) {
  // A boolean gives nullopt here, while int_of and index_of take it as a number.
  if (v.is_bool()) return std::nullopt;
  if (v.is_int()) return v.as_int();
  if (!v.is_str()) return std::nullopt;
  std::string_view s = core::text::strip(v.as_str());
  // The signs are stripped for the digit test alone and the parse gets the text with them, so
  // "--5" passes the test and int_of_text has to judge it.
  std::string_view digits = core::text::lstrip(s, "-");
  if (!core::text::isdigit(digits)) return std::nullopt;
  try {
    return core::text::int_of_text(std::string(s));
  } catch (const std::invalid_argument& e) {
    throw HostError("ValueError", e.what());
  } catch (const std::out_of_range&) {
    // A whole number past 64 bits: every argument it can be clamps or range-checks it.
    return s.starts_with("-") ? INT64_MIN : INT64_MAX;
  }
}

int64_t int_of(const Value& v) {
  switch (v.kind()) {
    case core::Kind::Bool:
    case core::Kind::Int:
      return v.as_int();
    case core::Kind::Float: {
      double d = v.as_float();
      // NaN compares false with both bounds below, so without this test it would reach the cast.
      if (std::isnan(d)) throw HostError("ValueError", "cannot convert float NaN to integer");
      if (std::isinf(d)) throw HostError("OverflowError", "cannot convert float infinity to integer");
      // Past int64 the host's int() is still a number; every use clamps it.
      double t = std::trunc(d);
      // The constant is 2^63 as a double. -2^63 fits int64, hence the strict test here; +2^63 is
      // one past the largest int64, so the upper test takes equality too. Casting a double outside
      // the range is undefined.
      if (t < -9.2233720368547758e18) return INT64_MIN;
      if (t >= 9.2233720368547758e18) return INT64_MAX;
      return static_cast<int64_t>(t);
    }
    case core::Kind::Str:
      try {
        return core::text::int_of_text(v.as_str());
      } catch (const std::invalid_argument& e) {
        throw HostError("ValueError", e.what());
      } catch (const std::out_of_range&) {
        // The sign is looked for after stripping, so leading spaces before a minus still lead to
        // INT64_MIN.
        return core::text::strip(v.as_str()).starts_with("-") ? INT64_MIN : INT64_MAX;
      }
    default:
      throw HostError("TypeError",
                      "int() argument must be a string, a bytes-like object or a real number, "
                      "not '" + std::string(type_name(v)) + "'");
  }
}

int64_t index_of(const Value& v) {
  // Floats are refused even when whole: 2.0 is a TypeError here and 2 in int_of.
  if (v.is_int() || v.is_bool()) return v.as_int();
  throw HostError("TypeError", "'" + std::string(type_name(v)) +
                                   "' object cannot be interpreted as an integer");
}

const std::string& text_arg(const Value& v, std::string_view what) {
  if (!v.is_str())
    throw HostError("TypeError", std::string(what) + " must be str, not " +
                                     std::string(type_name(v)));
  // Returned by reference, so `v` has to outlive the use of the text.
  return v.as_str();
}

std::optional<std::string> optional_text_arg(const Value& v, std::string_view what) {
  if (v.is_none()) return std::nullopt;
  return text_arg(v, what);
}

std::string text_form(const Value& v) {
  switch (v.kind()) {
    case core::Kind::None:
      return "None";
    case core::Kind::Bool:
      return v.as_bool() ? "True" : "False";
    case core::Kind::Float: {
      double d = v.as_float();
      // NaN and the infinities are spelled as Python's str() does, before json_dumps sees them.
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      return core::json_dumps(v);
    }
    case core::Kind::Str:
      return v.as_str();
    default:
      return core::json_dumps(v, {.ensure_ascii = false});
  }
}

}  // namespace murvik::tools
