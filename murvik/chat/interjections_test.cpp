/*
 * Covers the way of an interjection from queue to history: the exact coalesced text, the fold into
 * histories of both wire formats, and delivery while another thread is queueing. The first and
 * last tests share one queue value and mutex between adding and draining, as the session does; the
 * middle one feeds append_interjection a fixed message instead.
 */
#include "murvik/chat/interjections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/text.h"

namespace murvik {
namespace {

using core::Value;

// Ends with the line feed that the drain puts before each entry, so the expected text can go
// straight on with the first "- ".
const std::string HEAD =
    "The user sent you the following while you were working -- reply with in_flight_message, "
    "then continue your current work OR change course as their message warrants:\n";

Value parse(const std::string& json) { return core::json_loads(json).value(); }

TEST(Interjections, QueuedMessagesCoalesceInOrderWithTheirReferences) {
  std::mutex lock;
  Value q = Value::new_list();
  EXPECT_FALSE(drain_interjections(lock, q));
  add_interjection(lock, q, " \t\n");  // blank: dropped
  add_interjection(lock, q, "  first \"quoted\"  ");
  add_interjection(lock, q, "second", parse(R"(["a.py::f", "b.py::<module>"])"));
  add_interjection(lock, q, "third", Value("one.py::g"));
  add_interjection(lock, q, "fourth", Value::new_list());
  add_interjection(lock, q, "fifth", Value(7));
  // Six calls but five entries: the blank text was dropped.
  EXPECT_EQ(q.size(), 5u);
  EXPECT_EQ(core::json_dumps(q[0]), R"({"text": "first \"quoted\"", "selection": null})");
  std::optional<Value> m = drain_interjections(lock, q);
  ASSERT_TRUE(m);
  // The quotes inside the first text are not escaped. An empty selection list leaves no bracket,
  // while a single item, even a number, is written like a list of one.
  EXPECT_EQ(*m, Value::new_dict({{"role", "user"},
                                 {"content", HEAD + "- \"first \"quoted\"\"\n"
                                                    "- \"second\"  [referencing on the map: a.py::f, b.py::<module>]\n"
                                                    "- \"third\"  [referencing on the map: one.py::g]\n"
                                                    "- \"fourth\"\n"
                                                    "- \"fifth\"  [referencing on the map: 7]"}}));
  // The drain left an empty list behind, so a second one finds nothing and the queue can be used
  // again at once.
  EXPECT_FALSE(drain_interjections(lock, q));
  EXPECT_EQ(q, Value::new_list());
}

TEST(Interjections, FoldIntoTheNewestUserMessageOfEitherWireFormat) {
  const Value interject = Value::new_dict({{"role", "user"}, {"content", "X"}});
  struct Case {
    const char* name;
    // Each history is a JSON list, and `want` is the whole list after the fold, so a message added
    // or changed by mistake shows up as well.
    const char* history;
    const char* want;
  } cases[] = {
      {"question text", R"([{"role": "user", "content": "Q"}])",
       R"([{"role": "user", "content": "Q\n\nX"}])"},
      {"anthropic tool results",
       R"([{"role": "user", "content": [{"type": "tool_result", "tool_use_id": "t", "content": "r"}]}])",
       R"([{"role": "user", "content": [{"type": "tool_result", "tool_use_id": "t", "content": "r"},
                                        {"type": "text", "text": "X"}]}])"},
      {"openai tool message", R"([{"role": "tool", "tool_call_id": "t", "content": "r"}])",
       R"([{"role": "tool", "tool_call_id": "t", "content": "r"}, {"role": "user", "content": "X"}])"},
      {"after the assistant", R"([{"role": "assistant", "content": "A"}])",
       R"([{"role": "assistant", "content": "A"}, {"role": "user", "content": "X"}])"},
      {"user message without usable content", R"([{"role": "user", "content": null}])",
       R"([{"role": "user", "content": null}, {"role": "user", "content": "X"}])"},
      {"empty history", "[]", R"([{"role": "user", "content": "X"}])"},
  };
  for (const Case& c : cases) {
    Value h = parse(c.history);
    append_interjection(h.as_list(), interject);
    EXPECT_EQ(h, parse(c.want)) << c.name;
  }
}

TEST(Interjections, EveryMessageFromAnotherThreadArrivesOnceInOrder) {
  std::mutex lock;
  Value q = Value::new_list();
  constexpr int N = 2000;
  std::atomic<bool> done{false};
  std::thread host([&] {
    // The text is the running number, which makes a lost, doubled or misplaced message visible in
    // the final string.
    for (int i = 0; i < N; ++i) add_interjection(lock, q, std::to_string(i));
    // Set after the last add, so once the other thread sees it, the whole queue is filled.
    done = true;
  });
  std::string seen;
  auto take = [&] {
    // How many messages one drain catches depends on timing. Cutting the heading but keeping its
    // final line feed gives pieces that join into the same string however the messages were split.
    if (std::optional<Value> m = drain_interjections(lock, q)) seen += m->get("content")->as_str().substr(HEAD.size() - 1);
  };
  while (!done) take();
  host.join();
  // Messages queued after the loop's last drain but before `done` was seen are still waiting, so
  // one more drain is needed.
  take();
  std::string want;
  for (int i = 0; i < N; ++i) want += "\n- \"" + std::to_string(i) + "\"";
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace murvik
