#include "murvik/chat/narration.h"

#include <string>

#include "core/text.h"
#include "murvik/chat/markdown.h"

namespace murvik {

void Narration::start_question() {
  published_.store(std::make_shared<const core::List>());
  seq_ = 0;
}

void Narration::record(std::string_view text, const CodeIndex* index) {
  std::string_view trimmed = core::text::strip(text);
  if (trimmed.empty()) return;
  std::string html = md_to_html(trimmed);
  if (index) html = index->linkify(html);
  ++seq_;
  auto next = std::make_shared<core::List>(*published_.load());
  next->push_back(core::Value::new_dict({{"seq", seq_}, {"html", std::move(html)}}));
  published_.store(std::move(next));
}

core::Value Narration::live_narration() const {
  return core::Value::new_list(*published_.load());
}

}  // namespace murvik
