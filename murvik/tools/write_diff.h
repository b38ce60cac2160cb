#pragma once
// What the user and the model are shown of a write: the unified diff of a kept write as
// a chat bubble, and the numbered block of a write the parse gate reverted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace murvik::tools {

// The text after the last slash, backslashes counting as slashes: how receipts name files
// and symbols.
std::string base_name(std::string_view path);

// The text lines of `text` without their line feeds ("" has none).
std::vector<std::string_view> write_lines(std::string_view text);

// The fenced "diff" bubble for a write of `path` from `before` to `after` (lines split at
// every line boundary, CR LF included), cut at 6000 characters; no value when the two
// texts have the same lines.
std::optional<std::string> write_diff_bubble(std::string_view path, std::string_view before,
                                             std::string_view after);

// The retry receipt of a write the parse gate reverted, given the revert count so far
// (this revert included); and the ledger entry that records the revert.
core::Value retry_receipt(const core::Value& verdict, std::string_view target,
                          const core::Value& tool_input, int64_t revert_count);
core::Value auto_revert_entry(std::string_view target, const core::Value& tool_input,
                              const core::Value& verdict);

inline constexpr int64_t REVERT_THRASH_CAP = 3;

}  // namespace murvik::tools
