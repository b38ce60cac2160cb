/*
 * Records a file's text ahead of a write and later puts such texts back, newest first. The Value
 * overload of rollback_steps wraps the caller's list in a ListStack, runs the SnapshotStack
 * overload on it and turns the outcome into a dictionary. Both refusals come before the first pop,
 * so a refused call changes neither stack nor disk.
 */
#include "editor/snapshots.h"

#include <chrono>

#include "core/fs.h"
#include "core/text.h"
#include "editor/file_text.h"
#include "editor/target.h"

namespace editor {

namespace {

using core::Value;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> text_field(const Value& snapshot, std::string_view key) {
  const Value* v = snapshot.get(key);
  if (!v || !v->is_str()) return std::nullopt;
  return v->as_str();
}

// Works directly on the caller's list, so each pop shortens it; the newest popped snapshot is kept
// so that its artifact can still be handed back.
class ListStack : public SnapshotStack {
 public:
  explicit ListStack(core::List& list) : list_(list) {}
  size_t size() const override { return list_.size(); }
  SnapshotFiles pop() override {
    // The element must be moved out before pop_back destroys it. The list must not be empty, which
    // the size check in rollback_steps ensures.
    last_ = std::move(list_.back());
    list_.pop_back();
    return {text_field(last_, "path"), text_field(last_, "text_before")};
  }
  const Value& last() const { return last_; }

 private:
  core::List& list_;
  Value last_;
};

}  // namespace

Value take_snapshot(const Value& raw_data, const std::optional<std::string>& abs_path,
                    const std::optional<std::string>& root) {
  // Stays null when the file is absent, and a rollback answers a null text by deleting the path.
  Value text_before;
  // Outside the root nothing is read: the write that follows refuses such a path.
  if (abs_path && exists(*abs_path) && !(root && !within_root(*root, *abs_path)))
    text_before = Value(root ? core::text::universal_newlines(read_utf8_bytes_below(*root, *abs_path))
                             : read_text(*abs_path));
  return Value::new_dict({{"ts", Value(now_seconds())},
                          {"path", abs_path ? Value(*abs_path) : Value()},
                          {"text_before", text_before},
                          {"raw", raw_data}});
}

RollbackOutcome rollback_steps(SnapshotStack& stack, int64_t steps,
                               const std::optional<std::string>& root) {
  RollbackOutcome out;
  if (steps < 1) {
    out.error = "steps must be >= 1";
    return out;
  }
  // The test for steps < 1 has to come first: a negative count cast to unsigned would become huge.
  if (static_cast<uint64_t>(steps) > stack.size()) {
    out.error = "only " + std::to_string(stack.size()) + " step(s) on the snapshot stack";
    return out;
  }
  // Newest first matters when one file was written twice: with snapshots A then B, two steps write
  // B and then A, leaving A.
  for (int64_t i = 0; i < steps; ++i) {
    SnapshotFiles snap = stack.pop();
    // A snapshot without a path still uses up a step.
    if (!snap.path) continue;
    if (!snap.text_before) {
      const int err = root ? core::fs::remove_file_below(*root, last_component_place(*snap.path))
                           : core::fs::remove_file(*snap.path);
      if (err) {
        out.error =
            "could not delete " + *snap.path + ": " + core::fs::os_error_text(err, *snap.path);
        // The failing snapshot is already popped, so a further call starts with the next older
        // one.
        out.stopped_midway = true;
        return out;
      }
      out.restored.push_back(*snap.path + " (deleted)");
    } else {
      if (root)
        write_text_below(*root, *snap.path, *snap.text_before);
      else
        write_text(*snap.path, *snap.text_before);
      out.restored.push_back(*snap.path);
    }
  }
  return out;
}

Value rollback_steps(Value& snapshots, int64_t steps, const std::optional<std::string>& root) {
  ListStack stack(snapshots.as_list());
  RollbackOutcome outcome = rollback_steps(stack, steps, root);
  Value restored = Value::new_list();
  for (std::string& r : outcome.restored) restored.as_list().emplace_back(std::move(r));
  if (outcome.error) {
    Value err = Value::new_dict({{"error", Value(*outcome.error)}});
    if (outcome.stopped_midway) err.as_dict().set("restored", restored);
    return err;
  }
  // Success means at least one pop, so last() is the oldest snapshot undone.
  const Value* raw = stack.last().get("raw");
  return Value::new_dict({{"restored", restored}, {"raw", raw ? *raw : Value()}});
}

}  // namespace editor
