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
      {"nested cache write, details of another shape ignored",
       R"({"prompt_tokens_details": {"cache_write_tokens": 64}, "completion_tokens": "x"})", 0,
       0, 0, 64},
      {"no details map", R"({"prompt_tokens_details": [1], "output_tokens": 2.9})", 0, 2, 0, 0},
      {"no usage at all", "null", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TokenUsage u;
    tally_usage(u, parse(c.usage));
    EXPECT_EQ(u.usage_map(), parse(("{\"input_tokens\": " + std::to_string(c.in) +
                                    ", \"output_tokens\": " + std::to_string(c.out) +
                                    ", \"cache_read_tokens\": " + std::to_string(c.read) +
                                    ", \"cache_write_tokens\": " + std::to_string(c.write) + "}")
                                       .c_str()))
        << c.name;
    EXPECT_EQ(u.turn_output_tokens, c.out) << c.name;
  }
}

TEST(TallyUsage, SessionCountersGrowAcrossQuestionsTheTurnCounterRestarts) {
  TokenUsage u;
  tally_usage(u, parse(R"({"input_tokens": 10, "output_tokens": 300})"));
  u.start_question();
  tally_usage(u, parse(R"({"input_tokens": 5, "output_tokens": 60})"));
  tally_usage(u, parse(R"({"prompt_tokens": 5, "completion_tokens": 40})"));
  EXPECT_EQ(u.turn_output_tokens, 100);
  EXPECT_EQ(u.output_tokens, 400);
  EXPECT_EQ(core::json_dumps(u.usage_map()),
            R"({"input_tokens": 20, "output_tokens": 400, "cache_read_tokens": 0, )"
            R"("cache_write_tokens": 0})");
}

}  // namespace
}  // namespace murvik
