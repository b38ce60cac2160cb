/*
 * Runs the two thinners on short hand-made call lists, first as kept positions, then as new lists,
 * then through the transform that rewrites whole records. Lists are written as caller and callee
 * pairs and read back as "caller>callee" texts.
 */
#include "strelka2/driver/thinners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace strelka2 {
namespace {

using core::Value;
using namespace std::string_view_literals;

// The line is the same in every record, so records with equal pairs differ only in identity and
// position.
Value call(std::string_view caller, std::string_view callee) {
  return Value::new_dict(
      {{"caller", Value(caller)}, {"callee", Value(callee)}, {"line", Value(1)}});
}

Value calls(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  core::List out;
  for (auto [caller, callee] : pairs) out.push_back(call(caller, callee));
  return Value::new_list(std::move(out));
}

std::vector<std::string> callees(const Value& list) {
  std::vector<std::string> out;
  for (const Value& c : list.as_list())
    out.push_back(c.get("caller")->as_str() + ">" + c.get("callee")->as_str());
  return out;
}

TEST(Thinners, KeepTheFirstOfEachEdgeOrOfEachCallerRun) {
  struct Case {
    Value in;
    std::vector<size_t> by_edge, by_run;
  } cases[] = {
      {calls({{"m", "f"}, {"m", "f"}, {"m", "g"}, {"m", "f"}}), {0, 2}, {0}},
      {calls({{"a", "f"}, {"b", "f"}, {"a", "f"}, {"b", "g"}}), {0, 1, 3}, {0, 1, 2, 3}},
      {calls({{"a\0b"sv, "c"}, {"a", "\0bc"sv}}), {0, 1}, {0, 1}},  // no key collision
      {calls({}), {}, {}},
  };
  // In the second case the callers alternate, so each record starts its own run, while the edge
  // rule drops position 2 as a repeat of position 0.
  for (const Case& c : cases) {
    EXPECT_EQ(calls_kept_by_edge(c.in.as_list()), c.by_edge);
    EXPECT_EQ(calls_kept_by_caller_run(c.in.as_list()), c.by_run);
  }
}

TEST(Thinners, NewListsOfTheSameRecords) {
  Value in = calls({{"m", "f"}, {"m", "f"}});
  Value out = dedupe_calls_by_edge(in);
  EXPECT_FALSE(out.is(in));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out.as_list()[0].is(in.as_list()[0]));
  EXPECT_EQ(in.size(), 2u);
}

TEST(Thinners, TheTransformDedupesFirstThenPrunes) {
  // A fresh list for each case, since the transform replaces `calls` inside the records it is
  // given.
  auto results = [] {
    return Value::new_list({Value::new_dict(
        {{"path", Value("a.py")},
         {"calls", calls({{"m", "f"}, {"x", "f"}, {"m", "f"}, {"m", "g"}, {"x", "h"}})}})});
  };
  struct Case {
    bool by_edge, by_run;
    std::vector<std::string> kept;
  } cases[] = {
      {false, false, {"m>f", "x>f", "m>f", "m>g", "x>h"}},
      {true, false, {"m>f", "x>f", "m>g", "x>h"}},
      {false, true, {"m>f", "x>f", "m>f", "x>h"}},
      {true, true, {"m>f", "x>f", "m>g", "x>h"}},
  };
  // With both flags the order shows: pruning first would drop m>g as part of the run begun by the
  // second m>f, and deduplication would then leave only m>f, x>f and x>h.
  for (const Case& c : cases) {
    Value r = results();
    call_list_transforms(c.by_edge, c.by_run)(r);
    EXPECT_EQ(callees(*r.as_list()[0].get("calls")), c.kept) << c.by_edge << c.by_run;
  }
}

}  // namespace
}  // namespace strelka2
