#pragma once
// core::Value: records and documents with the host interpreter's object semantics.
// Lists and dicts are shared handles (copying a Value shares, like binding a second
// Python name); texts are immutable UTF-8; dicts keep insertion order.
//
// A Value is 16 bytes: scalars live inline, texts and containers are reference-counted
// heap objects (the empty text needs no object). Reference counts are atomic, so a
// read-only tree may be shared between threads; mutation needs outside locking.
#include <atomic>
#include <cassert>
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
  Value(unsigned long long i) noexcept;  // beyond int64: a float, as no int64 holds it
  Value(double d) noexcept;
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);

  Value(const Value& o) noexcept : kind_(o.kind_), raw_(o.raw_) { retain(); }
  Value(Value&& o) noexcept : kind_(o.kind_), raw_(o.raw_) {
    o.kind_ = Kind::None;
    o.raw_ = 0;
  }
  Value& operator=(const Value& o) noexcept {
    Value tmp(o);
    swap(tmp);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    Value tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~Value() { release(); }
  void swap(Value& o) noexcept {
    std::swap(kind_, o.kind_);
    std::swap(raw_, o.raw_);
  }

  // New containers (each call makes a distinct object).
  static Value new_list();
  static Value new_list(std::initializer_list<Value> items);
  static Value new_list(List items);
  static Value new_tuple(std::initializer_list<Value> items);
  static Value new_tuple(List items);
  static Value new_dict();
  static Value new_dict(std::initializer_list<std::pair<std::string_view, Value>> items);
  static Value new_dict(Dict items);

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
  // stays shared inside the copy). Texts are immutable and stay shared.
  Value deep_copy() const;

  // Dict conveniences: nullptr when this is not a dict or the key is absent.
  const Value* get(std::string_view key) const;
  Value* get(std::string_view key);
  // Insert-or-get on a dict (a new key goes last, holding None).
  Value& operator[](std::string_view key);
  // List/tuple element (no bounds check beyond an assert). The non-const twin keeps
  // `v[0]` from being ambiguous with the key form (0 also converts to a text).
  Value& operator[](size_t index) const;
  Value& operator[](size_t index) { return std::as_const(*this)[index]; }
  size_t size() const;  // str: code points are NOT counted here; bytes. list/tuple/dict: items.

  // How many handles share this text or container (1 for scalars and the empty text).
  // Lets conversions skip identity bookkeeping for objects that occur only once.
  uint32_t use_count() const noexcept;
  // Address of the shared payload (nullptr for scalars and the empty text): an identity key.
  const void* identity() const noexcept;

 private:
  friend class Dict;
  struct Obj {
    std::atomic<uint32_t> refs{1};
  };
  struct StrObj;
  struct ListObj;
  struct DictObj;
  // Marks a deleted slot inside a Dict's item vector; never visible outside it.
  static constexpr Kind kDead = static_cast<Kind>(0xFF);

  bool holds_obj() const noexcept { return kind_ >= Kind::Str && kind_ != kDead && p_; }
  void retain() const noexcept {
    if (holds_obj()) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (holds_obj() && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(kind_, p_);
  }
  static void destroy(Kind kind, Obj* obj) noexcept;
  Value(Kind kind, Obj* obj) noexcept : kind_(kind), p_(obj) {}

  Kind kind_ = Kind::None;
  union {
    bool b_;
    int64_t i_;
    double d_;
    Obj* p_;
    uint64_t raw_ = 0;
  };
};

// An insertion-ordered map with O(1) lookup; deleting a key keeps the order of the rest,
// assigning an existing key keeps its place. Keys are texts.
// Deleted items leave a tombstone in the item vector (so order is kept without shifting);
// the vector is compacted once tombstones outnumber live items. Small dicts are scanned
// linearly; larger ones carry an open-addressing index into the item vector.
// As with Python dicts, changing the key set while iterating is not allowed.
class Dict {
 public:
  using Item = std::pair<std::string, Value>;

  Dict();
  ~Dict();
  Dict(const Dict&);
  Dict& operator=(const Dict&);
  Dict(Dict&&) noexcept;
  Dict& operator=(Dict&&) noexcept;

  size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  bool contains(std::string_view key) const;
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  Value& operator[](std::string_view key);  // inserts None at the end when absent
  void set(std::string_view key, Value v);   // existing key keeps its place
  void put(std::string&& key, Value v);      // set, taking over the key's storage
  // put, given key_hash(key) (made ahead, e.g. on another thread).
  void put_hashed(std::string&& key, uint32_t hash, Value v);
  static uint32_t key_hash(std::string_view key) noexcept { return hash_of(key); }
  bool erase(std::string_view key);          // false when absent
  Value pop(std::string_view key, Value fallback = Value());
  void clear();
  void reserve(size_t n);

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
    Item& operator*() const { return d_->items_[pos_]; }
    Item* operator->() const { return &d_->items_[pos_]; }
    iterator& operator++() {
      pos_ = d_->next_live(pos_ + 1);
      return *this;
    }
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
    const Item& operator*() const { return d_->items_[pos_]; }
    const Item* operator->() const { return &d_->items_[pos_]; }
    const_iterator& operator++() {
      pos_ = d_->next_live(pos_ + 1);
      return *this;
    }
    bool operator==(const const_iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const const_iterator& o) const { return pos_ != o.pos_; }

   private:
    friend class Dict;
    const_iterator(const Dict* d, size_t pos) : d_(d), pos_(pos) {}
    const Dict* d_ = nullptr;
    size_t pos_ = 0;
  };

 private:
  friend class Value;
  struct Slot {
    uint32_t hash;
    uint32_t pos;  // item index + 1; 0: never used; kDeletedSlot: emptied
  };
  static constexpr uint32_t kDeletedSlot = 0xFFFFFFFFu;
  static constexpr size_t kNoPos = static_cast<size_t>(-1);

  static bool dead(const Item& item) noexcept { return item.second.kind_ == Value::kDead; }
  size_t next_live(size_t pos) const noexcept {
    while (pos < items_.size() && dead(items_[pos])) ++pos;
    return pos;
  }
  // Item position of `key`, or kNoPos; `slot` receives its index slot when indexed.
  size_t lookup(std::string_view key, uint32_t hash, size_t* slot) const;
  static uint32_t hash_of(std::string_view key) noexcept;
  // Small dicts are scanned without hashing.
  uint32_t hash_for(std::string_view key) const noexcept {
    return index_.empty() ? 0 : hash_of(key);
  }
  // Appends a key known to be absent; `hash` as hash_for gives it.
  Value& insert_new(std::string&& key, uint32_t hash, Value v);
  void remove_at(size_t pos, size_t slot);
  void rebuild_index(size_t room = 0);  // indexed for at least `room` live items
  void compact();

  std::vector<Item> items_;
  std::vector<Slot> index_;  // empty while the dict is small
  size_t live_ = 0;
  size_t head_ = 0;        // every item before this one is a tombstone
  size_t slots_used_ = 0;  // index slots ever taken (live + emptied)
};

