/*
 * Keeps the record of edit steps as one JSON file, read and rewritten whole. Readers call
 * load_steps without a lock and get an empty list when no usable file is there. The two writers
 * share one order: lock_ledger_dir, load_steps, change the list in memory, save_steps, with the
 * lock held in a local until they return. The Loaded state carried from load to save decides
 * whether the old file is moved aside first. Failures while writing leave as OsError.
 */
#include "editor/ledger.h"

#include <cerrno>
#include <chrono>

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "editor/errors.h"

namespace editor {

namespace {

using core::Value;

constexpr std::string_view TOLVAR_DIR = ".tolvar";

// missing also covers a refused state directory; unusable means a file that could not be read or
// has no `steps` list, and only that state makes save_steps move it aside.
enum class Loaded { missing, usable, unusable };

Value load_steps(std::string_view root, Loaded* state) {
  const std::string path = ledger_path(root);
  *state = Loaded::missing;
  // A state directory that is a link is never read: no ledger there.
  if (core::fs::state_dir_refusal(root, TOLVAR_DIR)) return Value::new_list();
  int err = 0;
  std::optional<std::string> bytes = core::fs::read_file_below(root, path, &err);
  // Only ENOENT counts as no ledger. Another failure, such as EACCES, leaves the state unusable,
  // so a later save does not overwrite the file.
  if (!bytes && err == ENOENT) return Value::new_list();
  *state = Loaded::unusable;
  if (!bytes || !core::text::is_valid_utf8(*bytes)) return Value::new_list();
  std::optional<Value> doc = core::json_loads(*bytes);
  if (!doc || !doc->is_dict()) return Value::new_list();
  const Value* steps = doc->get("steps");
  if (!steps || !steps->is_list()) return Value::new_list();
  *state = Loaded::usable;
  return *steps;
}

// Moves an unreadable ledger out of the way under the first free numbered name.
void keep_aside(std::string_view root, const std::string& path) {
  for (int i = 1;; ++i) {
    std::string aside = path + ".unreadable";
    if (i > 1) aside.append(".").append(std::to_string(i));
    // The names tried are ".unreadable", ".unreadable.2", ".unreadable.3" and so on. The link test
    // skips a name held by a link even if path_kind reports it missing.
    if (core::fs::path_kind(aside) != core::fs::PathKind::missing || core::fs::is_symlink(aside))
      continue;
    if (int err = core::fs::replace_file_below(root, path, aside)) throw OsError(err, path);
    return;
  }
}

// The ledger's directory, made when missing and locked for one read-modify-write, so two
// processes appending at once each see the other's step. A directory that is a link is
// refused before anything is made or written.
std::string lock_ledger_dir(const Host& host, std::string_view root, core::fs::DirLock& lock) {
  const std::string dir = core::paths::posix_join(root, TOLVAR_DIR);
  if (core::fs::holds_nul(root)) throw OsError(core::fs::HOLDS_NUL, std::string(root));
  if (core::fs::state_dir_refusal(root, TOLVAR_DIR))
    throw OsError(core::fs::is_symlink(dir) ? core::fs::IS_A_LINK : ENOTDIR, dir);
  if (!host.ensure_tolvar_dir) throw OsError(ENOSYS, std::string(root));
  host.ensure_tolvar_dir(std::string(root));
  // The lock object is the caller's, so it outlives this function and covers the load and save
  // that follow.
  if (int err = lock.lock(root, dir)) throw OsError(err == core::fs::LINK_ON_THE_WAY ? core::fs::IS_A_LINK : err, dir);
  return dir;
}

void save_steps(std::string_view root, const std::string& dir, Loaded state, const Value& steps) {
  const std::string path = core::paths::posix_join(dir, LEDGER_NAME);
  if (state == Loaded::unusable && core::fs::path_kind(path) != core::fs::PathKind::missing)
    keep_aside(root, path);
  core::JsonOptions options;
  options.indent = 1;
  const std::string text = core::json_dumps(Value::new_dict({{"steps", steps}}), options);
  if (int err = core::fs::write_file_below(root, path, text)) throw OsError(err, path);
}

bool truthy_key(const Value& step, std::string_view key) {
  const Value* v = step.get(key);
  return v && v->truthy();
}

}  // namespace

std::string ledger_path(std::string_view root) {
  return core::paths::posix_join(core::paths::posix_join(root, TOLVAR_DIR), LEDGER_NAME);
}

Value ledger_load(std::string_view root) {
  Loaded state;
  return load_steps(root, &state);
}

int64_t ledger_append(const Host& host, std::string_view root, const Value& entry) {
  core::fs::DirLock lock;
  const std::string dir = lock_ledger_dir(host, root, lock);
  Loaded state;
  Value steps = load_steps(root, &state);
  // Numbering follows the list length: four loaded steps give 5, and a ledger that was moved aside
  // starts again at 1.
  const int64_t n = static_cast<int64_t>(steps.size()) + 1;
  Value step = Value::new_dict();
  if (entry.is_dict())
    for (const auto& [key, value] : entry.as_dict()) step.as_dict().set(key, value);
  // Set after the copy, so an `n` or `ts` in the entry is replaced.
  step.as_dict().set("n", Value(n));
  step.as_dict().set(
      "ts", Value(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                      .count()));
  steps.as_list().push_back(step);
  save_steps(root, dir, state, steps);
  return n;
}

void ledger_mark_rolled_back(const Host& host, std::string_view root, int64_t count) {
  core::fs::DirLock lock;
  const std::string dir = lock_ledger_dir(host, root, lock);
  Loaded state;
  Value steps = load_steps(root, &state);
  int64_t left = count;
  core::List& list = steps.as_list();
  // Walks from the newest step; testing before the decrement lets the unsigned index reach 0
  // without wrapping. With steps a, b (auto_reverted), c and count 2, c and a are marked. A count
  // of 0 or less marks none.
  for (size_t i = list.size(); i-- > 0 && left > 0;) {
    Value& step = list[i];
    if (!step.is_dict() || truthy_key(step, "rolled_back") || truthy_key(step, "auto_reverted"))
      continue;
    step.as_dict().set("rolled_back", Value(true));
    --left;
  }
  save_steps(root, dir, state, steps);
}

}  // namespace editor
