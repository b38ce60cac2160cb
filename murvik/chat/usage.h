#pragma once
// The token usage a provider reports for each request, summed over the session's life and
// over the current question, so cost is a counted fact. Both wire formats feed the same
// four counters; the numbers are added as reported.
//
// The session holds one TokenUsage, calls tally_usage once per request that reported
// usage (the Anthropic reply's `usage`, the OpenAI-compatible stream's usage chunk) and
// start_question() when a question starts. Host threads poll usage_map() and
// turn_output_tokens while a turn runs: each counter is one atomic, replaced in one step,
// so a poll sees every counter either before or after an addition.
#include <atomic>
#include <cstdint>

#include "core/value.h"

namespace murvik {

struct TokenUsage {
  std::atomic<int64_t> input_tokens{0};
  std::atomic<int64_t> output_tokens{0};
  std::atomic<int64_t> cache_read_tokens{0};
  std::atomic<int64_t> cache_write_tokens{0};
  std::atomic<int64_t> turn_output_tokens{0};  // the current question only

  void start_question() { turn_output_tokens.store(0); }
  // The session's `usage`: a new map of the four counters, in their documented order.
  core::Value usage_map() const;
};

// Adds one request's usage record (a map read by key, or None for none): for each counter
// the first reported of its candidate fields, a field counting as unreported when it is
// absent, None, 0 or no number at all. Anthropic names come first, then the
// OpenAI-compatible ones and the nested `prompt_tokens_details`.
void tally_usage(TokenUsage& usage, const core::Value& reported);

}  // namespace murvik
