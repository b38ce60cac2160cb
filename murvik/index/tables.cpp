/*
 * Small helpers for reading and filling the index's Value tables. The strict readers throw a
 * selvane error when a value has the wrong shape, while `get` answers null for a missing key or a
 * value that is no map, so a caller can skip the entry. On the writing side, add_unique combines
 * list_at and holds to grow lists that keep insertion order without repeats.
 */
#include "murvik/index/tables.h"

#include "selvane/errors.h"

namespace murvik::tables {

const Value& require(const Value& map, std::string_view key) {
  if (!map.is_dict())
    throw selvane::TypeError("expected a map where '" + std::string(key) + "' is read");
  const Value* v = map.as_dict().find(key);
  if (v == nullptr) throw selvane::KeyError(std::string(key));
  return *v;
}

const Value* get(const Value& map, std::string_view key) {
  return map.is_dict() ? map.as_dict().find(key) : nullptr;
}

const std::string& text(const Value& v, std::string_view what) {
  if (!v.is_str()) throw selvane::TypeError(std::string(what) + " must be a text");
  return v.as_str();
}

const core::List& list(const Value& v, std::string_view what) {
  if (!v.is_sequence()) throw selvane::TypeError(std::string(what) + " must be a list");
  return v.as_list();
}

core::List& list_at(Value& table, std::string_view key) {
  // Indexing creates a missing slot as None, which is then replaced by an empty list, so a first
  // use needs no setup.
  Value& slot = table.as_dict()[key];
  if (slot.is_none()) slot = Value::new_list();
  return slot.as_list();
}

bool holds(const core::List& ids, std::string_view s) {
  for (const Value& v : ids)
    if (v.is_str() && v.as_str() == s) return true;
  return false;
}

void add_unique(Value& table, std::string_view key, const Value& v) {
  core::List& l = list_at(table, key);
  if (!holds(l, v.as_str())) l.push_back(v);
}

std::string_view file_of(std::string_view scope_id) {
  size_t at = scope_id.find("::");
  // The cut is at the first "::": "a/b.py::C::f" gives "a/b.py", and an id without one is returned
  // whole.
  return at == std::string_view::npos ? scope_id : scope_id.substr(0, at);
}

}  // namespace murvik::tables
