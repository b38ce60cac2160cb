/*
 * Reads typed fields out of dynamic records and throws RecordError, naming the key, when the shape
 * is wrong. The required readers reject a missing key, while the optional ones treat it like a
 * none value. Results are references or pointers into the record, so they are valid only while it
 * stays alive and unchanged.
 */
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// A static list, so that list_or_empty can return a reference that outlives the call.
const core::List& empty_list() {
  static const core::List kEmpty;
  return kEmpty;
}

[[noreturn]] void missing(std::string_view key) {
  throw RecordError(RecordError::Kind::missing_key, std::string(key),
                    "record has no key '" + std::string(key) + "'");
}

[[noreturn]] void wrong(std::string_view key, std::string_view expected) {
  throw RecordError(RecordError::Kind::wrong_type, std::string(key),
                    "record key '" + std::string(key) + "' must hold " + std::string(expected));
}

// Checks for a map first, so a record of the wrong type is reported as such and not as a missing
// key.
const core::Value& required(const core::Value& d, std::string_view key) {
  if (!d.is_dict()) wrong(key, "a map around it");
  const core::Value* v = d.get(key);
  if (!v) missing(key);
  return *v;
}

}  // namespace

const std::string& required_str(const core::Value& d, std::string_view key) {
  const core::Value& v = required(d, key);
  if (!v.is_str()) wrong(key, "a text");
  return v.as_str();
}

const core::List& required_list(const core::Value& d, std::string_view key) {
  const core::Value& v = required(d, key);
  if (!v.is_sequence()) wrong(key, "a list");
  return v.as_list();
}

// Absent and none both read as empty, but another non-sequence value still throws.
const core::List& list_or_empty(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  if (!v || v->is_none()) return empty_list();
  if (!v->is_sequence()) wrong(key, "a list");
  return v->as_list();
}

const std::string* optional_str(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  if (!v || v->is_none()) return nullptr;
  if (!v->is_str()) wrong(key, "a text");
  return &v->as_str();
}

// The error names the list that holds the entry, since the entry has no key of its own.
const std::string& str_entry(const core::Value& v, std::string_view list_key) {
  if (!v.is_str()) wrong(list_key, "texts");
  return v.as_str();
}

const core::Value& dict_entry(const core::Value& v, std::string_view list_key) {
  if (!v.is_dict()) wrong(list_key, "maps");
  return v;
}

// Does no type check: an absent key is false, and otherwise the value's own truthiness decides.
bool truthy_key(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  return v && v->truthy();
}

}  // namespace strelka2
