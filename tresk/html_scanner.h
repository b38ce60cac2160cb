#pragma once
// The elements of one stretch of markup, and the bodies of its style and script elements.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"
#include "tresk/scan_budget.h"

namespace tresk {

// The raw text of a style or script element: the text and the 0-based file row on which
// it begins.
struct TextRegion {
  std::string text;
  int64_t base_line = 0;
};

struct HtmlScan {
  core::Value elements = core::Value::new_list();
  std::vector<TextRegion> css_regions;
  std::vector<TextRegion> js_regions;
};

// Elements {n, tag, id, classes, attrs, inline_style, parent, start_line, end_line} in
// document order. `counter` is the file's next element ordinal, advanced per element. With
// a `budget` that runs out during the parse: nothing; during the walk (its record
// allowance): what was found so far (the budget says why either way).
HtmlScan scan_html(std::string html_text, int64_t base_line, int64_t& counter,
                   ScanBudget* budget = nullptr);

// The tag name and attribute map of a start tag or self-closing tag node.
std::pair<std::string, core::Value> tag_and_attrs(const core::Node& open_node);

// The same for the first start tag or self-closing tag found in a markup text (the host
// has no syntax nodes of its own to pass).
std::pair<std::string, core::Value> tag_and_attrs_of_markup(std::string markup);

}  // namespace tresk
