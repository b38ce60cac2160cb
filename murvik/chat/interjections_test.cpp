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

const std::string HEAD =
    "The user sent you the following while you were working -- reply with in_flight_message, "
    "then continue your current work OR change course as their message warrants:\n";

Value parse(const std::string& json) { return core::json_loads(json).value(); }

TEST(Interjections, QueuedMessagesCoalesceInOrderWithTheirReferences) {
  InterjectionQueue q;
  EXPECT_FALSE(q.drain());
  q.add(" \t\n");  // blank: dropped
  q.add("  first \"quoted\"  ");
  q.add("second", parse(R"(["a.py::f", "b.py::<module>"])"));
  q.add("third", Value("one.py::g"));
  q.add("fourth", Value::new_list());
  q.add("fifth", Value(7));
  EXPECT_EQ(q.pending().as_list().size(), 5u);
  std::optional<Value> m = q.drain();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Value::new_dict({{"role", "user"},
                                 {"content", HEAD + "- \"first \"quoted\"\"\n"
                                                    "- \"second\"  [referencing on the map: a.py::f, b.py::<module>]\n"
                                                    "- \"third\"  [referencing on the map: one.py::g]\n"
                                                    "- \"fourth\"\n"
                                                    "- \"fifth\"  [referencing on the map: 7]"}}));
  EXPECT_FALSE(q.drain());
  EXPECT_TRUE(q.pending().as_list().empty());
}

TEST(Interjections, FoldIntoTheNewestUserMessageOfEitherWireFormat) {
  const Value interject = Value::new_dict({{"role", "user"}, {"content", "X"}});
  struct Case {
    const char* name;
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
  InterjectionQueue q;
  constexpr int N = 2000;
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < N; ++i) q.add(std::to_string(i));
    done = true;
  });
  std::string seen;
  auto take = [&] {
    if (std::optional<Value> m = q.drain()) seen += m->get("content")->as_str().substr(HEAD.size() - 1);
  };
  while (!done) take();
  host.join();
  take();
  std::string want;
  for (int i = 0; i < N; ++i) want += "\n- \"" + std::to_string(i) + "\"";
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace murvik
