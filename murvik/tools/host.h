#pragma once
// What the tools meet outside the native code: the session a call runs for, the outside
// `memory`, `tracer` and `toon` modules, and the answers of those that pass on unchanged.
// The module file implements these over host objects; a native chat session implements
// ToolSession itself.
//
// Failures: an implementation turns an ordinary error of the host into HostError (its
// type name and text, as the model reads them) and an interrupt or exit request into
// HostInterrupt, which the dispatcher never swallows.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "editor/host.h"
#include "murvik/index/code_index.h"
#include "murvik/reanalysis/parse_cache.h"
#include "murvik/reanalysis/reanalyze.h"

namespace murvik {
class CodeIndex;
}

namespace murvik::tools {

using core::Value;

// An answer of an outside module or of the session, held as the host object it is.
class HostObject {
 public:
  virtual ~HostObject() = default;
  // The object as a Value when it has a JSON form (no sets, paths, other objects, cycles).
  virtual std::optional<Value> json_form() const = 0;
  // str() of the object.
  virtual std::string text_form() const = 0;
  // A map that holds the key "error".
  virtual bool is_error_map() const = 0;
};

// A tool result: a native Value, or a host object passed on as it is.
struct ToolResult {
  Value value;
  std::shared_ptr<const HostObject> host;

  ToolResult() = default;
  ToolResult(Value v) : value(std::move(v)) {}
  explicit ToolResult(std::shared_ptr<const HostObject> h) : host(std::move(h)) {}
  bool is_error_map() const {
    return host ? host->is_error_map() : value.is_dict() && value.as_dict().contains("error");
  }
};

// An ordinary failure as the host names it. `os_error`: the host's OSError family, which
// some steps ignore.
class HostError : public std::runtime_error {
 public:
  HostError(std::string type, std::string message, bool os_error = false)
      : std::runtime_error(message), type_(std::move(type)), os_error_(os_error) {}
  const std::string& type() const noexcept { return type_; }
  bool os_error() const noexcept { return os_error_; }

 private:
  std::string type_;
  bool os_error_;
};

// An interrupt or exit request of the host, carried through native frames unchanged.
struct HostInterrupt {
  std::exception_ptr original;
};

// The snapshot stack of a session (`edit_snapshots`), newest last. A snapshot is the
// editor's map {ts, path, text_before, raw}; `raw` is the artifact the live index was built
// from, held by handle and never copied.
class SnapshotStack {
 public:
  virtual ~SnapshotStack() = default;
  virtual size_t size() = 0;
  virtual void push(Value snapshot) = 0;
  // Removes the newest snapshot and returns it; the caller checks size() first.
  virtual Value pop() = 0;
};

// The part of a chat session the tools read and write. Reads have the defaults a session
// without the field gives; writes replace a field in one step. Every field can be held
// natively: a native session implements this over its own members.
class ToolSession {
 public:
  virtual ~ToolSession() = default;
  virtual Value edit_config() = 0;  // None when absent
  virtual Value exec_config() = 0;
  virtual bool on_fly_shell() = 0;
  virtual Value model_id() = 0;        // None when absent
  virtual int64_t identity() = 0;      // stable while the session lives
  virtual int64_t progress() = 0;      // 0 when absent
  virtual void set_progress(int64_t value) = 0;
  virtual void set_pending_selection(Value ids) = 0;
  virtual void set_plan(Value steps) = 0;
  virtual void add_source_lines_read(int64_t n) = 0;
  // Adds 1 to the activity counter and returns it.
  virtual int64_t next_activity_seq() = 0;
  // Appends to live_activity and keeps its last `keep` entries in the same list.
  virtual void append_activity(Value event, size_t keep) = 0;
  virtual void record_narration(std::string_view text) = 0;  // _record_narration(text)
  virtual ToolResult escalate(std::string_view reason) = 0;

