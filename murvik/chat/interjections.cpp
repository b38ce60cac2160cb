/*
 * Queues what the user says during a turn, turns the queue into one user message and folds that
 * into the history. add_interjection and drain_interjections share `pending` under the caller's
 * mutex, while the text is built from a list already taken out of it. append_interjection then
 * works on the history without a lock.
 */
#include "murvik/chat/interjections.h"

#include <string>
#include <utility>

#include "core/repr.h"
#include "core/text.h"

namespace murvik {

using core::Value;

namespace {

constexpr std::string_view INTERJECTION_HEAD =
    "The user sent you the following while you were working -- reply with in_flight_message, "
    "then continue your current work OR change course as their message warrants:";

void append_line(std::string& out, const Value& interjection) {
  out += "- \"";
  // The text goes in as it is: quotes inside it are not escaped, and line breaks stay.
  out += interjection.get("text")->as_str();
  out += '"';
  // Both keys are read without a test, which relies on add_interjection having put them in each
  // entry.
  const Value& sel = *interjection.get("selection");
  // None and an empty list add no reference, and neither does any other falsy value such as 0.
  if (!sel.truthy()) return;
  out += "  [referencing on the map: ";
  if (sel.is_list()) {
    bool first = true;
    for (const Value& item : sel.as_list()) {
      if (!first) out += ", ";
      first = false;
      out += core::py_str(item);
    }
  } else {
    out += core::py_str(sel);
  }
  out += ']';
}

}  // namespace

void add_interjection(std::mutex& lock, Value& pending, std::string_view text, Value selection) {
  std::string_view stripped = core::text::strip(text);
  if (stripped.empty()) return;
  Value entry = Value::new_dict({{"text", stripped}, {"selection", std::move(selection)}});
  std::lock_guard<std::mutex> hold(lock);
  // A value of another kind is replaced by an empty list, so the push below has a list to work on.
  if (!pending.is_list()) pending = Value::new_list();
  pending.as_list().push_back(std::move(entry));
}

std::optional<Value> drain_interjections(std::mutex& lock, Value& pending) {
  Value taken;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!pending.is_list() || pending.as_list().empty()) return std::nullopt;
    // The test and the swap share one hold of the lock, so an entry lands either in `taken` or in
    // the new list, never in both or neither.
    taken = std::exchange(pending, Value::new_list());
  }
  std::string content(INTERJECTION_HEAD);
  for (const Value& entry : taken.as_list()) {
    content += '\n';
    append_line(content, entry);
  }
  return Value::new_dict({{"role", "user"}, {"content", std::move(content)}});
}

void append_interjection(core::List& messages, const Value& interject) {
  const Value* text = interject.get("content");
  Value* last = messages.empty() ? nullptr : &messages.back();
  const Value* role = last ? last->get("role") : nullptr;
  // A tool result with the role "tool" fails this test, so the text after it becomes a message of
  // its own.
  if (role && role->is_str() && role->as_str() == "user") {
    Value* content = last->get("content");
    if (content && content->is_str() && text && text->is_str()) {
      *content = content->as_str() + "\n\n" + text->as_str();
      return;
    }
    if (content && content->is_list()) {
      // The existing blocks stay in front and the text goes last, so tool results keep their place
      // at the start of the message.
      content->as_list().push_back(
          Value::new_dict({{"type", "text"}, {"text", text ? *text : Value()}}));
      return;
    }
  }
  messages.push_back(interject);
}

}  // namespace murvik
