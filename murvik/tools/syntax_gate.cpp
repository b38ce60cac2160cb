/*
 * Decides whether a write stays, and undoes it when the parse verdict is bad. syntax_gate pops one
 * snapshot through rollback_snapshots, rebuilds the session's index from that snapshot's raw
 * artifact, raises the count of consecutive reverts, appends a ledger entry and builds the
 * receipt, in that order. Files go first, because the index may only be put back once the disk
 * matches it. PoppingStack links the session's stack to the editor's rollback and keeps each whole
 * snapshot for the later steps. Failures after the file revert end up on the receipt instead of
 * replacing it.
 */
#include "murvik/index/retire.h"
#include "murvik/tools/syntax_gate.h"

#include "core/fs.h"
#include "editor/errors.h"
#include "editor/ledger.h"
#include "murvik/tools/dispatch.h"
#include "murvik/tools/reindex.h"
#include "murvik/tools/write_diff.h"

namespace murvik::tools {

namespace {

// No value and an empty text differ: a snapshot without text_before means the file did not exist
// before the write, while "" means it existed and was empty.
std::optional<std::string> text_field(const Value& snapshot, std::string_view key) {
  const Value* v = snapshot.is_dict() ? snapshot.get(key) : nullptr;
  if (!v || !v->is_str()) return std::nullopt;
  return v->as_str();
}

// The editor's stack interface over the session's, keeping what it popped.
class PoppingStack : public editor::SnapshotStack {
 public:
  PoppingStack(tools::SnapshotStack& stack, std::vector<Value>& popped)
      : stack_(stack), popped_(popped) {}
  size_t size() const override { return stack_.size(); }
  editor::SnapshotFiles pop() override {
    // The editor needs only path and old text, but restored_raw later reads the raw artifact, so
    // the whole snapshot is stored before the two fields are handed over.
    popped_.push_back(stack_.pop());
    return {text_field(popped_.back(), "path"), text_field(popped_.back(), "text_before")};
  }

