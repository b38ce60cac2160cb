#pragma once
// ChatSession: one open-ended conversation over one codebase.
//
// The session holds the live CodeIndex every tool queries (replaced after writes), the
// conversation history in the session's wire format, the tools and system prompt it
// offers, the provider it talks to and every field a host polls while a question runs.
//
// Threads: `ask` runs on one thread at a time, without the interpreter lock. Host threads
// read the live fields meanwhile; every write of a live field replaces or extends it in
// one step under the field lock, and a reader takes the same lock for its copy, so it sees
// the value before or after a step, never half of one. The field lock is never held while
// calling out (provider, tools, outside modules). The interjection queue has its own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"
#include "murvik/chat/history.h"
#include "murvik/chat/interjections.h"
#include "murvik/chat/narration.h"
#include "murvik/chat/provider.h"
#include "murvik/chat/recheck.h"
#include "murvik/chat/usage.h"
#include "murvik/index/code_index.h"
#include "murvik/reanalysis/cache_prefetch.h"
#include "murvik/reanalysis/checkpoint.h"
#include "murvik/reanalysis/parse_cache.h"
#include "murvik/tools/host.h"

namespace murvik {

using core::Value;

inline constexpr int64_t MAX_OUTPUT_TOKENS = 20000;

// A constructor failure with the host's exception kind.
class SessionError : public std::runtime_error {
 public:
  enum class Kind { assertion, value, type };
  SessionError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

inline constexpr std::string_view EXCLUSIVE_SHELLS_TEXT =
    "exec_config and on_fly_shell are mutually exclusive -- a session is either a "
    "local/VS-Code-extension session with real shell access, or a hosted session with the "
    "restricted one, never both";

// The constructor arguments after the index (capabilities already as Values; None or an
// empty map is off).
struct SessionArgs {
  std::string model;
  std::optional<std::string> system_prompt;
  Value edit_config;
  bool memory_enabled = true;
  Value exec_config;
  bool on_fly_shell = false;
  bool ui_tools = true;
  // The saved parse cache of the edit root, already being read (editing sessions only).
  std::shared_ptr<CachePrefetch> cache_prefetch;
};

// What the session calls outside the native code. Every function may throw; the session
// lets it through.
struct SessionServices {
  // memory.load_index(root): the memory index text.
  std::function<std::string(const std::string& root)> memory_load_index;
  // memory.ensure_tolvar_dir(root); false for a file-system error.
  std::function<bool(const std::string& root)> ensure_tolvar_dir;
  // The outside modules the tools call, and the write path's editor hooks (read for each
  // batch of calls).
  std::shared_ptr<tools::OutsideModules> outside;
  std::function<tools::WriteHost()> write_host;
  // Called during every provider wait; throws to end it (an interrupt of the host).
  std::function<void()> poll;
  // One line of re-analysis diagnostics.
  std::function<void(std::string_view)> diagnostic;
};

class ChatSession : public tools::ToolSession {
 public:
  // Construction after the assertion and the index (the two steps the host runs first).
  // Throws SessionError for the documented failures; a service's failure passes through.
  ChatSession(std::shared_ptr<CodeIndex> index, const SessionArgs& args, SessionServices services);

  // ---- the question -------------------------------------------------------------------
  std::string ask(std::string_view question, const std::optional<std::string>& active_context);
  Value escalate_receipt(std::string_view reason);
  void restore_model();
  Value plan_nudge_message(const Value& executed);
  // The turn loops (one file each); `ask` picks one by provider.
  std::string ask_anthropic();
  std::string ask_openai();
  // The end-of-turn review: a text for the model, or none when the turn may end.
  std::optional<std::string> commit_time_recheck();
  std::optional<std::string> commit_scope_cards();
  std::string transcript_tool_line(const Value& name, const std::string& arguments) const;
  void move_cache_breakpoint_locked() {
    std::lock_guard hold(mu_);
    move_cache_breakpoint();
  }

  // ---- ToolSession --------------------------------------------------------------------
  Value edit_config() override { return edit_config_; }
  Value exec_config() override { return exec_config_; }
  bool on_fly_shell() override { return on_fly_shell_; }
  Value model_id() override;
  int64_t identity() override { return reinterpret_cast<intptr_t>(this); }
  int64_t progress() override;
  void set_progress(int64_t value) override;
  void set_pending_selection(Value ids) override;
  void set_plan(Value steps) override;
  void add_source_lines_read(int64_t n) override;
  int64_t next_activity_seq() override;
  void append_activity(Value event, size_t keep) override;
  void record_narration(std::string_view text) override;
  tools::ToolResult escalate(std::string_view reason) override {
    return tools::ToolResult(escalate_receipt(reason));
  }

