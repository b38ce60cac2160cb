#include "murvik/chat/history.h"

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"

namespace murvik {

namespace {

core::Value newest(const core::List& items) {
  size_t from = items.size() > ChatHistory::LIMIT ? items.size() - ChatHistory::LIMIT : 0;
  return core::Value::new_list(core::List(items.begin() + static_cast<long>(from), items.end()));
}

}  // namespace

void ChatHistory::enable(std::string path) {
  remember_chat_ = true;
  path_ = std::move(path);
  int err = 0;
  std::optional<std::string> bytes = core::fs::read_file_bytes(*path_, &err);
  if (!bytes || !core::text::is_valid_utf8(*bytes)) return;
  std::optional<core::Value> saved = core::json_loads(*bytes);
  if (saved && saved->is_list()) display_log_ = newest(saved->as_list());
}

void ChatHistory::record(std::string_view user_text, std::string_view answer_html,
                         const EnsureDir& ensure_dir) {
  if (!remember_chat_) return;
  core::List& log = display_log_.as_list();
  log.push_back(core::Value::new_dict({{"role", "user"}, {"content", user_text}}));
  log.push_back(core::Value::new_dict({{"role", "assistant"}, {"content", answer_html}}));
  if (log.size() > LIMIT) log.erase(log.begin(), log.end() - static_cast<long>(LIMIT));
  if (!path_) return;
  // The write below fails on its own when the directory is still missing.
  if (ensure_dir) ensure_dir(core::paths::parent(core::paths::parent(*path_)));
  core::fs::write_file_atomic(*path_, core::json_dumps(display_log_));
}

}  // namespace murvik
