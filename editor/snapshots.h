#pragma once
// Rolling back is snapshot reload, not inverse patching: right before a write the caller
// records the file's text and the artifact the live index was built from; rolling back
// x steps writes the newest x texts back (or deletes files that a write created) and
// hands back the artifact of the oldest of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace editor {

// {ts, path, text_before, raw}; `raw` is held as the same object. text_before is the
// file's text, or no value when no path is given or nothing is there. A read failure
// throws (errors.h). Given the project `root`, the file is read from the root's descriptor
// without following a link (file_text.h).
core::Value take_snapshot(const core::Value& raw_data, const std::optional<std::string>& abs_path,
                          const std::optional<std::string>& root = std::nullopt);

// The two fields of a snapshot that a rollback acts on.
struct SnapshotFiles {
  std::optional<std::string> path, text_before;
};

// A snapshot stack as its owner holds it, newest last.
class SnapshotStack {
 public:
  virtual ~SnapshotStack() = default;
  virtual size_t size() const = 0;
  // Removes the newest snapshot and returns its files; the owner keeps its artifact.
  virtual SnapshotFiles pop() = 0;
};

struct RollbackOutcome {
  std::optional<std::string> error;   // a refusal, or the deletion that failed
  std::vector<std::string> restored;  // newest first; on a failure, what was restored before it
  bool stopped_midway = false;        // a deletion failed after the stack was touched
};

// Pops `steps` snapshots and restores each. A failed deletion stops there (the popped
// snapshots are gone); a failed write-back throws OsError. Given the project `root`,
// every write-back and deletion acts below it without following a link, so a file (or a
// directory on its way) replaced by a link since the write is refused, never written or
// deleted through: a refused deletion stops like a failed one, a refused write-back throws.
RollbackOutcome rollback_steps(SnapshotStack& stack, int64_t steps,
                               const std::optional<std::string>& root = std::nullopt);

// The same over a list of snapshot maps: {restored, raw}, or {error} for a refusal, or
// {error, restored} when a deletion failed part-way.
core::Value rollback_steps(core::Value& snapshots, int64_t steps,
                           const std::optional<std::string>& root = std::nullopt);

}  // namespace editor
