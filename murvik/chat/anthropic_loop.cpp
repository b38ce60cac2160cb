// The Anthropic Messages turn loop: one non-streamed request per pass, the system text
// and the newest user message each carrying a prompt-cache breakpoint, tools run in batch
// order with their results in the reply's order, until the model answers without tools
// and the end-of-turn review has nothing to add.
#include "core/text.h"
#include "murvik/chat/session.h"

namespace murvik {

namespace {

bool is_type(const Value& block, std::string_view type) {
  const Value* t = block.get("type");
  return t && t->is_str() && t->as_str() == type;
}

std::string joined_texts(const core::List& blocks) {
  std::string out;
  bool first = true;
  for (const Value& b : blocks) {
    if (!is_type(b, "text")) continue;
    const Value* t = b.get("text");
    if (!first) out += "\n";
    first = false;
    if (t && t->is_str()) out += t->as_str();
  }
  return out;
}

Value ephemeral() { return Value::new_dict({{"type", "ephemeral"}}); }

}  // namespace

// Under the field lock.
void ChatSession::move_cache_breakpoint() {
  core::List& messages = messages_.as_list();
  for (const Value& m : messages) {
    const Value* role = m.get("role");
    const Value* content = m.get("content");
    if (!role || !role->is_str() || role->as_str() != "user" || !content || !content->is_list())
      continue;
    for (Value& item : content->as_list())
      if (item.is_dict()) item.as_dict().erase("cache_control");
  }
  if (messages.empty()) return;
  Value& last = messages.back();
  const Value* role = last.get("role");
  if (!role || !role->is_str() || role->as_str() != "user") return;
  Value* content = last.get("content");
  if (!content) return;
  if (content->is_str())
    *content = Value::new_list({Value::new_dict({{"type", "text"}, {"text", *content}})});
  if (content->is_list() && !content->as_list().empty() && content->as_list().back().is_dict())
    content->as_list().back().as_dict().set("cache_control", ephemeral());
}

std::string ChatSession::ask_anthropic() {
  // As the provider's own client does: no request goes out without a key.
  if (endpoint_.api_key.empty()) throw chat::APIError(0, "ANTHROPIC_API_KEY is not set");
  for (;;) {
    start_pass();
    Value request = write([](ChatSession& c) {
      c.move_cache_breakpoint();
      return Value::new_dict(
          {{"model", c.model_id_},
           {"max_tokens", MAX_OUTPUT_TOKENS},
           {"system", Value::new_list({Value::new_dict({{"type", "text"},
                                                        {"text", c.system_prompt_},
                                                        {"cache_control", ephemeral()}})})},
           {"thinking", Value::new_dict({{"type", "disabled"}})},
           {"tools", c.tools_},
           {"messages", c.messages_}});
    });
    Value reply = chat::anthropic_messages_create(endpoint_, request, services_.poll);
    const Value* usage = reply.get("usage");
    write([&](ChatSession& c) { tally_usage(usage ? *usage : Value(), c.usage_, c.turn_output_tokens_); });

    const Value* content_v = reply.get("content");
    Value content = content_v && content_v->is_list() ? *content_v : Value::new_list();
    const Value* stop = reply.get("stop_reason");
    const bool cut = stop && stop->is_str() && stop->as_str() == "max_tokens";

    std::vector<Value> uses;
    for (const Value& b : content.as_list())
      if (is_type(b, "tool_use")) uses.push_back(b);

    if (!uses.empty() && !cut) {
      record_narration(joined_texts(content.as_list()));
      std::vector<std::pair<std::string, Value>> calls;
      for (const Value& u : uses) {
        const Value* name = u.get("name");
        const Value* input = u.get("input");
        // A new map: the tools never change the block kept in the history.
        Value args = input && input->is_dict() ? Value::new_dict(input->as_dict())
                                               : (input ? *input : Value::new_dict());
        calls.emplace_back(name && name->is_str() ? name->as_str() : std::string(), args);
      }
      std::vector<std::string> texts = run_tool_batch(calls);
      Value results = Value::new_list();
      for (size_t i = 0; i < uses.size(); ++i) {
        const Value* id = uses[i].get("id");
        results.as_list().push_back(Value::new_dict({{"type", "tool_result"},
                                                     {"tool_use_id", id ? *id : Value()},
                                                     {"content", texts[i]}}));
      }
      write([&](ChatSession& c) {
        c.messages_.as_list().push_back(Value::new_dict({{"role", "assistant"}, {"content", content}}));
        c.messages_.as_list().push_back(Value::new_dict({{"role", "user"}, {"content", results}}));
      });
      continue;
    }

    if (cut) {
      // The calls of a cut reply may be cut themselves: none runs, and the reply is kept
      // without them, since a tool_use block needs its result in the next message.
      Value kept = Value::new_list();
      for (const Value& b : content.as_list())
        if (!is_type(b, "tool_use")) kept.as_list().push_back(b);
      if (kept.as_list().empty() && !uses.empty())
        kept.as_list().push_back(
            Value::new_dict({{"type", "text"}, {"text", "(cut off by the output limit)"}}));
      content = kept;
    }
    append_message(Value::new_dict({{"role", "assistant"}, {"content", content}}));
    if (cut) {
      append_message(Value::new_dict(
          {{"role", "user"},
           {"content", "(your response hit the " + std::to_string(MAX_OUTPUT_TOKENS) +
                           "-token output limit before any tool call completed" +
                           std::string(CONTINUE_TAIL)}}));
      continue;
    }
    if (std::optional<std::string> review = commit_time_recheck()) {
      append_message(Value::new_dict({{"role", "user"}, {"content", *review}}));
      continue;
    }
    return joined_texts(content.as_list());
  }
}

}  // namespace murvik
