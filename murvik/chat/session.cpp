/*
 * Sets up a chat session from its arguments and environment variables, then gives the tools and
 * the host locked access to its state. Construction picks the tool list, writes the system prompt,
 * resolves the model to a provider and endpoint, and refuses a bad configuration with SessionError
 * before any request is made. Afterwards the tools report edits, touched scopes, activity and
 * plans through small methods that hold mu_ for one step each. mu_ is not recursive, so a method
 * that holds it must not call another one that takes it. Escalation changes only the model id,
 * which is why its target is checked against the opened endpoint.
 */
#include "murvik/chat/session.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "core/json.h"
#include "core/repr.h"
#include "core/text.h"
#include "murvik/chat/markdown.h"
#include "murvik/chat/models.h"
#include "murvik/chat/prompt.h"
#include "murvik/chat/provider.h"
#include "murvik/chat/startup_settings.h"
#include "murvik/index/sources.h"
#include "murvik/tools/catalogue.h"
#include "murvik/tools/serialize.h"

namespace murvik {

namespace {

// An unset variable and an empty one both give "", so callers cannot tell them apart.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string quoted(std::string_view s) { return core::text::repr(s); }

// A schema without a text name matches nothing, so the filters in build_tools leave it in the
// list.
bool named_in(const Value& schema, const std::set<std::string, std::less<>>& names) {
  const Value* n = schema.get("name");
  return n && n->is_str() && names.count(n->as_str());
}

void append_all(core::List& out, const Value& list) {
  if (!list.is_sequence()) return;
  for (const Value& v : list.as_list()) out.push_back(v);
}

// OpenAI's own API address, which switches the output cap's parameter name.
constexpr std::string_view kOpenAIHost = "api.openai.com";

}  // namespace

std::string alias_list_text() {
  std::string out = "[";
  bool first = true;
  for (const auto& [alias, _] : chat_model_tables().chat) {
    if (!first) out += ", ";
    first = false;
    out += quoted(alias);
  }
  return out + "]";
}

namespace {

// An edit configuration that names no project root would be taken and fail only at the
// first edit: refused here instead.
void check_edit_config(const Value& edit_config) {
  // None and an empty map mean that editing is off, so they pass without a root.
  if (!edit_config.truthy()) return;
  if (!edit_config.is_dict())
    throw SessionError(SessionError::Kind::type,
                       "edit_config must be a map that names the project root under 'root', "
                       "or None");
  const Value* root = edit_config.get("root");
  if (!root)
    throw SessionError(SessionError::Kind::value,
                       "edit_config has no 'root': it must name the project root the session "
                       "edits");
  // An empty path is refused together with non-text values, and the message shows the value as
  // given.
  if (!root->is_str() || root->as_str().empty())
    throw SessionError(SessionError::Kind::value,
                       "edit_config's 'root' must be the project root's path, not " +
                           core::py_repr(*root));
}

}  // namespace

// The order of the steps matters. The escalation alias is read before build_tools and
// build_system_prompt, which both test it; open_provider needs the finished tools and prompt for
// the OpenAI format; check_escalation_target needs the provider and endpoint that open_provider
// sets. The index must not be null, as it is dereferenced for the prompt.
ChatSession::ChatSession(std::shared_ptr<CodeIndex> index, const SessionArgs& args,
                         SessionServices services)
    : index_(std::move(index)), services_(std::move(services)) {
  check_edit_config(args.edit_config);
  edit_config_ = args.edit_config;
  // The saved cache is kept only for editing sessions; otherwise the pointer passed in is ignored.
  if (edit_config_.truthy()) cache_prefetch_ = args.cache_prefetch;
  exec_config_ = args.exec_config;
  on_fly_shell_ = args.on_fly_shell;
  edit_snapshots_ = Value::new_list();
  turn_committed_write_ = false;
  memory_enabled_ = args.memory_enabled;
  source_lines_read_ = 0;

  // A value of only blanks counts as unset, so it offers no escalation tool and is not looked up
  // as a model.
  std::string alias(core::text::strip(env("TOLVAR_ESCALATE_MODEL")));
  if (!alias.empty()) escalate_alias_ = alias;
  escalate_dryrun_ = env("TOLVAR_ESCALATE_DRYRUN") == "1";
  base_model_id_.reset();
  escalated_ = false;
  escalation_reason_.clear();

  build_tools(args);
  build_system_prompt(args, *index_);
  // Conversation and live fields keep their initial values (the member initialisers).
  open_provider(args);
  // Taken only now because open_provider is what sets model_id_; restore_model goes back to this
  // value after an escalation.
  base_model_id_ = model_id_;
  check_escalation_target(args);
}

// Collects the schemas group by group, then removes the disabled ones, then adds the progress
// field. Filtering last lets TOLVAR_DISABLE_TOOLS remove a tool from any group.
void ChatSession::build_tools(const SessionArgs& args) {
  const tools::Catalogue& c = tools::module_catalogue();
  core::List list;
  for (const Value& schema : c.chat_tools.as_list()) {
    if (!args.ui_tools && named_in(schema, {"set_selection", "in_flight_message"})) continue;
    list.push_back(schema);
  }
  if (args.memory_enabled) append_all(list, c.memory_tools);
  if (args.edit_config.truthy()) append_all(list, c.edit_tools);
  // exec_config wins if both shells are asked for; build_system_prompt makes the same choice, so
  // the prompt describes the shell that is offered.
  if (args.exec_config.truthy())
    append_all(list, c.exec_tools);
  else if (args.on_fly_shell)
    append_all(list, c.shell_only_tools);
  if (escalate_alias_) append_all(list, c.escalate_tools);

  std::set<std::string, std::less<>> disabled;
  const std::string disable = env("TOLVAR_DISABLE_TOOLS");
  // Blanks around a name and empty pieces are dropped: "a, ,b" disables a and b. A name that
  // matches no tool has no effect.
  for (std::string_view piece : core::text::split(disable, ",")) {
    std::string_view name = core::text::strip(piece);
    if (!name.empty()) disabled.emplace(name);
  }
  if (!disabled.empty()) {
    core::List kept;
    for (const Value& schema : list)
      if (!named_in(schema, disabled)) kept.push_back(schema);
    list = std::move(kept);
  }
  tools_ = tools::with_progress_field(Value::new_list(std::move(list)), c.progress_field);
}

// Joins the base prompt, the identity, the addenda for the enabled features, the memory block, the
// root listing and the optional extra text, in that order. The addenda test the same arguments as
// build_tools, so a new capability has to be added in both methods.
void ChatSession::build_system_prompt(const SessionArgs& args, const CodeIndex& index) {
  const ChatModelTables& t = chat_model_tables();
  // A name in neither table stays as it was given; that does no harm, because open_provider
  // rejects it before construction ends.
  std::string engine_id = args.model;
  if (const std::string* id = t.claude_id(args.model))
    engine_id = *id;
  else if (const OpenAIModelRow* row = t.openai_row(args.model))
    engine_id = row->model_id;
  const std::string identity =
      "\n\nYour underlying language model this session is '" + engine_id +
      "' -- that is a fact about your machinery, not your identity; you are Tolvar. (The "
      "codebase you may be analyzing can mention OTHER model names in its own code -- that "
      "is the code's business, not who you are.)";

  std::string memory_block =
      "\n\nNOTE: this session has NO cross-session memory -- nothing carries to a future "
      "session. Do not offer to remember things for later, and do not imply you have seen "
      "this repository before.";
  if (args.memory_enabled) {
    std::string mem_index;
    // Without a source root or a loader the index text stays empty, and the prompt then says that
    // the memory is empty.
    if (index.source_root && services_.memory_load_index)
      mem_index = services_.memory_load_index(*index.source_root);
    memory_block = std::string(MEMORY_PROMPT);
    if (!mem_index.empty())
      memory_block +=
          "\n\nWHAT YOU ALREADY KNOW about this repo (your memory index -- recall a line for "
          "its full text):\n" +
          mem_index;
    else
      memory_block +=
          "\n\nYour memory for this repo is EMPTY so far -- start it as you learn something "
          "durable.";
  }

  const StartupSettings& s = startup_settings();
  // An empty prompt argument counts as none, so the default from the startup settings is used.
  std::string p = args.system_prompt && !args.system_prompt->empty() ? *args.system_prompt
                                                                     : s.chat_system_prompt;
  p += identity;
  p += args.edit_config.truthy() ? EDIT_PROMPT_ADDENDUM : READONLY_PROMPT_ADDENDUM;
  if (args.exec_config.truthy())
    p += s.exec_prompt_addendum;
  else if (args.on_fly_shell)
    p += ON_FLY_SHELL_PROMPT_ADDENDUM;
  if (s.pace_enabled) p += PACE_PROMPT_ADDENDUM;
  if (escalate_alias_) p += ESCALATE_PROMPT_ADDENDUM;
  if (args.ui_tools) p += UI_TOOLS_PROMPT_ADDENDUM;
  if (args.edit_config.truthy() && PLANNER_PROMPT_ENABLED) p += PLANNER_PROMPT;
  p += memory_block;

  Value listing;
  {
    // Shared access is enough for reading, and it keeps stamp_observed, which locks exclusively,
    // from changing the index during the listing. The block ends the lock before the listing is
    // serialized.
    std::shared_lock lock(index.stamp_lock());
    listing = list_files(index, "");
  }
  p += "\n\nTHE PROJECT ROOT -- the top level of list_files (the files here, plus immediate "
       "folders with their recursive file counts), pinned so you start oriented. Drill into a "
       "folder with list_files(\"folder\"); re-call after edits for a fresh copy:\n";
  // Cut as a list_files result is, so a huge root does not ride along with every request.
  p += tools::cap_result(core::json_dumps(listing));

  std::string extra(core::text::strip(env("TOLVAR_PROMPT_EXTRA")));
  if (!extra.empty()) p += "\n\n" + extra;
  system_prompt_ = std::move(p);
}

// Resolves the model name to a provider, endpoint and model id. The Claude table is asked first,
// so it would win for a name found in both.
void ChatSession::open_provider(const SessionArgs& args) {
  const ChatModelTables& t = chat_model_tables();
  if (const std::string* id = t.claude_id(args.model)) {
    provider_ = "anthropic";
    // As the Anthropic client does: the key from its variable, checked at the first request.
    endpoint_ = chat::Endpoint{chat::anthropic_base_url(), env("ANTHROPIC_API_KEY")};
    model_id_ = *id;
    return;
  }
  if (const OpenAIModelRow* row = t.openai_row(args.model)) {
    provider_ = "openai";
    const std::string key = env(row->key_env.c_str());
    // Here a missing key stops construction, and the error names the variable to set.
    if (key.empty())
      throw SessionError(SessionError::Kind::value,
                         row->key_env + " is not set -- required for --chat-model " + args.model);
    endpoint_ = chat::Endpoint{row->base_url, key};
    model_id_ = row->model_id;
    // Set only on this path; in an Anthropic session the field stays absent.
    openai_native_ = row->base_url.find(kOpenAIHost) != std::string::npos;
    tools_openai_ = anthropic_tools_to_openai(tools_);
    // This wire format carries the system prompt as the first entry of the history, so messages_
    // is not empty even before the first question.
    messages_.as_list().push_back(
        Value::new_dict({{"role", "system"}, {"content", system_prompt_}}));
    return;
  }
  throw SessionError(SessionError::Kind::value, "unknown chat model " + quoted(args.model) +
                                                    " (choose from " + alias_list_text() + ")");
}

// Accepts a target only if it can be reached through the endpoint already opened, since
// escalate_receipt replaces model_id_ and leaves endpoint_ and its key as they are.
void ChatSession::check_escalation_target(const SessionArgs& args) {
  if (!escalate_alias_) return;
  const ChatModelTables& t = chat_model_tables();
  const std::string different =
      "TOLVAR_ESCALATE_MODEL=" + quoted(*escalate_alias_) + " is on a different endpoint than " +
      quoted(args.model) + " -- escalation is same-endpoint only";
  // A target of the other wire format would fail at its first request: refused here.
  if (const std::string* id = t.claude_id(*escalate_alias_)) {
    if (provider_ != "anthropic") throw SessionError(SessionError::Kind::value, different);
    escalate_target_ = *id;
    return;
  }
  if (const OpenAIModelRow* row = t.openai_row(*escalate_alias_)) {
    // Sharing the wire format is not enough: two OpenAI-style rows with different base URLs are
    // refused as well.
    if (provider_ != "openai" || row->base_url != endpoint_.base_url)
      throw SessionError(SessionError::Kind::value, different);
    escalate_target_ = row->model_id;
    return;
  }
  throw SessionError(SessionError::Kind::value, "unknown TOLVAR_ESCALATE_MODEL " +
                                                    quoted(*escalate_alias_) + " (choose from " +
                                                    alias_list_text() + ")");
}

// ---- escalation -------------------------------------------------------------------------

Value ChatSession::escalate_receipt(std::string_view reason) {
  // Switches the session to the larger model at most once until restore_model runs. A second call
  // changes nothing and keeps the first reason, so the model may ask again without effect.
  std::lock_guard hold(mu_);
  if (!escalate_alias_)
    return Value::new_dict({{"error", "escalation not enabled for this session"}});
  if (escalated_)
    return Value::new_dict(
        {{"ok", "already upgraded -- you are on the larger model"}, {"model", model_id_}});
  escalated_ = true;
  escalation_reason_ = std::string(reason);
  // In a dry run the request and its reason are recorded and the receipt reads the same, but the
  // model id stays.
  if (!escalate_dryrun_ && escalate_target_) model_id_ = *escalate_target_;
  return Value::new_dict({{"ok", "upgraded for the remainder of this task -- your context carried over"},
                          {"reason_recorded", reason}});
}

// Does nothing unless an escalation is in force. Clearing escalated_ allows a later one; the
// recorded reason is kept.
void ChatSession::restore_model() {
  std::lock_guard hold(mu_);
  if (escalated_ && base_model_id_ && !base_model_id_->empty()) {
    model_id_ = *base_model_id_;
    escalated_ = false;
  }
}

// Returns a reminder to plan when a batch wrote files while no plan exists, and None otherwise.
// Only edit_lines and create_file count as writes.
Value ChatSession::plan_nudge_message(const Value& executed) {
  std::lock_guard hold(mu_);
  if (!PLAN_NUDGE_ENABLED || plan_nudged_ || plan_.truthy()) return Value();
  bool wrote = false;
  if (executed.is_sequence())
    for (const Value& call : executed.as_list()) {
      const Value* name = call.get("name");
      if (name && name->is_str() && (name->as_str() == "edit_lines" || name->as_str() == "create_file"))
        wrote = true;
    }
  if (!wrote) return Value();
  // Marked only when the message is really returned, so batches that merely read do not use up the
  // one reminder.
  plan_nudged_ = true;
  return Value::new_dict({{"role", "user"}, {"content", PLAN_NUDGE}});
}

// ---- ToolSession ------------------------------------------------------------------------

Value ChatSession::model_id() {
  // The lock is needed because escalate_receipt and restore_model can replace the text while a
  // host thread asks for it.
  std::lock_guard hold(mu_);
  return Value(model_id_);
}

int64_t ChatSession::progress() {
  std::lock_guard hold(mu_);
  return progress_;
}

void ChatSession::set_progress(int64_t value) {
  std::lock_guard hold(mu_);
  progress_ = value;
}

void ChatSession::set_pending_selection(Value ids) {
  std::lock_guard hold(mu_);
  pending_selection_ = std::move(ids);
}

void ChatSession::set_plan(Value steps) {
  std::lock_guard hold(mu_);
  plan_ = std::move(steps);
}

void ChatSession::add_source_lines_read(int64_t n) {
  std::lock_guard hold(mu_);
  source_lines_read_ += n;
}

// Counts up before returning, so the first number handed out is 1, and the lock keeps two callers
// from getting the same one.
int64_t ChatSession::next_activity_seq() {
  std::lock_guard hold(mu_);
  return ++activity_seq_;
}

void ChatSession::append_activity(Value event, size_t keep) {
  std::lock_guard hold(mu_);
  if (!live_activity_.is_list()) live_activity_ = Value::new_list();
  core::List& log = live_activity_.as_list();
  log.push_back(std::move(event));
  // Drops the oldest events from the front: with keep = 3 and a log of 4, the first one goes and
  // the newest three stay.
  if (log.size() > keep) log.erase(log.begin(), log.end() - static_cast<long>(keep));
}

void ChatSession::record_narration(std::string_view text) {
  // index() takes and releases mu_ itself, and rendering runs before the lock is taken again. The
  // shared pointer keeps this index alive even if set_index replaces it meanwhile.
  std::shared_ptr<CodeIndex> ix = index();
  std::optional<std::string> html = render_narration(text, ix.get());
  if (!html) return;
  std::lock_guard hold(mu_);
  append_narration(live_narration_, narration_seq_, std::move(*html));
}

// Gathers the fields under one lock, so the cache, the prefetch and the prior artifact all belong
// to the same moment.
ReanalysisSession ChatSession::reanalysis_view() {
  std::lock_guard hold(mu_);
  ReanalysisSession v;
  v.present = true;
  v.cache = parse_cache_;
  // The prefetch is passed on only while there is no parse cache; once one exists, the saved copy
  // is out of use.
  if (!parse_cache_) v.prefetch = cache_prefetch_;
  v.editing = edit_config_.truthy();
  if (index_) v.prior_artifact = index_->raw;
  return v;
}

void ChatSession::keep_parse_cache(std::shared_ptr<ParseCache> cache) {
  std::lock_guard hold(mu_);
  // This test must come before the move, which leaves `cache` null. A null cache clears
  // parse_cache_ but keeps the prefetch.
  if (cache) cache_prefetch_.reset();
  parse_cache_ = std::move(cache);
}

// Only the first text for a path is kept: if a file goes from "x = 1" to "x = 2" to "x = 3", the
// end-of-turn review still compares with "x = 1". Overwriting it would hide errors brought in by
// earlier edits of the turn.
void ChatSession::record_original(std::string_view path, const Value& text) {
  std::lock_guard hold(mu_);
  if (!edited_originals_.is_dict()) edited_originals_ = Value::new_dict();
  if (!edited_originals_.as_dict().contains(path)) edited_originals_.as_dict().set(path, text);
}

bool ChatSession::scope_card_shown() {
  std::lock_guard hold(mu_);
  // Before the first question the flag is absent and reads as shown, so no card is due yet.
  return scope_card_shown_.value_or(true);
}

void ChatSession::set_scope_card_shown(bool shown) {
  std::lock_guard hold(mu_);
  scope_card_shown_ = shown;
}

// Keeps the ids in the order of first touch and without repeats: a, b, a is stored as a, b. The
// order matters because the review makes cards for at most three scopes.
void ChatSession::add_touched_scope(std::string_view id) {
  std::lock_guard hold(mu_);
  // The list is absent until a question starts, and a touch before then is dropped.
  if (!touched_scopes_.is_list()) return;
  for (const Value& v : touched_scopes_.as_list())
    if (v.is_str() && v.as_str() == id) return;
  touched_scopes_.as_list().push_back(Value(id));
}

void ChatSession::set_turn_committed_write(bool value) {
  std::lock_guard hold(mu_);
  turn_committed_write_ = value;
}

int64_t ChatSession::consecutive_reverts() {
  std::lock_guard hold(mu_);
  return consecutive_reverts_.value_or(0);
}

void ChatSession::set_consecutive_reverts(int64_t count) {
  std::lock_guard hold(mu_);
  consecutive_reverts_ = count;
}

// Reduces a run's result to four fields for the host. The conversion and the copying work on local
// values, and the lock is held only to swap in the finished record.
void ChatSession::set_turn_runtime(const tools::ToolResult& run) {
  Value r = run.value;
  if (run.host) r = run.host->json_form().value_or(Value());
  Value record = Value::new_dict();
  const Value* merged = r.get("merged");
  // Each key is written even when the run did not report it, with None as its value, so readers
  // find the same keys after any run.
  for (const char* key : {"collapsed", "dynamic", "confirmed"}) {
    const Value* v = merged ? merged->get(key) : nullptr;
    record.as_dict().set(key, v ? *v : Value());
  }
  const Value* err = r.get("program_error");
  record.as_dict().set("program_error", err ? *err : Value());
  std::lock_guard hold(mu_);
  turn_runtime_ = std::move(record);
}

// Takes the index's own lock exclusively, not mu_, so it waits for readers of that index such as
// the root listing in build_system_prompt.
void ChatSession::stamp_observed(CodeIndex& ix, const Value& merged) {
  std::unique_lock lock(ix.stamp_lock());
  ix.apply_observed(merged);
}

// size, push and pop each lock on their own, so a size() followed by a pop() is two steps, not
// one.
size_t ChatSession::Snapshots::size() {
  std::lock_guard hold(s_.mu_);
  return s_.edit_snapshots_.as_list().size();
}

void ChatSession::Snapshots::push(Value snapshot) {
  std::lock_guard hold(s_.mu_);
  s_.edit_snapshots_.as_list().push_back(std::move(snapshot));
}

// Needs a non-empty stack, since back() is taken without a check; ask size() first.
Value ChatSession::Snapshots::pop() {
  std::lock_guard hold(s_.mu_);
  core::List& l = s_.edit_snapshots_.as_list();
  Value v = std::move(l.back());
  l.pop_back();
  return v;
}

// Hands out a shared pointer, so a caller can finish its work on the old index after set_index has
// put a new one in place.
std::shared_ptr<CodeIndex> ChatSession::index() {
  std::lock_guard hold(mu_);
  return index_;
}

void ChatSession::set_index(std::shared_ptr<CodeIndex> index) {
  std::lock_guard hold(mu_);
  index_ = std::move(index);
}

// Checks the shape again because edit_config_ is a public field that can be set after the
// constructor's check; anything without a text root gives nullopt.
std::optional<std::string> ChatSession::edit_root() const {
  if (!edit_config_.truthy() || !edit_config_.is_dict()) return std::nullopt;
  const Value* root = edit_config_.get("root");
  if (!root || !root->is_str()) return std::nullopt;
  return root->as_str();
}

}  // namespace murvik
