/*
 * Shrinks a chat history in place when its estimated size passes a high mark. Old tool results are
 * replaced, oldest first, by one-line stubs until the estimate reaches a low mark or only the
 * recent messages are left. The stubs name the call they stand for, so the calls are indexed by id
 * before anything is replaced. Messages and call ids stay in place, which keeps each result paired
 * with its call.
 */
#include "murvik/chat/compaction.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/repr.h"
#include "core/text.h"

namespace murvik {

using core::Value;

namespace {

// What a stub says about the dropped call.
struct CallLabel {
  Value name;  // the tool's name as the call gave it; "?" when it gave none
  std::string key_arg;
};

// Call ids are matched as the host compares them, whatever their kind.
using CallLabels = std::unordered_map<std::string, CallLabel>;

// The repr keeps kinds apart: the number 1 gives 1, while the text "1" gives '1' with quotes. A
// missing id and a None id share one key.
std::string id_key(const Value* id) { return id ? core::py_repr(*id) : "None"; }

bool has_str(const Value& map, std::string_view key, std::string_view want) {
  const Value* v = map.get(key);
  return v && v->is_str() && v->as_str() == want;
}

Value name_of(const Value& map) {
  const Value* name = map.get("name");
  return name ? *name : Value("?");
}

// The arguments text of an OpenAI-compatible call as a map: "{}" stands in for missing or
// empty arguments; anything that does not parse is an empty map.
Value parsed_arguments(const Value& function) {
  const Value* args = function.get("arguments");
  if (!args || !args->truthy()) return Value::new_dict();
  if (!args->is_str()) return Value::new_dict();
  // Valid JSON need not be a map; for a list or a number, key_arg later returns an empty text.
  std::optional<Value> parsed = core::json_loads(args->as_str());
  return parsed ? *parsed : Value::new_dict();
}

// Reads both history shapes: tool_use blocks inside the content, and a tool_calls list beside it.
// If an id occurs twice, the later call's label wins.
CallLabels call_labels(const core::List& messages) {
  CallLabels labels;
  for (const Value& m : messages) {
    if (!m.is_dict() || !has_str(m, "role", "assistant")) continue;
    const Value* content = m.get("content");
    if (content && content->is_list()) {
      for (const Value& block : content->as_list()) {
        if (!block.is_dict() || !has_str(block, "type", "tool_use")) continue;
        const Value* input = block.get("input");
        labels[id_key(block.get("id"))] = {name_of(block), key_arg(input ? *input : Value())};
      }
    }
    const Value* calls = m.get("tool_calls");
    if (!calls || !calls->is_list()) continue;
    for (const Value& call : calls->as_list()) {
      if (!call.is_dict()) continue;
      const Value* function = call.get("function");
      const Value fn = function && function->truthy() ? *function : Value::new_dict();
      if (!fn.is_dict()) continue;
      labels[id_key(call.get("id"))] = {name_of(fn), key_arg(parsed_arguments(fn))};
    }
  }
  return labels;
}

// A call named read with key argument a.py gives "read(a.py)"; without an argument it gives
// "read", and an unknown id gives "tool".
std::string stub_for(const CallLabels& labels, const Value* call_id) {
  auto it = labels.find(id_key(call_id));
  std::string head;
  if (it == labels.end()) {
    head = "tool";
  } else if (!it->second.key_arg.empty()) {
    head = core::py_str(it->second.name) + "(" + it->second.key_arg + ")";
  } else {
    head = it->second.name.truthy() ? core::py_str(it->second.name) : "tool";
  }
  return std::string(STUB_MARK) + " " + head +
         " result dropped to save context -- re-call if you still need it";
}

// Recognising earlier stubs keeps a later compaction from rewriting them.
bool is_stub(const Value* content) {
  return content && content->is_str() && core::text::startswith(content->as_str(), STUB_MARK);
}

// Stubs the tool results one message carries; true when it changed.
bool stub_results(Value& m, const CallLabels& labels) {
  // A "tool" message is one result as a whole, while a user message may hold several among other
  // blocks, which stay as they are.
  if (has_str(m, "role", "tool")) {
    if (is_stub(m.get("content"))) return false;
    m.as_dict().set("content", stub_for(labels, m.get("tool_call_id")));
    return true;
  }
  const Value* content = m.get("content");
  if (!has_str(m, "role", "user") || !content || !content->is_list()) return false;
  bool changed = false;
  for (Value& item : content->as_list()) {
    if (!item.is_dict() || !has_str(item, "type", "tool_result") || is_stub(item.get("content")))
      continue;
    item.as_dict().set("content", stub_for(labels, item.get("tool_use_id")));
    changed = true;
  }
  return changed;
}

}  // namespace

void compact_history(core::List& messages) {
  std::vector<size_t> sizes;
  sizes.reserve(messages.size());
  size_t total = 0;
  for (const Value& m : messages) {
    sizes.push_back(core::json_dumps_length(m));
    total += sizes.back();
  }
  // Four characters of JSON are counted as one token.
  if (total / 4 <= static_cast<size_t>(COMPACT_HIGH_TOKENS)) return;

  const CallLabels labels = call_labels(messages);
  const size_t target = static_cast<size_t>(COMPACT_LOW_TOKENS) * 4;
  // The test comes before the subtraction because an unsigned difference would wrap around for a
  // short history.
  const size_t candidates =
      messages.size() > COMPACT_KEEP_RECENT ? messages.size() - COMPACT_KEEP_RECENT : 0;
  for (size_t i = 0; i < candidates && total > target; ++i) {
    Value& m = messages[i];
    if (!m.is_dict() || !stub_results(m, labels)) continue;
    const size_t now = core::json_dumps_length(m);
    // Keeps the total exact without measuring everything again: a message shrinking from 5000 to
    // 100 takes 4900 off, and the loop stops once the target is met.
    total = total - sizes[i] + now;
    sizes[i] = now;
  }
}

std::string key_arg(const Value& tool_input) {
  if (!tool_input.is_dict()) return "";
  // The order of the fields is their priority: the first one with a truthy value wins. The cut is
  // at 50 code points, so no character is split.
  for (std::string_view field : KEY_ARG_FIELDS) {
    const Value* v = tool_input.get(field);
    if (v && v->truthy()) return std::string(core::text::cp_prefix(core::py_str(*v), 50));
  }
  return "";
}

}  // namespace murvik
