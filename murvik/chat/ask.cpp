// ask: one question. The sweep brings an editing session's map up to date with the disk,
// the kickoff may be served from the orientation cache, the question goes into the
// history, the turn's live fields are reset, and the loop of the session's provider runs
// with `answering` raised; the model is restored whatever the loop did.
#include <chrono>

#include "core/repr.h"
#include "core/text.h"
#include "murvik/chat/compaction.h"
#include "murvik/chat/interjections.h"
#include "murvik/chat/recheck.h"
#include "murvik/chat/prompt.h"
#include "murvik/chat/session.h"
#include "murvik/index/sources.h"
#include "murvik/reanalysis/orientation.h"
#include "murvik/reanalysis/persist.h"
#include "murvik/reanalysis/reanalyze.h"
#include "murvik/reanalysis/signature.h"
#include "murvik/tools/batch_order.h"
#include "murvik/tools/dispatch.h"
#include "murvik/tools/serialize.h"

namespace murvik {

namespace {

// Seconds since the system clock's epoch, as a double, so that it can be compared with
// last_cache_save_.
double wall_clock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives a usable sink even when the host supplied none.
DiagnosticFn diagnostic_of(const SessionServices& s) {
  if (s.diagnostic) return s.diagnostic;
  return write_stderr_line;
}

}  // namespace

// There are two ways to return: a cached kickoff answer, which leaves the history untouched, and
// the provider loop. If the sweep throws, the question has not been recorded yet; if the loop
// throws, it stays in the history. active_context only helps decide whether this is a kickoff.
std::string ChatSession::ask(std::string_view question_text,
                             const std::optional<std::string>& active_context) {
  std::string question(question_text);
  const DiagnosticFn diagnostic = diagnostic_of(services_);
  // Without a host callback this reports false, so the code that receives it need not test for a
  // missing function.
  const EnsureDirFn ensure_dir = [this](const std::string& root) {
    return services_.ensure_tolvar_dir ? services_.ensure_tolvar_dir(root) : false;
  };

  // 1. The sweep.
  bool external_edit = false;
  if (edit_config_.truthy()) {
    const std::optional<std::string> root = edit_root();
    if (!root) throw tools::HostError("KeyError", "'root'");
    // The shared pointer is copied out under the field lock, which keeps the cache alive while it
    // is used without that lock.
    std::shared_ptr<ParseCache> cache = read([](const ChatSession& c) { return c.parse_cache_; });
    bool moved;
    {
      // The lock stays empty when there is no cache. The inner block releases host_lock before the
      // reindex below locks the view's cache; a std::mutex must not be locked twice by one thread.
      std::unique_lock<std::mutex> hold;
      if (cache) hold = std::unique_lock(cache->host_lock);
      moved = signatures_moved(cache.get(), *root);
    }
    if (moved) {
      // The old index is held because the reindex needs its source root and its web records are
      // carried over afterwards.
      std::shared_ptr<CodeIndex> old = index();
      ReanalysisSession view = reanalysis_view();
      std::shared_ptr<CodeIndex> fresh;
      try {
        std::unique_lock<std::mutex> hold;
        if (view.cache) hold = std::unique_lock(view.cache->host_lock);
        fresh = reindex_after_write(view, old ? old->source_root : std::nullopt, *root, diagnostic);
      } catch (...) {
        // The view's cache is handed back on failure too. The rethrow skips set_index, so the
        // session keeps its old index.
        keep_parse_cache(view.cache);
        throw;
      }
      keep_parse_cache(view.cache);
      // The records must be carried over before set_index, which takes ownership of the new index
      // and leaves this pointer empty.
      if (old) carry_web_records(*old, *fresh);
      set_index(std::move(fresh));
      external_edit = true;
    }
  }

  // 2. The periodic save of the parse cache.
  if (edit_config_.truthy()) {
    const double now = wall_clock();
    // The test and the new time stamp share one write, so two callers cannot both find the save
    // due. A session that has not saved yet counts as saved at time 0.
    const bool due = write([&](ChatSession& c) {
      if (!incremental_cache_save_due(c.last_cache_save_.value_or(0.0), now)) return false;
      c.last_cache_save_ = now;
      return true;
    });
    std::shared_ptr<ParseCache> cache = read([](const ChatSession& c) { return c.parse_cache_; });
    std::optional<std::string> root = edit_root();
    if (!root) {
      std::shared_ptr<CodeIndex> ix = index();
      if (ix) root = ix->source_root;
    }
    if (due && cache && root) start_checkpoint(checkpoints_, cache, *root, ensure_dir, diagnostic);
  }

  // 3-4. The kickoff and the orientation cache.
  const std::shared_ptr<CodeIndex> ix = index();
  // The index is read after the sweep, so the root comes from the refreshed index when there was
  // one.
  const std::optional<std::string> root = ix ? ix->source_root : std::nullopt;
  // The text must match exactly, and this is tested before a run notice can be put in front of it.
  // An empty active context counts as none.
  const bool kickoff = question == CHAT_KICKOFF && (!active_context || active_context->empty()) &&
                       root.has_value();
  std::optional<std::string> signature;
  if (kickoff) {
    // The same signature is used for the save at the end, which files the answer under the project
    // as it stood before the loop ran. Without a signature, neither the load nor the save happens.
    signature = project_signature(*root);
    if (signature) {
      const std::string model = read([](const ChatSession& c) { return c.model_id_; });
      std::optional<Value> cached = load_orientation_cache(*root, model, *signature, CHAT_KICKOFF);
      if (cached) {
        // A cached answer skips reset_turn, so the previous turn's visible state is cleared here.
        // A pending run notice is not consumed and waits for the next question that reaches the
        // loop.
        write([](ChatSession& c) {
          c.pending_selection_ = Value::new_list();
          c.latest_reasoning_.clear();
          c.plan_ = Value::new_list();
          c.transcript_.clear();
          c.live_activity_ = Value::new_list();
        });
        write([](ChatSession& c) {
          c.live_narration_ = Value::new_list();
          c.progress_ = 0;
        });
        return cached->is_str() ? cached->as_str() : core::py_str(*cached);
      }
    }
  }

  // 5-8. The run notice, the question, the resets.
  write([&](ChatSession& c) {
    // This is a reference into the session, so the text must be built before the field is cleared
    // below. Clearing it makes the notice appear in one question only.
    const Value& notice = c.pending_run_notice_;
    if (notice.truthy()) {
      question = "[RUNTIME: the user just ran " + core::py_str(notice) +
                 " from the graph -- a fresh execution is recorded (lastExecutionParsedIR.json). "
                 "If they ask about runtime/observed/traced values or what actually ran, call "
                 "check_last_execution to read it; don't say you have no runs.]\n\n" +
                 question;
      c.pending_run_notice_ = Value();
    }
    // The question, the resets and the raised flag go in under one lock, so a reader holding it
    // cannot see answering_ raised beside the last turn's fields.
    c.messages_.as_list().push_back(Value::new_dict({{"role", "user"}, {"content", question}}));
    c.reset_turn();
    // reset_turn does not touch this field, so the assignment also clears the last turn's value.
    // Edits found by the sweep count as a committed write of this turn.
    c.turn_committed_write_ = external_edit;
    c.answering_ = true;
  });

  // 9. The loop.
  std::string answer;
  try {
    // Any provider other than "openai" takes the Anthropic loop.
    answer = provider_ == "openai" ? ask_openai() : ask_anthropic();
  } catch (...) {
    // The flag must come down and the model must be restored before the rethrow, or the session
    // would still look busy after the failure.
    write([](ChatSession& c) { c.answering_ = false; });
    restore_model();
    throw;
  }
  write([](ChatSession& c) { c.answering_ = false; });
  restore_model();

  // 10. A fresh kickoff answer goes into the cache.
  if (kickoff && signature) {
    // This runs after restore_model, so the entry is filed under the restored model. The selection
    // is copied deeply because it is written out after the lock is released.
    const auto [model, selection] = read([](const ChatSession& c) {
      return std::make_pair(c.model_id_, c.pending_selection_.deep_copy());
    });
    save_orientation_cache(*root, model, *signature, answer, selection, CHAT_KICKOFF, ensure_dir,
                           diagnostic);
  }
  return answer;
}

// Under the field lock; the order is the documented one.
void ChatSession::reset_turn() {
  pending_selection_ = Value::new_list();
  turn_runtime_ = Value();
  latest_reasoning_.clear();
  plan_ = Value::new_list();
  plan_nudged_ = false;
  transcript_.clear();
  live_activity_ = Value::new_list();
  activity_seq_ = 0;
  progress_ = 0;
  live_narration_ = Value::new_list();
  narration_seq_ = 0;
  turn_output_tokens_ = 0;
  turn_live_estimate_ = 0;
  // From here on mostly the state of the end-of-turn review: its counters and flags must start
  // afresh, or an earlier turn's rechecks would count against this one.
  edited_originals_ = Value::new_dict();
  commit_rechecks_ = 0;
  scope_card_shown_ = false;
  commit_cards_shown_ = false;
  touched_scopes_ = Value::new_list();
}

// Runs before each request. Compaction comes first, so interjections appended now are measured
// only on the next pass.
void ChatSession::start_pass() {
  std::lock_guard hold(mu_);
  compact_history(messages_.as_list());
  if (std::optional<Value> m = drain_interjections(interject_mu_, pending_interjections_))
    append_interjection(messages_.as_list(), *m);
}

void ChatSession::append_message(Value message) {
  std::lock_guard hold(mu_);
  messages_.as_list().push_back(std::move(message));
}

// Runs the calls in the order chosen for edits but stores each result at its call's own index.
// With an execution order of 2, 0, 1, results[2] is filled first, yet the returned texts still run
// 0, 1, 2, which lets the caller pair texts[i] with call i.
std::vector<std::string> ChatSession::run_tool_batch(
    const std::vector<std::pair<std::string, Value>>& calls) {
  const std::optional<std::string> root = edit_root();
  std::vector<std::string> known;
  // The known paths serve only to order calls against each other, so a single call skips
  // collecting them.
  if (root && calls.size() > 1) {
    std::shared_ptr<CodeIndex> ix = index();
    if (ix && ix->imports_by_file.is_dict())
      for (const auto& [path, _] : ix->imports_by_file.as_dict()) known.push_back(path);
  }
  tools::EditOrder order = tools::bottom_up_edit_order(root, known, calls);

  const tools::WriteHost write = services_.write_host ? services_.write_host() : tools::WriteHost();
  std::vector<tools::ToolResult> results(calls.size());
  for (size_t i : order.exec_order) {
    // A refused call is not run; its error becomes its result, so every call still gets an answer.
    auto refused = order.errors.find(i);
    if (refused != order.errors.end()) {
      results[i] = tools::ToolResult(refused->second);
      continue;
    }
    // An edit earlier in the batch may have replaced the index.
    std::shared_ptr<CodeIndex> live = index();
    tools::ToolContext ctx;
    // The context holds raw pointers. The local shared pointer keeps this index alive until the
    // call ends, even if the tool installs a new one, and the stamping callback below relies on
    // the same lifetime.
    ctx.index = live.get();
    ctx.session = this;
    ctx.outside = services_.outside.get();
    ctx.write = &write;
    CodeIndex* stamped = live.get();
    ctx.stamp_observed = [this, stamped](const Value& merged) { stamp_observed(*stamped, merged); };
    Value input = calls[i].second;
    results[i] = tools::run_index_tool(ctx, calls[i].first, input);
  }
  std::vector<std::string> texts;
  texts.reserve(calls.size());
  for (size_t i = 0; i < calls.size(); ++i)
    texts.push_back(tools::safe_json(calls[i].first, results[i], *services_.outside));
  return texts;
}

// Takes a deep snapshot, so the review can work without the lock while the session's own maps
// change.
CommitReview ChatSession::review_fields() const {
  std::lock_guard hold(mu_);
  return CommitReview{edited_originals_.is_none() ? Value() : edited_originals_.deep_copy(),
                      touched_scopes_.is_none() ? Value() : touched_scopes_.deep_copy(),
                      commit_rechecks_, commit_cards_shown_};
}

// Writes back only the count and the flag. The edited originals and touched scopes are left alone,
// so entries recorded during the review are not overwritten by the older snapshot.
void ChatSession::keep_review_fields(const CommitReview& review) {
  std::lock_guard hold(mu_);
  commit_rechecks_ = review.commit_rechecks;
  commit_cards_shown_ = review.commit_cards_shown;
}

// Runs the compilers without the field lock.
std::optional<std::string> ChatSession::commit_time_recheck() {
  // Snapshot, review, write back: the lock is held only for the first and last steps. A returned
  // message makes the loop run another pass, and an empty result lets the turn end.
  CommitReview review = review_fields();
  const tools::WriteHost write = services_.write_host ? services_.write_host() : tools::WriteHost();
  std::shared_ptr<CodeIndex> ix = index();
  CommitRecheck r = murvik::commit_time_recheck(review, ix.get(), write.editor, edit_root());
  keep_review_fields(review);
  if (r.edits_compile) set_turn_committed_write(true);
  return r.message;
}

// Follows the same snapshot and write-back pattern, so a change to the shown flag made on the
// snapshot reaches the session.
std::optional<std::string> ChatSession::commit_scope_cards() {
  CommitReview review = review_fields();
  std::shared_ptr<CodeIndex> ix = index();
  std::optional<std::string> cards = murvik::commit_scope_cards(review, ix.get());
  keep_review_fields(review);
  return cards;
}

}  // namespace murvik
