/*
 * Keeps the display log as one list value and mirrors it to disk: enable() seeds it from the file,
 * append() grows and trims it in memory, and save() rewrites the whole file from the value it is
 * handed. Because save() is static and reads no member, a caller can hand it a log and path taken
 * earlier under a lock.
 */
#include "murvik/chat/history.h"

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"

namespace murvik {

namespace {

core::Value newest(const core::List& items) {
  // With 100 items `from` is 40; with LIMIT or fewer it stays 0, which keeps the unsigned
  // subtraction from wrapping.
  size_t from = items.size() > ChatHistory::LIMIT ? items.size() - ChatHistory::LIMIT : 0;
  return core::Value::new_list(core::List(items.begin() + static_cast<long>(from), items.end()));
}

}  // namespace

void ChatHistory::enable(std::string path) {
  remember_chat_ = true;
  // Set before the read, so a missing or unusable file still leaves saving on for later exchanges.
  path_ = std::move(path);
  int err = 0;
  std::optional<std::string> bytes = core::fs::read_file_bytes(*path_, &err);
  if (!bytes || !core::text::is_valid_utf8(*bytes)) return;
  std::optional<core::Value> saved = core::json_loads(*bytes);
  if (saved && saved->is_list()) display_log_ = newest(saved->as_list());
}

void ChatHistory::record(std::string_view user_text, std::string_view answer_html,
                         const EnsureDir& ensure_dir) {
  if (append(user_text, answer_html)) save(*path_, display_log_, ensure_dir);
}

bool ChatHistory::append(std::string_view user_text, std::string_view answer_html) {
  if (!remember_chat_) return false;
  core::List& log = display_log_.as_list();
  log.push_back(core::Value::new_dict({{"role", "user"}, {"content", user_text}}));
  log.push_back(core::Value::new_dict({{"role", "assistant"}, {"content", answer_html}}));
  // A full log of 60 grows to 62 here and loses its two oldest entries, one whole exchange.
  if (log.size() > LIMIT) log.erase(log.begin(), log.end() - static_cast<long>(LIMIT));
  return path_.has_value();
}

void ChatHistory::save(const std::string& path, const core::Value& log, const EnsureDir& ensure_dir) {
  // The write below fails on its own when the directory is still missing.
  if (ensure_dir) ensure_dir(core::paths::parent(core::paths::parent(path)));
  core::fs::write_file_atomic(path, core::json_dumps(log));
}

}  // namespace murvik
