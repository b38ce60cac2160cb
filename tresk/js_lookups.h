#pragma once
// The DOM lookups with a literal argument in one stretch of script.
#include <cstdint>
#include <string_view>

#include "core/value.h"
#include "tresk/scan_budget.h"

namespace tresk {

// Lookups {api, op, selector, targets, line} in text order; `base_line` is the 0-based
// file row on which the text begins. With a `budget` whose record allowance runs out: the
// lookups so far (the budget says why).
core::Value scan_js(std::string_view js_text, int64_t base_line, ScanBudget* budget = nullptr);

}  // namespace tresk