  // ---- the write path and the shells ----
  // `index`: null when the session holds none (or no native one).
  virtual std::shared_ptr<CodeIndex> index() = 0;
  // Replaces `index` in one step with a fully built index.
  virtual void set_index(std::shared_ptr<CodeIndex> index) = 0;
  // The re-analysis's view: `_parse_cache` (null when absent), whether `edit_config` is
  // set, and the live index's raw artifact (None without one).
  virtual ReanalysisSession reanalysis_view() = 0;
  // Keeps `cache` (the one a run created) as `_parse_cache`.
  virtual void keep_parse_cache(std::shared_ptr<ParseCache> cache) = 0;
  // `edit_snapshots`; an empty stack is put on the session when it has none.
  virtual SnapshotStack& edit_snapshots() = 0;
  // `edited_originals[path] = text` (None for a file created since) unless the map already
  // has `path`: the first touch is kept. An empty map is put on the session when missing.
  virtual void record_original(std::string_view path, const Value& text) = 0;
  // `_scope_card_shown`: true when absent.
  virtual bool scope_card_shown() = 0;
  virtual void set_scope_card_shown(bool shown) = 0;
  // Appends `id` to `_touched_scopes` unless already there; nothing when the session has
  // no such list.
  virtual void add_touched_scope(std::string_view id) = 0;
  // `turn_committed_write = value`.
  virtual void set_turn_committed_write(bool value) = 0;
  // `_consecutive_reverts`: 0 when absent.
  virtual int64_t consecutive_reverts() = 0;
  virtual void set_consecutive_reverts(int64_t count) = 0;
  // `_turn_runtime = {collapsed, dynamic, confirmed, program_error}`: the first three the
  // lists of `run["merged"]` as they are (the same objects, not copies), program_error
  // `run["program_error"]` or None when absent.
  virtual void set_turn_runtime(const ToolResult& run) = 0;
};

// What the write path needs of the host besides the session.
struct WriteHost {
  // The editor's hooks: the parse check, the `.tolvar` directory, the analyzer.
  editor::Host editor;
  // Where the re-analysis writes its diagnostic lines.
  DiagnosticFn diagnostic = write_stderr_line;
  // The host's own error for a failure the editor let through (a read or write, a file
  // that is not UTF-8, a text UTF-8 cannot encode), as the host words it; rethrows what
  // is not the editor's.
  std::function<HostError(std::exception_ptr)> editor_failure;
  // The directory of the agent module's own file, and the base names of the host
  // application's page-building files there: a write to one of them gets a heads-up.
  std::optional<std::string> module_dir;
  std::vector<std::string> host_page_files;
};

// The outside modules, called positionally as they document.
class OutsideModules {
 public:
  virtual ~OutsideModules() = default;
  virtual ToolResult memory_remember(std::string_view root, const Value& name,
                                     const Value& description, const Value& body,
                                     const Value& type) = 0;
  virtual ToolResult memory_recall(std::string_view root, const Value& name) = 0;
  virtual ToolResult memory_forget(std::string_view root, const Value& name) = 0;
  // tracer.load_execution_ir(root): nullopt for none.
  virtual std::optional<Value> load_execution_ir(std::string_view root) = 0;
  // toon.encode(result); nullopt when it fails for any ordinary reason.
  virtual std::optional<std::string> toon_encode(const ToolResult& result) = 0;

  // A traced run: the tracer's result, or the message of the RuntimeError (or subclass)
  // it raised. Any other failure throws HostError.
  struct TracedRun {
    std::optional<ToolResult> result;  // the host's own map
    std::string runtime_error;
  };
  // tracer.execute_and_observe(index.enriched, entry, root, timeout).
  virtual TracedRun execute_and_observe(const murvik::CodeIndex& index, std::string_view entry,
                                        std::string_view root, int64_t timeout) = 0;
  // tracer.run_entry_traced(script, root, timeout), the root and time-out as given.
  virtual TracedRun run_entry_traced(std::string_view script, const Value& root,
                                     const Value& timeout) = 0;
  // tracer._norm_path(path).
  virtual std::string tracer_norm_path(std::string_view path) = 0;
  // tracer.EXECUTION_IR_NAME.
  virtual std::string execution_ir_name() = 0;
};

}  // namespace murvik::tools
