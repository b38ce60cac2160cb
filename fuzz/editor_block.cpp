// The line model of a block edit: a file's text, the model's content and anchor, a mode
// and line numbers, as the editor places them. The first byte picks the mode and which
// of start line, end line and anchor are given; the next two are the line numbers
// (signed); the rest is the text, the content and the anchor, split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/text.h"
#include "editor/blocks.h"

namespace {

// The text as the editor's reader would hand it over: UTF-8, LF line ends.
std::string as_read(std::string_view bytes) {
  std::string text =
      core::text::is_valid_utf8(bytes) ? std::string(bytes) : core::text::decode_replace(bytes);
  return core::text::universal_newlines(text);
}

std::string_view next_part(std::string_view& rest) {
  size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return -1;
  const editor::BlockMode mode = static_cast<editor::BlockMode>(data[0] % 3);
  const unsigned flags = data[0] / 3;
  std::optional<int64_t> start, end;
  if (flags & 1) start = static_cast<int8_t>(data[1]);
  if (flags & 2) end = static_cast<int8_t>(data[2]);
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string text = as_read(next_part(rest));
  const std::string content = as_read(next_part(rest));
  const std::string anchor = as_read(next_part(rest));
  auto placed = editor::place_block(text, start, end, content, mode,
                                    flags & 4 ? std::optional<std::string_view>(anchor)
                                              : std::nullopt);
  if (const auto* edit = std::get_if<editor::PlacedBlock>(&placed)) {
    // A placed block keeps the text whole UTF-8, starts on a real line, and never loses
    // more lines than the text had.
    if (!core::text::is_valid_utf8(edit->text) || edit->at < 1) std::abort();
    if (edit->replaced.size() > text.size() + 1) std::abort();
    if (mode != editor::BlockMode::replace && !edit->replaced.empty()) std::abort();
    if (!content.empty() && edit->text.find(content) == std::string::npos) std::abort();
  }
  return 0;
}
