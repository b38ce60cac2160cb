#pragma once
// What one write did to the code graph, between the enriched maps before and after it:
// call edges and symbols gained and lost, and the file-level constants and CSS
// declarations whose value changed, appeared or disappeared. Ids are shown short (the
// file's name and the qualified part). Pure: reads `edges`, `symbols` (keys only) and
// `defs` of both maps, changes nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/value.h"

namespace editor {

inline constexpr int64_t STATIC_DIFF_CAP = 10;

// The text after the last backslash, then after the last slash.
std::string short_id(std::string_view id);

// Constant key (binding id, or CSS rule scope "::" property) -> the assigned text of the
// last assignment, in `defs` order.
core::Value const_values(const core::Value& enriched);

// The delta map (keys present only when their difference is non-empty, each list sorted
// and cut to `cap`), or {"note": ...} when nothing changed.
core::Value static_diff(const core::Value& before, const core::Value& after,
                        int64_t cap = STATIC_DIFF_CAP);

}  // namespace editor
