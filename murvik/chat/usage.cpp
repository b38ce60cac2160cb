#include "murvik/chat/usage.h"

#include <initializer_list>
#include <string_view>

namespace murvik {

using core::Value;

namespace {

// A reported number: integers as they are, floats truncated, booleans as 0/1 (as the host
// adds them); 0 for anything else.
int64_t number_of(const Value* v) {
  if (!v) return 0;
  if (v->is_int()) return v->as_int();
  if (v->is_bool()) return v->as_bool() ? 1 : 0;
  if (v->is_float()) return static_cast<int64_t>(v->as_float());
  return 0;
}

int64_t field(const Value& record, std::string_view key) {
  return record.is_dict() ? number_of(record.get(key)) : 0;
}

// `a or b or ... or 0`: the first candidate that is reported and not 0.
int64_t first_reported(std::initializer_list<int64_t> candidates) {
  for (int64_t n : candidates)
    if (n != 0) return n;
  return 0;
}

}  // namespace

void tally_usage(const Value& u, TokenUsage& usage, int64_t& turn_output_tokens) {
  usage.input_tokens += first_reported({field(u, "input_tokens"), field(u, "prompt_tokens")});
  const int64_t out = first_reported({field(u, "output_tokens"), field(u, "completion_tokens")});
  usage.output_tokens += out;
  turn_output_tokens += out;
  const Value* details = u.is_dict() ? u.get("prompt_tokens_details") : nullptr;
  const Value none;
  const Value& d = details ? *details : none;
  usage.cache_read_tokens += first_reported({field(u, "cache_read_input_tokens"),
                                             field(u, "prompt_cache_hit_tokens"),
                                             field(d, "cached_tokens")});
  usage.cache_write_tokens +=
      first_reported({field(u, "cache_creation_input_tokens"), field(d, "cache_write_tokens")});
}

}  // namespace murvik
