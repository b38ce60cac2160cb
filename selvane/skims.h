#pragma once
// Skims: the one-level outline of each scope's body, its statement texts and calls in
// source-line order, each call tagged with how sure the analysis is of its target.
#include <cstdint>
#include <optional>

#include "core/value.h"

namespace selvane {

inline constexpr int64_t SKIM_MAX_STEPS = 40;
inline constexpr int64_t INDENT_CAP = 16;

// Map scope id -> skim text. `candidate_edges` may be null or None (no candidates);
// `max_steps` nullopt means no cap. Throws KeyError for a record that lacks a required
// field and TypeError for a table of the wrong shape; the inputs are never modified.
core::Value build_skims(const core::Value& data, const core::Value* candidate_edges = nullptr,
                        std::optional<int64_t> max_steps = SKIM_MAX_STEPS);

}  // namespace selvane
