#pragma once
// core::Value: records and documents with the host interpreter's object semantics.
// Lists and dicts are shared handles (copying a Value shares, like binding a second
// Python name); texts are immutable UTF-8; dicts keep insertion order.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

enum class Kind : uint8_t { None, Bool, Int, Float, Str, List, Tuple, Dict };

class Value;
class Dict;
using List = std::vector<Value>;

class Value {
 public:
  Value() noexcept;  // None
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  Value(int i) noexcept;
  Value(long i) noexcept;
  Value(long long i) noexcept;
  Value(unsigned i) noexcept;
  Value(unsigned long i) noexcept;
  Value(unsigned long long i) noexcept;
  Value(double d) noexcept;
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);

  // New containers (each call makes a distinct object).
  static Value new_list();
  static Value new_list(std::initializer_list<Value> items);
  static Value new_list(List items);
  static Value new_tuple(std::initializer_list<Value> items);
  static Value new_tuple(List items);
  static Value new_dict();
  static Value new_dict(std::initializer_list<std::pair<std::string_view, Value>> items);

  Kind kind() const noexcept;
  bool is_none() const noexcept { return kind() == Kind::None; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_int() const noexcept { return kind() == Kind::Int; }
  bool is_float() const noexcept { return kind() == Kind::Float; }
  bool is_str() const noexcept { return kind() == Kind::Str; }
  bool is_list() const noexcept { return kind() == Kind::List; }
  bool is_tuple() const noexcept { return kind() == Kind::Tuple; }
  bool is_sequence() const noexcept { return is_list() || is_tuple(); }
  bool is_dict() const noexcept { return kind() == Kind::Dict; }

  // Accessors; calling one on the wrong kind is a programming error (asserts).
  bool as_bool() const;
  int64_t as_int() const;
  double as_float() const;
  const std::string& as_str() const;
  List& as_list() const;  // also for tuples; mutable through any handle, as in Python
  Dict& as_dict() const;

  // Python truthiness (None, False, 0, 0.0, "", empty containers are false).
  bool truthy() const noexcept;

  // Identity of shared objects (`is`): same list/dict handle; for other kinds, equal value.
  bool is(const Value& other) const noexcept;

  // Python `==` (1 == 1.0 == True; list != tuple; dict order does not matter).
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  // A copy that shares nothing with the original (copy.deepcopy; a shared sub-object
  // stays shared inside the copy).
  Value deep_copy() const;

  // Dict conveniences: nullptr when this is not a dict or the key is absent.
  const Value* get(std::string_view key) const;
  Value* get(std::string_view key);
  // Insert-or-get on a dict (a new key goes last, holding None).
  Value& operator[](std::string_view key);
  // List/tuple element (no bounds check beyond an assert).
  Value& operator[](size_t index) const;
  size_t size() const;  // str: code points are NOT counted here; bytes. list/tuple/dict: items.

 private:
  struct Rep;
  Kind kind_ = Kind::None;
  union {
    bool b_;
    int64_t i_;
    double d_;
  };
  std::shared_ptr<void> obj_;  // str, list/tuple, dict payload
};

// An insertion-ordered map with O(1) lookup; deleting a key keeps the order of the rest,
// assigning an existing key keeps its place. Keys are texts.
class Dict {
 public:
  using Item = std::pair<std::string, Value>;

  Dict();
  ~Dict();
  Dict(const Dict&);
  Dict& operator=(const Dict&);

  size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  bool contains(std::string_view key) const;
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  Value& operator[](std::string_view key);  // inserts None at the end when absent
  void set(std::string_view key, Value v);   // existing key keeps its place
  bool erase(std::string_view key);          // false when absent
  Value pop(std::string_view key, Value fallback = Value());
  void clear();

  // Iteration in insertion order over live items.
  class iterator;
  class const_iterator;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  class iterator {
   public:
    using value_type = Item;
    iterator() = default;
    Item& operator*() const;
    Item* operator->() const;
    iterator& operator++();
    bool operator==(const iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const iterator& o) const { return pos_ != o.pos_; }

   private:
    friend class Dict;
    iterator(Dict* d, size_t pos) : d_(d), pos_(pos) {}
    Dict* d_ = nullptr;
    size_t pos_ = 0;
  };
  class const_iterator {
   public:
    using value_type = Item;
    const_iterator() = default;
    const Item& operator*() const;
    const Item* operator->() const;
    const_iterator& operator++();
    bool operator==(const const_iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const const_iterator& o) const { return pos_ != o.pos_; }

   private:
    friend class Dict;
    const_iterator(const Dict* d, size_t pos) : d_(d), pos_(pos) {}
    const Dict* d_ = nullptr;
    size_t pos_ = 0;
  };

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace core
