#include "strelka2/driver/thinners.h"

#include <string>
#include <unordered_set>

#include "core/json.h"

namespace strelka2 {

namespace {

const core::Value& field(const core::Value& record, std::string_view key) {
  static const core::Value kNone;
  const core::Value* v = record.get(key);
  return v ? *v : kNone;
}

// A hashable key with the equality of the host's tuple of two values; texts, by far the
// common case, are taken as they are, anything else by its JSON form behind a tag byte.
void append_key(std::string& key, const core::Value& v) {
  if (v.is_str()) {
    key += 's';
    key += v.as_str();
  } else {
    key += 'j';
    key += core::json_dumps(v);
  }
}

core::Value pick(const core::Value& calls, const std::vector<size_t>& kept) {
  const core::List& in = calls.as_list();
  core::List out;
  out.reserve(kept.size());
  for (size_t i : kept) out.push_back(in[i]);
  return core::Value::new_list(std::move(out));
}

}  // namespace

std::vector<size_t> calls_kept_by_edge(const core::List& calls) {
  std::vector<size_t> kept;
  std::unordered_set<std::string> seen;
  std::string key;
  for (size_t i = 0; i < calls.size(); ++i) {
    key.clear();
    append_key(key, field(calls[i], "caller"));
    key += '\0';
    const size_t split = key.size();
    append_key(key, field(calls[i], "callee"));
    // The length of the first part keeps ("a\0", "b") apart from ("a", "\0b").
    key += std::to_string(split);
    if (seen.insert(key).second) kept.push_back(i);
  }
  return kept;
}

std::vector<size_t> calls_kept_by_caller_run(const core::List& calls) {
  std::vector<size_t> kept;
  const core::Value* last = nullptr;  // no record kept yet: equal to no caller
  for (size_t i = 0; i < calls.size(); ++i) {
    const core::Value& caller = field(calls[i], "caller");
    if (last && *last == caller) continue;
    kept.push_back(i);
    last = &caller;
  }
  return kept;
}

core::Value dedupe_calls_by_edge(const core::Value& calls) {
  return pick(calls, calls_kept_by_edge(calls.as_list()));
}

core::Value dedupe_consecutive_calls_by_caller(const core::Value& calls) {
  return pick(calls, calls_kept_by_caller_run(calls.as_list()));
}

std::function<void(core::Value& results)> call_list_transforms(bool by_edge, bool by_caller_run) {
  return [by_edge, by_caller_run](core::Value& results) {
    if (!by_edge && !by_caller_run) return;
    for (const core::Value& record : results.as_list()) {
      core::Value* calls = record.is_dict() ? record.as_dict().find("calls") : nullptr;
      if (!calls || !calls->is_list()) continue;
      if (by_edge) *calls = dedupe_calls_by_edge(*calls);
      if (by_caller_run) *calls = dedupe_consecutive_calls_by_caller(*calls);
    }
  };
}

}  // namespace strelka2
