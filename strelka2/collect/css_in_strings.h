#pragma once
// Style sheets carried in Python string literals: the blocks found in one file's tree,
// and the rules of one block read with the CSS grammar, on the Python file's lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"

namespace strelka2 {

// A literal is examined only when longer than this many bytes, prefix and quotes included.
inline constexpr size_t CSS_STRING_MIN_BYTES = 150;
inline constexpr size_t CSS_SELECTOR_MAX_CHARS = 120;
inline constexpr size_t CSS_VALUE_MAX_CHARS = 100;

struct CssBlock {
  std::string css_text;
  int64_t base_line = 0;  // 0-based file line of the text's first character
};

struct CssDeclaration {
  std::string property;
  std::string value;
  int64_t line = 0;
};

struct CssRule {
  std::string selector;
  int64_t line = 0;
  int64_t end_line = 0;
  std::vector<CssDeclaration> declarations;
};

// `source_text` is accepted for the caller's convenience and not read.
std::vector<CssBlock> find_embedded_css(const core::Node& root, std::string_view source_text = {});
std::vector<CssRule> _extract_css_rules(std::string_view css_text, int64_t base_line);

// Whether the text holds the shape of one rule with one declaration: a word character
// or hyphen, an opening brace with no "{", "}" or ";" between them, then a colon and a
// later semicolon before the next brace. One pass over the text.
bool css_rule_shape(std::string_view text);

// (css_text, base_line) as a tuple
core::Value to_value(const CssBlock& b);
// {selector, line, end_line, declarations: [{property, value, line}]}
core::Value to_value(const CssRule& r);

}  // namespace strelka2
