#pragma once
// Selector targets and inline style: the handles a CSS selector names, and the property
// map of a style attribute.
#include <string_view>
#include <vector>

#include "core/value.h"

namespace tresk {

// Appends the selector tokens of `selector` to `out`, left to right without overlap:
// pseudo (with an optional argument up to the first ")"), id or class, attribute in
// brackets, combinator, "*", or a bare run of word characters and hyphens.
void selector_tokens(std::string_view selector, std::vector<std::string_view>& out);

// The attribute name of an attribute token ("[", optional whitespace, then [\w-]+);
// empty when the bracket holds no name.
std::string_view attribute_token_name(std::string_view token);

// The list of selector targets {kind, name, combinator} of a selector.
core::Value parse_selector(std::string_view selector);

// The property map of a style attribute's value.
core::Value parse_inline_style(std::string_view style_text);

}  // namespace tresk
