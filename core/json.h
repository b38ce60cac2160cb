#pragma once
// JSON text with the host's json.dumps rules, and a parser into core::Value.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace core {

struct JsonOptions {
  bool ensure_ascii = true;  // json.dumps default
  int indent = -1;           // -1: None (one line); N >= 0: indent=N
  // Separators as json.dumps picks them when none are given: (", ", ": ") without an
  // indent, ("," , ": ") with one. Set both to override, e.g. compact (",", ":").
  std::optional<std::string> item_separator;
  std::optional<std::string> key_separator;
  bool sort_keys = false;

  static JsonOptions compact(bool ensure_ascii = true);  // separators=(",", ":")
};

// json.dumps(value, ...). Floats as the host's float repr (1.0, 1e+16, 1e-05), NaN and
// +/-Infinity as NaN/Infinity/-Infinity; tuples as arrays. A text holding a lone
// surrogate (three-byte form, as an escaped file-name byte) is written as its \uXXXX
// escape, also without ensure_ascii: the host would write the raw surrogate, which no
// UTF-8 file can hold, and json.loads reads the escape back as the same text.
// A container that contains itself throws std::invalid_argument("Circular reference
// detected"), where the host raises ValueError; any depth is written without recursion.
std::string json_dumps(const Value& value, const JsonOptions& options = {});
// Appends to `out` (no intermediate copy for large documents).
void json_dump_to(std::string& out, const Value& value, const JsonOptions& options = {});
// The same text in pieces, for a document too large to hold written out: `sink` is given
// the text written so far whenever it holds `chunk` bytes or more (at an item's end), and
// takes what it wants from the front, leaving the rest, to which writing goes on; then
// once more with the rest and `done` set. Throws as json_dumps.
void json_dump_chunked(const Value& value, const JsonOptions& options, size_t chunk,
                       const std::function<void(std::string& text, bool done)>& sink);
// json_dumps(value).size() with the default options, counted without building the text:
// len(json.dumps(value)), as that text is ASCII. Throws as json_dumps on a cycle.
size_t json_dumps_length(const Value& value);
// The JSON string literal of one text, quotes included.
void json_quote_to(std::string& out, std::string_view text, bool ensure_ascii);

// json.loads: objects keep key order (a repeated key keeps its first place and takes the
// last value), integers beyond int64 become floats (the host keeps them exact),
// NaN/Infinity/-Infinity accepted, a lone \uD800-style escape kept as a three-byte
// surrogate. The text must be well-formed UTF-8. nullopt and a message in `error` on
// malformed text (a leading BOM is malformed); the message is the host's JSONDecodeError
// text, "Expecting value: line 1 column 1 (char 0)". Any depth is read without recursion.
std::optional<Value> json_loads(std::string_view text, std::string* error = nullptr);

// Pieces smaller than this are not worth a thread of their own.
inline constexpr size_t JSON_MIN_PIECE = 1 << 20;

// json_loads on up to `workers` threads: the text is cut into pieces of about `piece_size`
// bytes (0: by the text's size and the workers, at least JSON_MIN_PIECE) where an item of a
// container begins; each piece is read on its own and the pieces are joined into the value
// json_loads gives, the same in every respect. Text that does not join (not JSON, or a cut
// that was not at an item) is read again by json_loads, for its value or its message.
std::optional<Value> json_loads_parallel(std::string_view text, size_t workers,
                                         std::string* error = nullptr, size_t piece_size = 0);

}  // namespace core
