/*
 * Builds the pieces of a data-flow answer: trails, records, labels and call-site positions. During
 * a walk a trail is a chain of stack nodes linked from newest to oldest; flow_record writes it out
 * as a list, so the record holds no pointer into the walk's stack. The text helpers accept absent
 * values, which lets a walk describe incomplete entries.
 */
#include "murvik/index/flow_walk.h"

#include <cmath>

#include "murvik/index/queries.h"
#include "selvane/value_text.h"

namespace murvik {

Value Via::list(const Via* last) {
  size_t n = 0;
  for (const Via* v = last; v; v = v->prev) ++n;
  // Filled from the back because the chain starts at the newest step: three steps go into slots 2,
  // 1, 0.
  core::List steps(n);
  for (const Via* v = last; v; v = v->prev) steps[--n] = v->text;
  return Value::new_list(std::move(steps));
}

bool DistinctRecords::add(Value record) {
  // The record that reaches the cap is kept and still returns false, so the walk stops at once. A
  // duplicate returns true and uses no room.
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
  // 12.7 becomes 12. Infinities and NaN count as absent, since converting them to an integer is
  // undefined.
  if (line->is_float() && std::isfinite(line->as_float()))
    return static_cast<int64_t>(std::floor(line->as_float()));
  return absent;
}

std::string text_of(const Value* v) { return v ? selvane::value_text(*v) : "None"; }

std::string_view view_of(const Value* v, std::string& buf) {
  if (!v) return {};
  if (v->is_str()) return v->as_str();
  // The returned view points into `buf`, so it lasts only until the buffer changes or goes away.
  buf = selvane::value_text(*v);
  return buf;
}

Value caller_label(const CodeIndex& ix, std::string_view caller) {
  const Value* meta = ix.node(caller);
  const Value* label = meta ? meta->get("label") : nullptr;
  return label ? *label : Value(tail_of(caller));
}

std::string site_at(const Value* path, const Value& site) {
  std::string at = path ? selvane::value_text(*path) : "";
  if (const Value* line = site.get("line")) {
    at += ':';
    selvane::value_text_to(at, *line);
  }
  return at;
}

std::string definition_step(std::string_view name, std::string_view tail, const Value* rhs,
                            const Value* line) {
  std::string text(name);
  text += '@';
  text += tail;
  text += " <- ";
  text += text_of(rhs);
  text += " (line ";
  text += text_of(line);
  text += ')';
  return text;
}

}  // namespace murvik
