/*
 * Exercises compact_history and key_arg on histories built in memory, checking where compaction
 * starts and stops, what it replaces and the exact stub text. Sizes are set in characters of JSON
 * text, four to a token, so the marks of 128000 and 64000 tokens become 512000 and 256000
 * characters. A history that should shrink ends with ten filler messages, because the newest
 * COMPACT_KEEP_RECENT messages are out of reach.
 */
#include "murvik/chat/compaction.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace murvik {
namespace {

using core::Value;

Value parse(const std::string& json) { return core::json_loads(json).value(); }

// The wording is spelled out instead of built from STUB_MARK, so a change to the mark or the
// sentence makes these tests fail.
std::string stub(const std::string& head) {
  return "[context-evicted] " + head + " result dropped to save context -- re-call if you still need it";
}

size_t total_chars(const core::List& h) {
  size_t n = 0;
  for (const Value& m : h) n += core::json_dumps(m).size();
  return n;
}

Value tool_msg(const std::string& id, const std::string& content) {
  return Value::new_dict({{"role", "tool"}, {"tool_call_id", id}, {"content", content}});
}

// Ten small messages that are never candidates.
void add_recent(core::List& h) {
  for (int i = 0; i < 10; ++i)
    h.push_back(Value::new_dict({{"role", i % 2 ? "assistant" : "user"}, {"content", "recent"}}));
}

// A history of one old tool result padded so the whole history has exactly `chars`.
core::List history_of_size(size_t chars) {
  core::List h{tool_msg("c1", "")};
  add_recent(h);
  // The history is measured with empty content first; each 'x' then adds exactly one character,
  // since it needs no JSON escape. `chars` must be at least that first measure, or the unsigned
  // subtraction wraps.
  h[0].as_dict().set("content", std::string(chars - total_chars(h), 'x'));
  return h;
}

TEST(CompactHistory, RunsOnlyAboveTheThreshold) {
  const size_t high = COMPACT_HIGH_TOKENS * 4;
  // 512003 / 4 is 128000 whole tokens, which is not above the mark; one more character gives
  // 128001 and compaction runs.
  core::List at = history_of_size(high + 3);
  ASSERT_EQ(total_chars(at), high + 3);
  const Value untouched = *at[0].get("content");
  compact_history(at);
  EXPECT_TRUE(at[0].get("content")->is(untouched));

  core::List above = history_of_size(high + 4);
  compact_history(above);
  // No assistant message holds a call with the id c1, so the stub falls back to the name "tool".
  EXPECT_EQ(*above[0].get("content"), Value(stub("tool")));
}

TEST(CompactHistory, TenMessagesOrFewerAreNeverTouched) {
  core::List h;
  // About 600000 characters, above the high mark, so it is the count of ten messages that protects
  // them.
  for (int i = 0; i < 10; ++i) h.push_back(tool_msg("c", std::string(60000, 'y')));
  compact_history(h);
  for (const Value& m : h) EXPECT_EQ(m.get("content")->size(), 60000u);
}

TEST(CompactHistory, StubsNameTheToolAndKeyArgumentFromBothWireFormats) {
  const std::string big(100000, 'z');
  const std::string long_path(70, 'p');
  core::List h{
      parse(R"({"role": "user", "content": "the question"})"),
      parse(R"({"role": "assistant", "content": "looking", "tool_calls": [
        {"id": "o1", "function": {"name": "read_source", "arguments": "{\"name_or_id\": \"a.py::f\"}"}},
        {"id": "o2", "function": {"name": "read_source", "arguments": "{not json"}},
        {"id": "o3", "function": {"name": "set_selection", "arguments": "{\"names\": [\"a\", \"b\"], \"path\": \"\"}"}}]})"),
      tool_msg("o1", big),
      tool_msg("o2", big),
      tool_msg("o3", big),
      tool_msg("unknown", big),
      parse(R"({"role": "assistant", "content": [{"type": "text", "text": "more"},
        {"type": "tool_use", "id": "a1", "name": "list_files", "input": {"path": ")" + long_path + R"("}},
        {"type": "tool_use", "id": "a2", "input": {}}]})"),
      parse(R"({"role": "user", "content": [
        {"type": "tool_result", "tool_use_id": "a1", "content": ")" + big + R"("},
        {"type": "tool_result", "tool_use_id": "a2", "content": [{"type": "text", "text": ")" + big + R"("}]},
        {"type": "text", "text": ")" + big + R"("}]})"),
  };
  add_recent(h);
  const Value question = h[0].deep_copy(), assistant = h[1].deep_copy();
  compact_history(h);

  EXPECT_EQ(h[0], question);
  EXPECT_EQ(h[1], assistant);
  EXPECT_EQ(*h[2].get("content"), Value(stub("read_source(a.py::f)")));
  EXPECT_EQ(*h[3].get("content"), Value(stub("read_source")));
  // The empty path is passed over although it comes before names in KEY_ARG_FIELDS.
  EXPECT_EQ(*h[4].get("content"), Value(stub("set_selection(['a', 'b'])")));
  EXPECT_EQ(*h[5].get("content"), Value(stub("tool")));
  const core::List& items = h[7].get("content")->as_list();
  EXPECT_EQ(*items[0].get("content"), Value(stub("list_files(" + long_path.substr(0, 50) + ")")));
  // The call a2 is found but has no name, which gives "?", while an unknown id gives "tool".
  // Stubbing a1 already leaves about 200000 characters, under the low mark, yet a2 is stubbed too:
  // it sits in the same message.
  EXPECT_EQ(*items[1].get("content"), Value(stub("?")));
  EXPECT_EQ(items[2].get("text")->size(), big.size());  // a text block stays

  // Already stubbed and back under the threshold: a second call changes nothing.
  const Value before = Value::new_list(h).deep_copy();
  compact_history(h);
  EXPECT_EQ(Value::new_list(h), before);
}

