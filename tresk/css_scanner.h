#pragma once
// The style rules of one stretch of CSS.
#include <cstdint>
#include <string>

#include "core/value.h"
#include "tresk/scan_budget.h"

namespace tresk {

// Rules {selector, targets, declarations, specificity, at_context, start_line, end_line}
// in source order; `base_line` is the 0-based file row on which the text begins. With a
// `budget` that runs out during the parse: no rules; during the walk (its record
// allowance): the rules so far (the budget says why either way).
core::Value scan_css(std::string css_text, int64_t base_line, ScanBudget* budget = nullptr);

}  // namespace tresk
