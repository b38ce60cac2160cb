#pragma once
// The chat history a host may keep: what the user saw of a conversation (their text and
// the rendered answers), saved as one JSON list so the page can show it again after a
// restart. A display log only; it is never fed back to the model. Loading never fails and
// saving ignores file-system errors, so the log in memory is always the truth.
//
// The session holds one ChatHistory for its life: `enable_chat_history(path)` is
// enable(path), `record_exchange(user_text, answer_html)` is append() under the session's
// field lock and then save() outside it, with ensure_dir calling the outside
// memory.ensure_tolvar_dir (which takes the interpreter lock itself), and `remember_chat`,
// `chat_history_path`, `display_log` read the accessors. `ask` never touches it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik {

class ChatHistory {
 public:
  static constexpr size_t LIMIT = 60;  // entries, newest last (30 exchanges)

  // Makes the directory a history file's state directory sits in; called with the
  // directory two levels above the file before each save. It ignores the file-system
  // errors itself; anything it throws (an interrupt of the host) passes through, with the
  // new entries already in the log and the file not written.
  using EnsureDir = std::function<void(const std::string&)>;

  // Turns saving on and loads the file when it holds a JSON list (its last LIMIT
  // elements, whatever their shape); anything else leaves the log as it is.
  void enable(std::string path);
  // Appends a user and an assistant entry, trims, and rewrites the file when there is one.
  // Does nothing while saving is off.
  void record(std::string_view user_text, std::string_view answer_html, const EnsureDir& ensure_dir);
  // record() in two steps, so a caller can append under its own lock and save after
  // releasing it: append() says whether there is a file to write.
  bool append(std::string_view user_text, std::string_view answer_html);
  static void save(const std::string& path, const core::Value& log, const EnsureDir& ensure_dir);

  bool remember_chat() const { return remember_chat_; }
  const std::optional<std::string>& path() const { return path_; }
  const core::Value& display_log() const { return display_log_; }

 private:
  bool remember_chat_ = false;
  std::optional<std::string> path_;
  core::Value display_log_ = core::Value::new_list();
};

}  // namespace murvik