// ---- inline accessors ---------------------------------------------------------------

struct Value::StrObj : Value::Obj {
  explicit StrObj(std::string s) : text(std::move(s)) {}
  std::string text;
};
struct Value::ListObj : Value::Obj {
  explicit ListObj(List v) : items(std::move(v)) {}
  List items;
};
struct Value::DictObj : Value::Obj {
  DictObj() = default;
  explicit DictObj(Dict d) : dict(std::move(d)) {}
  Dict dict;
};

inline Value::Value() noexcept {}
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : kind_(Kind::Bool) { b_ = b; }
inline Value::Value(int i) noexcept : kind_(Kind::Int), i_(i) {}
inline Value::Value(long i) noexcept : kind_(Kind::Int), i_(i) {}
inline Value::Value(long long i) noexcept : kind_(Kind::Int), i_(i) {}
inline Value::Value(unsigned i) noexcept : kind_(Kind::Int), i_(i) {}
inline Value::Value(double d) noexcept : kind_(Kind::Float), d_(d) {}

inline Kind Value::kind() const noexcept { return kind_; }
inline bool Value::as_bool() const {
  assert(kind_ == Kind::Bool);
  return b_;
}
inline int64_t Value::as_int() const {
  assert(kind_ == Kind::Int || kind_ == Kind::Bool);
  return kind_ == Kind::Bool ? int64_t{b_} : i_;
}
inline double Value::as_float() const {
  assert(kind_ == Kind::Float || kind_ == Kind::Int || kind_ == Kind::Bool);
  if (kind_ == Kind::Float) return d_;
  return kind_ == Kind::Int ? static_cast<double>(i_) : double{b_ ? 1.0 : 0.0};
}
inline const std::string& Value::as_str() const {
  assert(kind_ == Kind::Str);
  static const std::string kEmpty;
  return p_ ? static_cast<const StrObj*>(p_)->text : kEmpty;
}
inline List& Value::as_list() const {
  assert(kind_ == Kind::List || kind_ == Kind::Tuple);
  return static_cast<ListObj*>(p_)->items;
}
inline Dict& Value::as_dict() const {
  assert(kind_ == Kind::Dict);
  return static_cast<DictObj*>(p_)->dict;
}
inline Value& Value::operator[](size_t index) const {
  assert(index < as_list().size());
  return as_list()[index];
}
inline size_t Value::size() const {
  switch (kind_) {
    case Kind::Str:
      return p_ ? static_cast<const StrObj*>(p_)->text.size() : 0;
    case Kind::List:
    case Kind::Tuple:
      return static_cast<const ListObj*>(p_)->items.size();
    case Kind::Dict:
      return static_cast<const DictObj*>(p_)->dict.size();
    default:
      return 0;
  }
}
inline uint32_t Value::use_count() const noexcept {
  return holds_obj() ? p_->refs.load(std::memory_order_relaxed) : 1;
}
inline const void* Value::identity() const noexcept { return holds_obj() ? p_ : nullptr; }

inline size_t Dict::size() const noexcept { return live_; }
inline Dict::iterator Dict::begin() { return iterator(this, next_live(head_)); }
inline Dict::iterator Dict::end() { return iterator(this, items_.size()); }
inline Dict::const_iterator Dict::begin() const { return const_iterator(this, next_live(head_)); }
inline Dict::const_iterator Dict::end() const { return const_iterator(this, items_.size()); }

}  // namespace core
