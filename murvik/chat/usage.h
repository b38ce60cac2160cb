#pragma once
// The token usage a provider reports for each request, summed over the session's life and
// over the current question, so cost is a counted fact. Both wire formats feed the same
// four counters; the numbers are added as reported.
//
// The session holds a TokenUsage (`usage`, never reset) and `turn_output_tokens` (set to 0
// when a question starts), and calls tally_usage once per request that reported usage
// (the Anthropic reply's `usage`, the OpenAI-compatible stream's usage chunk), under the
// lock it publishes its live fields with: each counter changes in one step.
#include <cstdint>

#include "core/value.h"

namespace murvik {

struct TokenUsage {
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
  int64_t cache_read_tokens = 0;
  int64_t cache_write_tokens = 0;
};

// Adds one request's usage record (a map read by key; None or anything else adds zeros):
// for each counter the first reported of its candidate fields, a field counting as
// unreported when it is absent, None, 0 or no number. Anthropic names come first, then
// the OpenAI-compatible ones and the nested `prompt_tokens_details`. The output tokens go
// to `turn_output_tokens` too.
void tally_usage(const core::Value& reported, TokenUsage& usage, int64_t& turn_output_tokens);

}  // namespace murvik
