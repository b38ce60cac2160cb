#pragma once
// Small shared helpers of the index's table code: required keys, lists under a key.
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik::tables {

using core::Value;

// map[key]; KeyError naming the key when absent, TypeError when `map` is not a map.
const Value& require(const Value& map, std::string_view key);
// map.get(key): nullptr when absent or when `map` is not a map.
const Value* get(const Value& map, std::string_view key);
// The text a record holds; TypeError naming `what` when it is not one.
const std::string& text(const Value& v, std::string_view what);
// The elements of a list (or tuple); TypeError naming `what` otherwise.
const core::List& list(const Value& v, std::string_view what);
// table.setdefault(key, []): the list under `key`, created empty at the end when absent.
core::List& list_at(Value& table, std::string_view key);
// list_at for keys that come in runs: a repeat of the last key skips the lookup. The last
// key's text must stay alive until the next call.
class RunAppender {
 public:
  explicit RunAppender(Value& table) : table_(table) {}
  core::List& operator()(std::string_view key) {
    if (list_ == nullptr || key != key_) {
      list_ = &list_at(table_, key);
      key_ = key;
    }
    return *list_;
  }

 private:
  Value& table_;
  core::List* list_ = nullptr;
  std::string_view key_;
};
// Appends `v` to the list under `key` unless that list holds an equal text already.
void add_unique(Value& table, std::string_view key, const Value& v);
// True when a list of texts holds `s`.
bool holds(const core::List& ids, std::string_view s);
// The text before the first "::" (all of it when there is none).
std::string_view file_of(std::string_view scope_id);

}  // namespace murvik::tables
