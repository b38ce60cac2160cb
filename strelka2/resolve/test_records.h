#pragma once
// Small hand-made per-file records and structure items for the resolution tests.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"

namespace strelka2::test_records {

using core::Value;

inline Value strs(std::initializer_list<std::string_view> items) {
  core::List out;
  for (std::string_view s : items) out.emplace_back(s);
  return Value::new_list(std::move(out));
}

inline Value import_record(std::string_view source) {
  return Value::new_dict({{"source", Value(source)}, {"is_wildcard", Value(false)}});
}

// A record with `path`, `language`, `imports` (one record per source) and `structure`.
inline Value record(std::string_view path, std::string_view language,
                    std::initializer_list<std::string_view> imports = {},
                    std::vector<Value> structure = {}) {
  core::List imps;
  for (std::string_view s : imports) imps.push_back(import_record(s));
  return Value::new_dict({{"path", Value(path)},
                          {"language", Value(language)},
                          {"imports", Value::new_list(std::move(imps))},
                          {"structure", Value::new_list(std::move(structure))}});
}

// A structure item with the keys the resolution passes read.
inline Value item(std::string_view name, std::string_view qualified_name, std::string_view type,
                  std::vector<Value> children = {}) {
  return Value::new_dict({{"name", Value(name)},
                          {"qualified_name", Value(qualified_name)},
                          {"type", Value(type)},
                          {"children", Value::new_list(std::move(children))}});
}

inline Value with(Value dict, std::string_view key, Value v) {
  dict.as_dict().set(key, std::move(v));
  return dict;
}

// The i-th import record of a record.
inline const Value& import_of(const Value& r, size_t i) { return (*r.get("imports"))[i]; }

inline std::vector<std::string> resolved_of(const Value& r, size_t i) {
  std::vector<std::string> out;
  for (const Value& p : import_of(r, i).get("resolved")->as_list()) out.push_back(p.as_str());
  return out;
}

inline bool intent_of(const Value& r, size_t i) {
  return import_of(r, i).get("local_intent")->as_bool();
}

}  // namespace strelka2::test_records
