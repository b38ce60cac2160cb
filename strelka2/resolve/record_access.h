#pragma once
// Reading per-file records and structure items. The resolution passes trust their
// producer: a key they require that is missing, or a value of the wrong kind, is a defect
// of the record, reported as RecordError (the module raises it as KeyError or TypeError)
// rather than read as empty.
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/value.h"

namespace strelka2 {

class RecordError : public std::runtime_error {
 public:
  enum class Kind { missing_key, wrong_type };
  RecordError(Kind kind, std::string key, const std::string& what)
      : std::runtime_error(what), kind_(kind), key_(std::move(key)) {}
  Kind kind() const noexcept { return kind_; }
  // The key that was missing or held the wrong kind of value.
  const std::string& key() const noexcept { return key_; }

 private:
  Kind kind_;
  std::string key_;
};

// d[key] as a text; RecordError when `d` is no dict, the key is absent or not a text.
const std::string& required_str(const core::Value& d, std::string_view key);
// d[key] as a list; RecordError as above.
const core::List& required_list(const core::Value& d, std::string_view key);
// d.get(key) as a list: an empty list when absent or no value; RecordError for another kind.
const core::List& list_or_empty(const core::Value& d, std::string_view key);
// d.get(key) as a text, or nullptr when absent or no value; RecordError for another kind.
const std::string* optional_str(const core::Value& d, std::string_view key);
// A list element that must be a text (an entry of `_static_fns`, `extends`, `resolved`).
const std::string& str_entry(const core::Value& v, std::string_view list_key);
// The dict a record's list holds (an import record, a structure item).
const core::Value& dict_entry(const core::Value& v, std::string_view list_key);
// Python truthiness of d.get(key).
bool truthy_key(const core::Value& d, std::string_view key);

}  // namespace strelka2
