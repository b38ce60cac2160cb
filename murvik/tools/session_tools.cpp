/*
 * Runs the tools that work on the session, the reference table or the memory notes;
 * run_session_tool picks the handler by name and gives an empty optional for a name it does not
 * know. The three page tools clean the model's input first, then hand the outcome to the session
 * if there is one, and return a map that tells the model what was kept. The escalation needs a
 * session, while the memory tools need an index with a source root and go through the outside
 * modules. Of the index, only name resolution is queried here, under its shared stamp lock.
 */
#include "murvik/tools/session_tools.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/text.h"

namespace murvik::tools {

namespace {

// The list under `key`; missing, None or empty: none.
core::List list_arg(const ToolInput& in, std::string_view key) {
  Value v = in.get(key, Value());
  if (!v.truthy()) return {};
  if (v.is_str()) {  // a text slices and iterates as its characters
    core::List chars;
    size_t pos = 0;
    const std::string& s = v.as_str();
    while (pos < s.size()) {
      size_t start = pos;
      // next_cp moves pos past one code point, so each piece is a whole character even when it
      // takes several bytes, and pos always advances.
      core::text::next_cp(s, pos);
      chars.emplace_back(std::string_view(s).substr(start, pos - start));
    }
    return chars;
  }
  if (!v.is_sequence())
    throw HostError("TypeError", std::string(key) + " must be a list, not " +
                                     std::string(type_name(v)));
  return v.as_list();
}

Value set_selection(const ToolContext& ctx, const ToolInput& in) {
  core::List names = list_arg(in, "names");
  // The cut comes before any name is resolved, so names past the limit show up neither as selected
  // nor as unresolved.
  if (names.size() > SELECTION_MAX) names.resize(SELECTION_MAX);
  Value selected = Value::new_list(), unresolved = Value::new_list();
  std::vector<std::string> ids_of_name;
  for (const Value& name : names) {
    std::string text = text_form(name);
    {
      const CodeIndex& ix = need_index(ctx, "_resolve");
      // The shared lock is held for one resolve call at a time; the ids are in a local vector by
      // the time it is released, so the checks below run without it.
      std::shared_lock lock(ix.stamp_lock());
      ids_of_name = ix.resolve(text);
    }
    bool taken = false;
    if (ids_of_name.size() == 1) {
      // A name is taken only if it has exactly one id that is not selected yet. When two names
      // lead to the same id, the first is selected and the second lands in unresolved, like a name
      // with no id or several.
      for (const Value& s : selected.as_list()) taken = taken || s.as_str() == ids_of_name[0];
    }
    if (ids_of_name.size() == 1 && !taken) {
      selected.as_list().emplace_back(ids_of_name[0]);
    } else {
      unresolved.as_list().push_back(name);
    }
  }
  // The session gets the list even when no name resolved, so an empty selection is handed over
  // too.
  if (ctx.session) ctx.session->set_pending_selection(selected);
  Value out = Value::new_dict({{"selected", selected}});
  if (!unresolved.as_list().empty()) {
    out.as_dict().set("unresolved", unresolved);
    out.as_dict().set("note",
                      "unresolved names were skipped (no single match); the rest are now "
                      "selected for the user");
  }
  return out;
}

bool known_status(const Value& s) {
  return s.is_str() &&
         (s.as_str() == "pending" || s.as_str() == "in_progress" || s.as_str() == "done");
}

Value update_plan(const ToolContext& ctx, const ToolInput& in) {
  core::List steps = list_arg(in, "steps");
  // Entries are counted before the unusable ones are dropped: of 45 entries with 10 blank ones
  // among the first 40, 30 steps remain.
  if (steps.size() > PLAN_MAX) steps.resize(PLAN_MAX);
  Value plan = Value::new_list();
  size_t done = 0;
  for (const Value& entry : steps) {
    if (!entry.is_dict()) continue;
    const Value* step = entry.get("step");
    std::string text(core::text::strip(step ? text_form(*step) : std::string()));
    if (text.empty()) continue;
    const Value* given = entry.get("status");
    Value status = given ? *given : Value("pending");
    // A missing, unknown or non-text status becomes pending instead of failing the whole plan. The
    // as_str call on the next line relies on this, since the status is a text from here on.
    if (!known_status(status)) status = Value("pending");
    if (status.as_str() == "done") ++done;
    plan.as_list().push_back(Value::new_dict({{"step", Value(text)}, {"status", status}}));
  }
  if (ctx.session) ctx.session->set_plan(plan);
  // Only kept steps count on either side: three usable steps with one done read as 1/3, and an
  // empty plan as 0/0.
  std::string note = std::to_string(done) + "/" + std::to_string(plan.as_list().size()) +
                     " done -- checklist updated and shown to the user live";
  return Value::new_dict({{"plan", plan}, {"note", Value(note)}});
}

Value in_flight_message(const ToolContext& ctx, const ToolInput& in) {
  std::string text(core::text::strip(text_form(in.get("message", Value("")))));
  // The blank check comes before the session is touched, so a message of spaces alone is never
  // recorded.
  if (text.empty()) return Value::new_dict({{"error", "empty message -- nothing shown"}});
  if (ctx.session) ctx.session->record_narration(text);
  return Value::new_dict({{"note", "shown to the user"}});
}

ToolResult upgrade_to_pro(const ToolContext& ctx, const ToolInput& in) {
  if (!ctx.session) return Value::new_dict({{"error", "no session -- escalation unavailable here"}});
  Value reason = in.get("reason", Value());
  // A None or empty reason is passed on as an empty text; without the truthy test, None would go
  // through text_form and arrive as a word.
  std::string text = reason.truthy() ? std::string(core::text::strip(text_form(reason))) : "";
  return ctx.session->escalate(text);
}

Value read_reference(const ToolInput& in) {
  // Stripping and lowering let " UIDs " find the topic uids; the lowered form is also what the
  // answer and the error quote.
  std::string topic =
      core::text::lower(core::text::strip(text_form(in.get("topic", Value("")))));
  for (const ReferenceTopic& t : REFERENCE_TOPICS)
    if (t.name == topic)
      return Value::new_dict({{"topic", Value(topic)}, {"text", Value(t.text)}});
  std::vector<std::string> names;
  for (const ReferenceTopic& t : REFERENCE_TOPICS) names.emplace_back(t.name);
  // Sorted by name, so the list the model sees does not follow the table's order: artifact,
  // languages, markup, uids.
  std::sort(names.begin(), names.end());
  Value available = Value::new_list();
  for (const std::string& n : names) available.as_list().emplace_back(n);
  return Value::new_dict({{"error", Value("no such reference topic " + core::text::repr(topic))},
                          {"available", available}});
}

ToolResult memory_tool(const ToolContext& ctx, std::string_view name, const ToolInput& in) {
  const CodeIndex& ix = need_index(ctx, "source_root");
  if (!ix.source_root)
    return Value::new_dict({{"error", "no project root -- memory needs a repo on disk"}});
  const std::string& root = *ix.source_root;
  // `name` is the tool's name here, while the note's own name comes from the input. The last
  // return needs no test, because run_session_tool sends only remember, recall and forget to this
  // function.
  if (name == "remember") {
    Value note = in.at("name");
    return ctx.outside->memory_remember(root, note, in.get("description", Value("")),
                                        in.get("body", Value("")),
                                        in.get("type", Value("finding")));
  }
  if (name == "recall") return ctx.outside->memory_recall(root, in.at("name"));
  return ctx.outside->memory_forget(root, in.at("name"));
}

}  // namespace

std::optional<ToolResult> run_session_tool(const ToolContext& ctx, std::string_view name,
                                           const ToolInput& in) {
  if (name == "set_selection") return set_selection(ctx, in);
  if (name == "update_plan") return update_plan(ctx, in);
  if (name == "in_flight_message") return in_flight_message(ctx, in);
  if (name == "upgrade_to_pro") return upgrade_to_pro(ctx, in);
  if (name == "read_reference") return read_reference(in);
  if (name == "remember" || name == "recall" || name == "forget") return memory_tool(ctx, name, in);
  return std::nullopt;
}

}  // namespace murvik::tools
