// The OpenAI-compatible turn loop: one streamed request per pass, assembled chunk by chunk
// (content, reasoning, tool-call slots keyed by stream index), publishing the reasoning so
// far and a token estimate while it streams and a work log between passes.
#include <map>

#include "core/json.h"
#include "core/repr.h"
#include "core/text.h"
#include "murvik/chat/session.h"

namespace murvik {

namespace {

// One tool call put together from stream deltas: a later non-empty id or name replaces the earlier
// one, while argument pieces are joined.
struct Slot {
  std::string id, name, arguments;
};

struct Streamed {
  std::string content, reasoning;
  std::vector<Slot> slots;  // ascending stream index
  std::string finish;       // the last non-empty finish_reason
};

// Missing, non-string and empty values all give null, so an empty delta can't wipe out an id, name
// or finish reason received before.
const std::string* text_of(const Value* v) {
  return v && v->is_str() && !v->as_str().empty() ? &v->as_str() : nullptr;
}

// Empty or unparsable arguments become an empty dict. Valid JSON that is no object, such as a
// list, comes back as it is, so callers must check the type.
Value parse_arguments(const std::string& arguments) {
  std::optional<Value> v = core::json_loads(arguments.empty() ? "{}" : arguments);
  return v ? *v : Value::new_dict();
}

}  // namespace

// The first truthy key in the listed order gives the hint: arguments with both `path` and `query`
// show the query. update_plan gives an empty line, which the caller leaves out.
std::string ChatSession::transcript_tool_line(const Value& name_v, const std::string& arguments) const {
  std::string name = name_v.is_str() && !name_v.as_str().empty() ? name_v.as_str() : "?";
  if (name == "update_plan") return "";
  Value args = parse_arguments(arguments);
  std::string hint;
  if (args.is_dict())
    for (const char* key : {"name_or_id", "query", "path", "from_name_or_id", "names"}) {
      const Value* v = args.get(key);
      if (v && v->truthy()) {
        hint = core::py_str(*v);
        break;
      }
    }
  return ">> " + name + (hint.empty() ? "" : " " + hint);
}

std::string ChatSession::ask_openai() {
  auto stream_turn = [this]() {
    // Built anew for each pass, so it carries the messages that the pass before appended.
    Value request = read([](const ChatSession& c) {
      const bool native = c.openai_native_.value_or(false);
      Value r = Value::new_dict({{"model", c.model_id_}, {"messages", c.messages_}});
      r.as_dict().set(native ? "max_completion_tokens" : "max_tokens", MAX_OUTPUT_TOKENS);
      // A prefix test: "gpt-5.6-terra" matches, "gpt-5.2" does not.
      if (native && c.model_id_.rfind("gpt-5.6", 0) == 0) r.as_dict().set("reasoning_effort", "none");
      r.as_dict().set("tools", c.tools_openai_);
      r.as_dict().set("tool_choice", "auto");
      r.as_dict().set("stream", true);
      r.as_dict().set("stream_options", Value::new_dict({{"include_usage", true}}));
      return r;
    });
    Streamed out;
    Value usage;
    size_t count = 0;
    // Ordered by stream index, which gives out.slots its ascending order even when the deltas of
    // several calls arrive mixed.
    std::map<int64_t, Slot> slots;
    auto on_chunk = [&](const Value& chunk) {
      // Read before the check on choices, because with include_usage the closing usage chunk has
      // an empty choices list and would otherwise be skipped.
      const Value* u = chunk.get("usage");
      if (u && !u->is_none()) usage = *u;
      const Value* choices = chunk.get("choices");
      if (!choices || !choices->is_sequence() || choices->as_list().empty()) return;
      const Value& choice = choices->as_list().front();
      if (const std::string* f = text_of(choice.get("finish_reason"))) out.finish = *f;
      const Value* delta = choice.get("delta");
      if (const std::string* r = text_of(delta ? delta->get("reasoning_content") : nullptr)) {
        out.reasoning += *r;
        count += core::text::cp_len(*r);
        write([&](ChatSession& c) { c.latest_reasoning_ = out.reasoning; });
      }
      if (const std::string* t = text_of(delta ? delta->get("content") : nullptr)) {
        out.content += *t;
        count += core::text::cp_len(*t);
      }
      // Counts five code points as one token, so 1,000 code points of reasoning and content show
      // as 200. Tool-call arguments are not counted.
      write([&](ChatSession& c) { c.turn_live_estimate_ = static_cast<int64_t>(count / 5); });
      const Value* calls = delta ? delta->get("tool_calls") : nullptr;
      if (!calls || !calls->is_sequence()) return;
      for (const Value& tc : calls->as_list()) {
        const Value* index = tc.get("index");
        // A delta without an integer index goes to slot 0.
        Slot& slot = slots[index && index->is_int() ? index->as_int() : 0];
        if (const std::string* id = text_of(tc.get("id"))) slot.id = *id;
        const Value* fn = tc.get("function");
        if (fn && fn->is_dict()) {
          if (const std::string* n = text_of(fn->get("name"))) slot.name = *n;
          if (const std::string* a = text_of(fn->get("arguments"))) slot.arguments += *a;
        }
      }
    };
    chat::openai_stream_chat(endpoint_, request, on_chunk, services_.poll);
    // Tallied once after the stream, from the last usage seen, so a provider that repeats usage in
    // several chunks is not counted twice.
    if (!usage.is_none())
      write([&](ChatSession& c) { tally_usage(usage, c.usage_, c.turn_output_tokens_); });
    write([](ChatSession& c) { c.turn_live_estimate_ = 0; });
    for (auto& [_, slot] : slots) out.slots.push_back(std::move(slot));
    return out;
  };

  for (;;) {
    start_pass();
    Streamed turn = stream_turn();
    // The pass is over, so its reasoning moves from the live field to the transcript.
    write([&](ChatSession& c) {
      c.latest_reasoning_.clear();
      std::string_view trimmed = core::text::strip(turn.reasoning);
      if (!trimmed.empty()) c.transcript_ += std::string(trimmed) + "\n";
    });

    // The calls of a cut reply may be cut themselves: none of them runs.
    const bool cut = turn.finish == "length";
    // Points into turn.slots, which must stay unchanged for the rest of the pass. A call needs an
    // id, since its result is matched by that id, and a name to run under.
    std::vector<const Slot*> usable;
    if (!cut)
      for (const Slot& s : turn.slots)
        if (!s.id.empty() && !s.name.empty()) usable.push_back(&s);

    if (!usable.empty()) {
      record_narration(turn.content);
      Value entries = Value::new_list();
      std::vector<std::pair<std::string, Value>> calls;
      Value executed = Value::new_list();
      for (const Slot* s : usable) {
        entries.as_list().push_back(Value::new_dict(
            {{"id", s->id},
             {"type", "function"},
             {"function", Value::new_dict({{"name", s->name}, {"arguments", s->arguments}})}}));
        // The tool gets the parsed value, while the history keeps the argument string exactly as
        // the model sent it.
        std::optional<Value> parsed = core::json_loads(s->arguments.empty() ? "{}" : s->arguments);
        calls.emplace_back(s->name, parsed ? *parsed : Value::new_dict());
        executed.as_list().push_back(Value::new_dict({{"name", s->name}}));
      }
      // The results must come back in the order of `calls`, as texts[i] is paired with usable[i]
      // below.
      std::vector<std::string> texts = run_tool_batch(calls);
      std::string lines;
      for (const Slot* s : usable) {
        std::string line = transcript_tool_line(Value(s->name), s->arguments);
        if (!line.empty()) lines += line + "\n";
      }
      lines += "\n";
      // The assistant message and its tool results go in together, because the API wants each tool
      // call answered directly after the message that made it.
      write([&](ChatSession& c) {
        c.transcript_ += lines;
        core::List& m = c.messages_.as_list();
        m.push_back(Value::new_dict(
            {{"role", "assistant"}, {"content", turn.content}, {"tool_calls", entries}}));
        for (size_t i = 0; i < usable.size(); ++i)
          m.push_back(Value::new_dict(
              {{"role", "tool"}, {"tool_call_id", usable[i]->id}, {"content", texts[i]}}));
      });
      Value nudge = plan_nudge_message(executed);
      // Appended after the tool results, so it does not come between them and their call.
      if (!nudge.is_none()) append_message(nudge);
      continue;
    }

    // Reached when no call is usable, which includes a cut reply; the message therefore lists no
    // tool_calls that would need an answer.
    append_message(Value::new_dict({{"role", "assistant"}, {"content", turn.content}}));
    if (cut) {
      append_message(Value::new_dict(
          {{"role", "user"},
           {"content", "(your response hit the " + std::to_string(MAX_OUTPUT_TOKENS) +
                           "-token output limit" + std::string(CONTINUE_TAIL)}}));
      continue;
    }
    // Runs only for an uncut reply without usable calls. A returned text becomes a user message
    // and starts another pass instead of ending the turn.
    if (std::optional<std::string> review = commit_time_recheck()) {
      append_message(Value::new_dict({{"role", "user"}, {"content", *review}}));
      continue;
    }
    if (!turn.content.empty()) return turn.content;
    // A reply with no content falls back to its reasoning, which may be empty too.
    return std::string(core::text::strip(turn.reasoning));
  }
}

}  // namespace murvik
