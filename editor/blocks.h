#pragma once
// The three writing operations: a block of whole lines put at given lines of a file (by
// line numbers or by an anchor snippet that occurs once), a new file, and a deletion.
// Each applies the root test first. Refusals are maps with `error`; read and write
// failures throw (errors.h). The write stays whatever the parse check says: reverting is
// the caller's decision.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/value.h"
#include "editor/host.h"

namespace editor {

enum class BlockMode { replace, insert_before, insert_after };
std::optional<BlockMode> block_mode(std::string_view mode);  // no value: an unknown mode

// The line model of a block edit on a text, with no file involved: the new text, the
// removed lines without their LF, and the start line as finally addressed.
struct PlacedBlock {
  std::string text;
  std::vector<std::string> replaced;
  int64_t at = 0;
};
// The refusal sentence, or the placed block.
std::variant<std::string, PlacedBlock> place_block(std::string_view text,
                                                   std::optional<int64_t> start_line,
                                                   std::optional<int64_t> end_line,
                                                   std::string_view content, BlockMode mode,
                                                   std::optional<std::string_view> anchor);

// {replaced, at, syntax} or {error}. `mode` is "replace", "insert_before" or
// "insert_after"; a non-empty `anchor` overrides the line numbers.
core::Value apply_block(const Host& host, const std::string& root, const std::string& abs_path,
                        std::optional<int64_t> start_line, std::optional<int64_t> end_line,
                        const std::string& content, const std::string& mode = "replace",
                        const std::optional<std::string>& anchor = std::nullopt);

// {created, syntax} or {error}; missing parent directories are made.
core::Value create_file(const Host& host, const std::string& root, const std::string& abs_path,
                        const std::string& content);

// {deleted, was} or {error}. A directory goes with everything below it; no link is
// followed. The project root, `.git` and `.tolvar` (and anything inside them) are refused.
core::Value delete_file(const std::string& root, const std::string& abs_path);

}  // namespace editor
