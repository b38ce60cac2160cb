#pragma once
// A tool input read as the host reads the model's arguments: `input[key]` (KeyError for a
// missing key), `input.get(key, default)`, `key in input`, with the host's errors for an
// input that is not a map. And the host's conversions the tools apply to argument values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik::tools {

using core::Value;

// The host's type name of a value ("NoneType", "int", "str", "list", "dict", ...).
std::string_view type_name(const Value& v);

class ToolInput {
 public:
  explicit ToolInput(Value& input) : v_(input) {}
  Value& value() { return v_; }
  bool contains(std::string_view key) const;
  const Value& at(std::string_view key) const;  // input[key]
  Value get(std::string_view key, Value fallback = Value()) const;

 private:
  Value& v_;
};

// _as_int: a whole number of an integer or of a digits text (leading minus signs allowed
// by the test, the parse decides); nullopt for anything else, booleans included. Throws
// HostError ValueError when the text passes the test but does not parse; a number past
// int64 comes back as the nearest int64 end.
std::optional<int64_t> as_int(const Value& v);

// int(v): booleans, integers, floats (truncated), texts as int() reads them, a number past
// int64 as the nearest int64 end. HostError ValueError / TypeError as the host raises them.
int64_t int_of(const Value& v);
// operator.index(v): integers and booleans only, else HostError TypeError.
int64_t index_of(const Value& v);

// The argument as a text, else HostError TypeError naming `what`.
const std::string& text_arg(const Value& v, std::string_view what);
// None or a text.
std::optional<std::string> optional_text_arg(const Value& v, std::string_view what);

// str(v) for texts and numbers as the host writes them ("None", "True", "12.0"); the JSON
// text for lists and maps.
std::string text_form(const Value& v);

}  // namespace murvik::tools