TEST(CompactHistory, StopsOnceUnderTheLowMarkOldestFirst) {
  const size_t each = 100000;
  core::List h;
  for (int i = 0; i < 8; ++i) h.push_back(tool_msg(std::string("c").append(std::to_string(i)), std::string(each, 'q')));
  add_recent(h);  // 800000 chars: 200000 tokens, the low mark is 256000 chars
  compact_history(h);
  int stubbed = 0;
  for (int i = 0; i < 8; ++i) stubbed += h[i].get("content")->size() < each;
  EXPECT_EQ(stubbed, 6);  // 8 -> 2 results of 100000 chars left, under 256000
  // Five stubs leave 300000 characters, still over the low mark; the sixth, h[5], gets under it,
  // so h[6] must stay whole.
  EXPECT_EQ(h[5].get("content")->size(), stub("tool").size());
  EXPECT_EQ(h[6].get("content")->size(), each);
  EXPECT_LE(total_chars(h), static_cast<size_t>(COMPACT_LOW_TOKENS * 4));
}

// Zero, false, null, an empty string and an empty list are passed over. A string stands without
// quotes on its own but with them inside a list, and input that is no map gives an empty result.
TEST(KeyArg, FirstTruthyFieldInItsHostTextForm) {
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      {R"({"query": "q", "name_or_id": "n"})", "n"},
      {R"({"name_or_id": "", "path": 0, "query": false, "pattern": [], "command": null, "topic": "t"})", "t"},
      {R"({"names": ["x", 1, null, true]})", "['x', 1, None, True]"},
      {R"({"path": 12.0})", "12.0"},
      {R"({"other": "x"})", ""},
      {R"(["name_or_id"])", ""},
      {R"({"query": "it's"})", "it's"},
  };
  for (const Case& c : cases) EXPECT_EQ(key_arg(parse(c.input)), c.want) << c.input;
  // 49 letters and one two-byte é make 50 characters in 51 bytes; a cut counted in bytes would
  // split the é.
  EXPECT_EQ(key_arg(Value::new_dict({{"path", std::string(49, 'a') + "\u00e9\u00e9"}})),
            std::string(49, 'a') + "\u00e9");
}

}  // namespace
}  // namespace murvik
