#include "murvik/index/flow_walk.h"

#include <cmath>

namespace murvik {

Value Via::list(const Via* last) {
  size_t n = 0;
  for (const Via* v = last; v; v = v->prev) ++n;
  core::List steps(n);
  for (const Via* v = last; v; v = v->prev) steps[--n] = v->text;
  return Value::new_list(std::move(steps));
}

bool DistinctRecords::add(Value record) {
  if (kept.size() >= cap) return false;
  for (const Value& k : kept)
    if (k == record) return true;
  kept.push_back(std::move(record));
  return kept.size() < cap;
}

const core::Regex& WordPatterns::of(std::string_view name) {
  auto it = cache_.find(std::string(name));
  if (it != cache_.end()) return *it->second;
  auto re = std::make_unique<core::Regex>("\\b" + core::regex_escape(name) + "\\b");
  return *cache_.emplace(std::string(name), std::move(re)).first->second;
}

Value flow_record(std::string_view kind, Value detail, std::string_view note, const Via* via) {
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("kind", Value(kind));
  d.set("detail", std::move(detail));
  if (!note.empty()) d.set("note", Value(note));
  d.set("via", Via::list(via));
  return out;
}

int64_t line_or(const Value* line, int64_t absent) {
  if (!line) return absent;
  if (line->is_int() || line->is_bool()) return line->as_int();
  if (line->is_float() && std::isfinite(line->as_float()))
    return static_cast<int64_t>(std::floor(line->as_float()));
  return absent;
}

}  // namespace murvik
