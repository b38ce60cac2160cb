/*
 * Feeds usage records written as JSON to tally_usage and compares the counters afterwards. The
 * first test starts each record from zeroed counters to see which candidate field wins. The second
 * keeps one TokenUsage over several calls to see the sums grow.
 */
#include "murvik/chat/usage.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace murvik {
namespace {

core::Value parse(const char* json) { return core::json_loads(json).value(); }

TEST(TallyUsage, EachCounterTakesItsFirstReportedCandidate) {
  struct Case {
    const char* name;
    const char* usage;
    int64_t in, out, read, write;
  } cases[] = {
      {"anthropic",
       R"({"input_tokens": 1200, "output_tokens": 300, "cache_read_input_tokens": 50000,
           "cache_creation_input_tokens": 800})",
       1200, 300, 50000, 800},
      {"openai with cached details",
       R"({"prompt_tokens": 5000, "completion_tokens": 200,
           "prompt_tokens_details": {"cached_tokens": 4096}})",
       5000, 200, 4096, 0},
      {"a zero falls through to the next candidate",
       R"({"cache_read_input_tokens": 0, "prompt_cache_hit_tokens": 700,
           "prompt_tokens_details": {"cached_tokens": 9}})",
       0, 0, 700, 0},
      {"zero and nothing else", R"({"input_tokens": 0, "output_tokens": null})", 0, 0, 0, 0},
      {"nested cache write; a text is no number",
       R"({"prompt_tokens_details": {"cache_write_tokens": 64}, "completion_tokens": "x"})", 0,
       0, 0, 64},
      {"details that are no map; a float is truncated",
       R"({"prompt_tokens_details": [1], "output_tokens": 2.9})", 0, 2, 0, 0},
      {"no usage at all", "null", 0, 0, 0, 0},
  };
  // Candidates are alternatives, not summands: with fields of 0, 700 and 9 for cache reads, the 0
  // is passed over, 700 is taken and the 9 is never added.
  for (const Case& c : cases) {
    TokenUsage u;
    int64_t turn = 0;
    tally_usage(parse(c.usage), u, turn);
    EXPECT_EQ(u.input_tokens, c.in) << c.name;
    EXPECT_EQ(u.output_tokens, c.out) << c.name;
    EXPECT_EQ(u.cache_read_tokens, c.read) << c.name;
    EXPECT_EQ(u.cache_write_tokens, c.write) << c.name;
    EXPECT_EQ(turn, c.out) << c.name;
  }
}

TEST(TallyUsage, SessionCountersGrowAcrossQuestionsTheTurnCounterRestarts) {
  TokenUsage u;
  int64_t turn = 0;
  tally_usage(parse(R"({"input_tokens": 10, "output_tokens": 300})"), u, turn);
  // The caller does this reset; tally_usage only adds.
  turn = 0;  // the next question
  tally_usage(parse(R"({"input_tokens": 5, "output_tokens": 60})"), u, turn);
  tally_usage(parse(R"({"prompt_tokens": 5, "completion_tokens": 40})"), u, turn);
  // Since the reset the turn has 60 + 40 = 100, while the session keeps 300 + 60 + 40 = 400 output
  // and 10 + 5 + 5 = 20 input tokens.
  EXPECT_EQ(turn, 100);
  EXPECT_EQ(u.output_tokens, 400);
  EXPECT_EQ(u.input_tokens, 20);
}

}  // namespace
}  // namespace murvik