  // ---- the write path and the shells ----------------------------------------------------
  std::shared_ptr<CodeIndex> index() override;
  void set_index(std::shared_ptr<CodeIndex> index) override;
  ReanalysisSession reanalysis_view() override;
  void keep_parse_cache(std::shared_ptr<ParseCache> cache) override;
  tools::SnapshotStack& edit_snapshots() override { return snapshots_; }
  void record_original(std::string_view path, const Value& text) override;
  bool scope_card_shown() override;
  void set_scope_card_shown(bool shown) override;
  void add_touched_scope(std::string_view id) override;
  void set_turn_committed_write(bool value) override;
  int64_t consecutive_reverts() override;
  void set_consecutive_reverts(int64_t count) override;
  void set_turn_runtime(const tools::ToolResult& run) override;
  // Stamps an observed run on the live index (and on what the host holds of it).
  virtual void stamp_observed(CodeIndex& index, const Value& merged);

  // ---- fields a host reads or sets ----------------------------------------------------
  // Every reader copies under the field lock; a container is copied deep, so the copy
  // does not move while the question goes on.
  template <class F>
  auto read(F f) const {
    std::lock_guard hold(mu_);
    return f(*this);
  }
  template <class F>
  auto write(F f) {
    std::lock_guard hold(mu_);
    return f(*this);
  }

  // Plain fields (see the table in the module's documentation). Read and written through
  // read()/write() from other threads.
  Value edit_config_, exec_config_;
  bool on_fly_shell_ = false;
  bool memory_enabled_ = true;
  Value edit_snapshots_ = Value::new_list();
  bool turn_committed_write_ = false;
  int64_t source_lines_read_ = 0;

  std::optional<std::string> escalate_alias_;
  bool escalate_dryrun_ = false;
  std::optional<std::string> base_model_id_;
  bool escalated_ = false;
  std::string escalation_reason_;
  std::optional<std::string> escalate_target_;

  Value tools_;
  Value tools_openai_;  // None outside OpenAI-shaped sessions
  std::string system_prompt_;
  Value messages_ = Value::new_list();

  std::string latest_reasoning_;
  Value plan_ = Value::new_list();
  bool plan_nudged_ = false;
  std::string transcript_;
  ChatHistory history_;
  Value pending_interjections_ = Value::new_list();
  std::mutex interject_mu_;  // guards pending_interjections_ only
  Value live_activity_ = Value::new_list();
  int64_t progress_ = 0;
  int64_t activity_seq_ = 0;
  Value live_narration_ = Value::new_list();
  int64_t narration_seq_ = 0;
  bool answering_ = false;
  Value pending_selection_ = Value::new_list();
  Value turn_runtime_;
  Value pending_run_notice_;
  TokenUsage usage_;
  int64_t turn_output_tokens_ = 0;
  int64_t turn_live_estimate_ = 0;

  std::string provider_;
  chat::Endpoint endpoint_;
  std::string model_id_;
  std::optional<bool> openai_native_;

  // Absent (None) until the first question sets them.
  Value edited_originals_;
  std::optional<int64_t> commit_rechecks_;
  std::optional<bool> scope_card_shown_;
  std::optional<bool> commit_cards_shown_;
  Value touched_scopes_;

  // Attached by the re-analysis and the write path; absent until then.
  std::shared_ptr<ParseCache> parse_cache_;
  // Until the session has a parse cache: the saved one, being read since construction.
  std::shared_ptr<CachePrefetch> cache_prefetch_;
  std::optional<double> last_cache_save_;
  CheckpointRunner checkpoints_;  // the periodic saves, off the question's path
  std::optional<int64_t> consecutive_reverts_;

  const SessionServices& services() const { return services_; }
  // The root of the edit configuration, when editing is on and it names one.
  std::optional<std::string> edit_root() const;

 private:
  void build_tools(const SessionArgs& args);
  void build_system_prompt(const SessionArgs& args, const CodeIndex& index);
  void open_provider(const SessionArgs& args);
  void check_escalation_target(const SessionArgs& args);
  void reset_turn();

  // What the turn loops share.
  // Compaction, then the queued interjections folded in: the top of every pass.
  void start_pass();
  void append_message(Value message);
  // Runs one reply's tool calls in the batch order and returns each call's serialized
  // result, in the calls' order.
  std::vector<std::string> run_tool_batch(const std::vector<std::pair<std::string, Value>>& calls);
  void move_cache_breakpoint();  // under the field lock
  CommitReview review_fields() const;
  void keep_review_fields(const CommitReview& review);

  // The snapshot stack over edit_snapshots_, under the field lock.
  class Snapshots : public tools::SnapshotStack {
   public:
    explicit Snapshots(ChatSession& s) : s_(s) {}
    size_t size() override;
    void push(Value snapshot) override;
    Value pop() override;

   private:
    ChatSession& s_;
  };

  mutable std::mutex mu_;
  std::shared_ptr<CodeIndex> index_;
  SessionServices services_;
  Snapshots snapshots_{*this};
};

inline constexpr std::string_view CONTINUE_TAIL =
    " -- continue: keep the preamble short, and if you were writing a large file, split it "
    "into smaller edit_lines/create_file calls across turns instead of one big one)";

// "[a, b, ...]" as the host prints a list of texts: each quoted as repr quotes it.
std::string alias_list_text();

}  // namespace murvik
