#pragma once
// Structure items: the working declaration tree of one file. Items live in a pool and
// keep their addresses while passes move them between children lists, so every list
// of the tree shares the items themselves. Each item remembers the order its keys were
// first set in, since items of different origins order their keys differently; the
// tree becomes a core::Value only once, at the end.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"
#include "strelka2/constants.h"

namespace strelka2 {

enum class Key : uint8_t {
  name,
  qualified_name,
  type,
  name_inferred,
  start_line,
  end_line,
  start_byte,
  end_byte,
  children,
  static_,
  parameters,
  signature,
  param_defaults,
  returns,
  extends,
  impl,
  fields,
  decorators,
  docstring,
  recv,
  count_
};

struct Item {
  std::string name, qualified_name, type;
  int64_t start_line = 0, end_line = 0;
  uint32_t start_byte = 0, end_byte = 0;
  std::vector<Item*> children;
  std::vector<std::string> parameters;
  std::string signature, returns, docstring, recv;
  std::vector<std::pair<std::string, std::string>> param_defaults;
  std::vector<std::string> extends, fields, decorators;

  bool has(Key k) const { return (present_ >> static_cast<unsigned>(k)) & 1u; }
  // Records that key k is set; a key set again keeps its first place.
  void mark(Key k) {
    if (has(k)) return;
    present_ |= 1u << static_cast<unsigned>(k);
    order_[size_++] = k;
  }
  // The keys in the order they were first set.
  const Key* keys_begin() const { return order_.data(); }
  const Key* keys_end() const { return order_.data() + size_; }

  bool is_callable() const { return is_function_kind(type); }
  bool has_bytes() const { return has(Key::start_byte) && has(Key::end_byte); }

 private:
  uint32_t present_ = 0;
  std::array<Key, static_cast<size_t>(Key::count_)> order_{};
  uint8_t size_ = 0;
};

using ItemList = std::vector<Item*>;

class ItemPool {
 public:
  Item* make() { return &items_.emplace_back(); }

 private:
  std::deque<Item> items_;
};

// The flat view: every item of the tree, each followed by all items under it.
ItemList flatten_for_call_attribution(const ItemList& tree);

// qualified_name := prefix + "." + name (name alone for an empty prefix), then the same
// for the whole subtree with each item's new name as prefix.
void requalify(Item* item, std::string_view prefix);

// A copy of the tree as values, without the internal keys (start_byte, end_byte, _recv,
// _static, _impl), `children` last in every item.
core::Value strip_internal_fields(const ItemList& tree);

// The item's public key name ("_static" for Key::static_, ...).
std::string_view key_name(Key k);

}  // namespace strelka2
