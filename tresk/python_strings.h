#pragma once
// Web content (markup, style, script) inside Python string literals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"

namespace tresk {

// A literal is examined only when longer than this many bytes, prefix and quotes included.
inline constexpr size_t MIN_EMBED = 32;

// One stretch of web text: kind "html", "css" or "js", the text, and the 0-based file
// line on which the text begins.
struct Region {
  std::string_view kind;
  std::string text;
  int64_t base_line = 0;
};

// A string literal's source text with its prefix letters and its opening and closing
// quotes turned into blanks, everything else in place (same length in code points and
// bytes). A text that does not open like a literal comes back unchanged.
std::string string_content(std::string_view text);
// The same, in place.
void blank_string_delimiters(std::string& text);

// "html", "js" or "css" by the three shape tests; nullopt when the text is none of them.
std::optional<std::string_view> classify_region(std::string_view text);

// The regions of a Python file's string literals, in source order. With a `budget` that
// runs out during the parse: none (the budget says why).
std::vector<Region> embedded_regions(std::string source_text, core::ParseBudget* budget = nullptr);

}  // namespace tresk
