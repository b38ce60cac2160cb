/*
 * Renders a narration text to HTML and, as a separate step, numbers it into the live list, so the
 * slow part can run before the caller takes its lock.
 */
#include "murvik/chat/narration.h"

#include <shared_mutex>
#include <utility>

#include "core/text.h"
#include "murvik/chat/markdown.h"

namespace murvik {

std::optional<std::string> render_narration(std::string_view text, const CodeIndex* index) {
  std::string_view trimmed = core::text::strip(text);
  if (trimmed.empty()) return std::nullopt;
  std::string html = md_to_html(trimmed);
  if (!index) return html;
  // Taken after the Markdown rendering, so the lock covers linkify alone.
  std::shared_lock lock(index->stamp_lock());
  return index->linkify(html);
}

void append_narration(core::Value& live_narration, int64_t& narration_seq, std::string html) {
  ++narration_seq;
  live_narration.as_list().push_back(
      core::Value::new_dict({{"seq", narration_seq}, {"html", std::move(html)}}));
}

}  // namespace murvik
