/*
 * Builds one unified diff from the texts held since first touch and the files as they are on disk
 * now. Sorting works on pointers, so the caller's list keeps its order.
 */
#include "editor/session_diff.h"

#include <algorithm>

#include "core/difflib.h"
#include "core/text.h"
#include "editor/errors.h"
#include "editor/file_text.h"

namespace editor {

namespace {

// Lines without their LF; the first-touch text gets the universal-newline reading the
// current text had, so line ends alone never make a difference.
std::vector<std::string_view> lines_of(std::string_view text) {
  // These views point into `text`, so the caller's string must live until the diff has been built.
  std::vector<std::string_view> lines = split_lines(text);
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
  return lines;
}

}  // namespace

std::string session_diff(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& touched) {
  std::vector<const std::pair<std::string, std::optional<std::string>>*> order;
  for (const auto& entry : touched) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string out;
  for (const auto* entry : order) {
    std::string now;
    try {
      now = read_text(entry->first);
    } catch (const OsError&) {
      // A file deleted since first touch thus shows all its old lines as removed.
      now.clear();
    }
    const std::string then = core::text::universal_newlines(entry->second.value_or(""));
    if (then == now) continue;
    const std::string name = display_name(entry->first);
    std::vector<std::string> body = core::difflib::unified_diff(
        lines_of(then), lines_of(now), "a/" + name, "b/" + name, "", "", 3, "");
    // Texts that differ only in a final newline, "a" and "a\n", yield the same lines and an empty
    // diff; skipping it avoids a stray blank gap.
    if (body.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += core::text::join("\n", body);
  }
  return out;
}

}  // namespace editor