 private:
  tools::SnapshotStack& stack_;
  std::vector<Value>& popped_;
};

// An empty or None verdict passes like "ok", so a file for which the editor gave no verdict is not
// reverted.
bool passes(const Value& verdict) {
  return !verdict.truthy() || (verdict.is_str() && verdict.as_str() == "ok");
}

// What a revert that did not happen leaves behind, for the model.
void say_not_reverted(Value& receipt, bool creation, const std::string& error) {
  // Changes the receipt in place: the three keys set here replace what retry_receipt put under
  // them, and its other keys stay.
  core::Dict& r = receipt.as_dict();
  r.set("auto_reverted", Value(false));
  r.set("what_happened",
        Value(creation ? "that new file does not parse, and the automatic revert could not "
                         "delete it (" + error + "): the file is still on disk with the block "
                         "below, and the map does not list it."
                       : "that edit made the file stop parsing, and the automatic revert could "
                         "not put the old text back (" + error + "): the file still holds the "
                         "broken edit, and the map still shows the code before it."));
  r.set("retry", Value(creation ? "repair the file with edit_lines (read_source shows what is on "
                                  "disk), or remove it with delete_file and create it again with "
                                  "corrected content."
                                : "read_source the region as it is on disk now and send one "
                                  "corrected, complete block that repairs it."));
}

}  // namespace

HostError editor_failure(const WriteHost& host, std::exception_ptr e) {
  if (host.editor_failure) return host.editor_failure(e);
  try {
    // Rethrown only to sort it by type. An exception that is none of the three leaves this
    // function as it is.
    std::rethrow_exception(e);
  } catch (const editor::OsError& x) {
    return HostError(core::fs::os_error_type(x.err), x.what(), true);
  } catch (const editor::DecodeError& x) {
    return HostError("UnicodeDecodeError", x.what());
  } catch (const editor::EncodeError& x) {
    return HostError("UnicodeEncodeError", x.what());
  }
}

std::string failure_text(const WriteHost& host, std::exception_ptr e) {
  try {
    // The handler for HostInterrupt must stand before the catch-all, which would otherwise turn an
    // interrupt into text. The three empty handlers let editor failures continue to the code
    // below, where editor_failure names them.
    std::rethrow_exception(e);
  } catch (const HostInterrupt&) {
    throw;
  } catch (const editor::OsError&) {
  } catch (const editor::DecodeError&) {
  } catch (const editor::EncodeError&) {
  } catch (...) {
    return error_text(std::current_exception());
  }
  HostError named = editor_failure(host, e);
  return named.type() + ": " + named.what();
}

std::shared_ptr<CodeIndex> restore_index(ToolSession* session,
                                         const std::optional<std::string>& source_root,
                                         const Value& artifact) {
  std::optional<std::string_view> root;
  if (source_root) root = *source_root;
  std::shared_ptr<CodeIndex> index = make_code_index(artifact, root);
  if (session) {
    // The live inputs are taken off the new index before the session gets it, so the session never
    // holds the index in its earlier state.
    unstack_live_inputs(session, index);
    session->set_index(index);
  }
  return index;
}

Value PoppedSnapshots::restored_raw() const {
  // A stopped rollback restored all it popped but the last.
  const size_t restored = outcome.stopped_midway ? popped.size() - 1 : popped.size();
  // An error without stopped_midway means that no file was restored, so there is no artifact to go
  // back to.
  if (outcome.error && !outcome.stopped_midway) return Value();
  if (restored == 0) return Value();
  // Snapshots are popped newest first, so the last restored one is the oldest state reached. With
  // three popped and a stop on the third, restored is 2 and popped[1] supplies the artifact.
  const Value* raw = popped[restored - 1].get("raw");
  return raw ? *raw : Value();
}

PoppedSnapshots rollback_snapshots(const WriteHost& host, SnapshotStack& stack, int64_t steps,
                                   std::string_view root) {
  PoppedSnapshots out;
  PoppingStack editor_stack(stack, out.popped);
  // A text that could not be written back stops the rollback where it failed.
  auto stopped = [&] {
    // The snapshot popped last is the one whose restore failed, so back() gives the path for the
    // message. This needs at least one pop before the throw.
    const std::string path = text_field(out.popped.back(), "path").value_or("");
    // The throw kept rollback_steps from returning an outcome, so it is built anew here from the
    // popped snapshots.
    out.outcome = {};
    out.outcome.error =
        "could not restore " + path + ": " + failure_text(host, std::current_exception());
    out.outcome.stopped_midway = true;
    // Stops one short of the end to leave out the failed snapshot. A file with no earlier text was
    // undone by deletion and is listed with "(deleted)".
    for (size_t i = 0; i + 1 < out.popped.size(); ++i) {
      std::optional<std::string> p = text_field(out.popped[i], "path");
      if (!p) continue;
      out.outcome.restored.push_back(text_field(out.popped[i], "text_before") ? *p
                                                                              : *p + " (deleted)");
    }
  };
  try {
    out.outcome = editor::rollback_steps(editor_stack, steps, std::string(root));
  } catch (const editor::OsError&) {
    stopped();
  } catch (const editor::EncodeError&) {
    stopped();
  }
  return out;
}

std::optional<Value> syntax_gate(const WriteHost& host, ToolSession* session,
                                 const CodeIndex& index, std::string_view root,
                                 SnapshotStack& stack, const Value& verdict,
                                 std::string_view target, const Value& tool_input) {
  if (passes(verdict)) {
    // One passing write ends the run of reverts, so the count covers only failures in a row.
    if (session) session->set_consecutive_reverts(0);
    return std::nullopt;
  }
  PoppedSnapshots revert = rollback_snapshots(host, stack, 1, root);
  const bool reverted = !revert.outcome.error;
  // Read from the snapshot itself, since the tool's name is not known here; it selects the wording
  // in say_not_reverted.
  const bool creation = !revert.popped.empty() && !text_field(revert.popped.back(), "text_before");
  // The revert itself is done; what fails after it is reported on the receipt.
  std::optional<std::string> later;
  // After a failed revert the session keeps its index, because the disk does not hold the older
  // state that the snapshot describes.
  if (reverted) {
    try {
      restore_index(session, index.source_root, revert.restored_raw());
    } catch (...) {
      later = failure_text(host, std::current_exception());
    }
  }
  // Counted even when the revert failed, since the write was still rejected. Without a session
  // there is nothing to carry over and the count is 1 each time.
  const int64_t count = (session ? session->consecutive_reverts() : 0) + 1;
  if (session) session->set_consecutive_reverts(count);
  Value entry = auto_revert_entry(target, tool_input, verdict);
  if (!reverted) entry.as_dict().set("revert_error", Value(*revert.outcome.error));
  try {
    editor::ledger_append(host.editor, root, entry);
  } catch (...) {
    // The first failure is kept: if the index could not be rebuilt and the ledger then fails too,
    // the receipt names the index error.
    if (!later) later = failure_text(host, std::current_exception());
  }
  Value receipt = retry_receipt(verdict, target, tool_input, count);
  // Has to follow retry_receipt, whose text speaks for a revert that worked; here those keys are
  // overwritten.
  if (!reverted) say_not_reverted(receipt, creation, *revert.outcome.error);
  if (later) receipt.as_dict().set("error", Value(*later));
  return receipt;
}

}  // namespace murvik::tools
