#pragma once
// The transactional half of an agent write. After edit_lines or create_file wrote a file
// and pushed the snapshot taken just before, the gate reads the editor's parse verdict:
// a file that no longer parses is put back at once (its text, and the session's index,
// rebuilt from the snapshot's artifact), the revert is recorded in the ledger, and the
// model gets a retry receipt. Only a parse failure reverts.
//
// A revert the editor could not carry out (a created file that cannot be deleted, a text
// that cannot be written back) is never reported as one: the receipt then says that the
// broken write is still on disk.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "editor/snapshots.h"
#include "murvik/index/code_index.h"
#include "murvik/tools/host.h"

namespace murvik::tools {

// A new index over `artifact` with `source_root`, put on the session when there is one.
std::shared_ptr<CodeIndex> restore_index(ToolSession* session,
                                         const std::optional<std::string>& source_root,
                                         const Value& artifact);

// The snapshots one rollback popped, newest first, and what the editor made of them.
struct PoppedSnapshots {
  editor::RollbackOutcome outcome;
  std::vector<Value> popped;
  // The artifact of the oldest snapshot whose file was restored; None when none was.
  Value restored_raw() const;
};

// The editor's rollback over the session's stack. A write-back that throws stops it like
// a failed deletion (the error in `outcome`, `stopped_midway` set), so the caller can say
// what was restored.
PoppedSnapshots rollback_snapshots(const WriteHost& host, SnapshotStack& stack, int64_t steps,
                                   std::string_view root);

// The host's error for a failure the editor let through (OsError, DecodeError,
// EncodeError): the host's own words when it gave a hook, else the native ones.
HostError editor_failure(const WriteHost& host, std::exception_ptr e);

// "<Type>: <message>" of the failure in flight, the editor's failures in the host's words.
// An interrupt of the host is thrown on.
std::string failure_text(const WriteHost& host, std::exception_ptr e);

// No value when the verdict lets the write stand (and the revert count drops to 0), else
// the retry receipt. The caller pushed the write's snapshot as the newest on `stack`.
std::optional<Value> syntax_gate(const WriteHost& host, ToolSession* session,
                                 const CodeIndex& index, std::string_view root,
                                 SnapshotStack& stack, const Value& verdict,
                                 std::string_view target, const Value& tool_input);

}  // namespace murvik::tools
