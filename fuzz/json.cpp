// The JSON reader, and for every value it accepts, the writer: writing the value and
// reading the text back must give the same value, in each of the writer's forms. The
// reading in pieces must give what the one reading gives, value or message.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether ensure_ascii text holds a high surrogate's escape right before a low one's:
// reading joins the two into one character, as the host does, so the value changes.
bool has_escaped_pair(std::string_view text) {
  auto surrogate = [&](size_t i, char lo, char hi) {
    if (i + 6 > text.size() || text[i] != '\\' || (text[i + 1] | 0x20) != 'u' ||
        (text[i + 2] | 0x20) != 'd' || !is_hex(text[i + 4]) || !is_hex(text[i + 5]))
      return false;
    const char c = static_cast<char>(text[i + 3] | 0x20);
    return c >= lo && c <= hi;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (surrogate(i, '8', 'b') && surrogate(i + 6, 'c', 'f')) return true;
    ++i;  // the escaped character is not the start of another escape
  }
  return false;
}

void check_round_trip(const core::Value& value, const core::JsonOptions& options) {
  const std::string text = core::json_dumps(value, options);
  std::string error;
  std::optional<core::Value> again = core::json_loads(text, &error);
  if (!again) {
    std::fprintf(stderr, "written text does not read back: %s\n%s\n", error.c_str(), text.c_str());
    std::abort();
  }
  // NaN is unequal to itself, so the texts are compared as well as the values.
  const std::string twice = core::json_dumps(*again, options);
  if (has_escaped_pair(text)) return;
  if (twice != text || (text.find("NaN") == std::string::npos && !(*again == value))) {
    std::fprintf(stderr, "round trip changed the value:\n%s\n%s\n", text.c_str(), twice.c_str());
    std::abort();
  }
}

void check_pieces(std::string_view text, const std::optional<core::Value>& value,
                  const std::string& error) {
  for (size_t piece : {1, 7}) {
    std::string again_error;
    std::optional<core::Value> again = core::json_loads_parallel(text, 2, &again_error, piece);
    bool same =
        again.has_value() == value.has_value() &&
        (value ? core::json_dumps(*again) == core::json_dumps(*value) : again_error == error);
    if (!same) {
      std::fprintf(stderr, "reading in pieces of %zu differs\n", piece);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<core::Value> value = core::json_loads(text, &error);
  check_pieces(text, value, error);
  if (!value) return 0;
  check_round_trip(*value, {});
  check_round_trip(*value, core::JsonOptions::compact(false));
  core::JsonOptions indented;
  indented.indent = 2;
  indented.sort_keys = true;
  check_round_trip(*value, indented);
  return 0;
}
