/*
 * Implements a reference-counted dynamic value with Python-like semantics and the
 * insertion-ordered map behind its dict kind. Copying a value shares its text or container, and
 * the last handle to go ends in destroy, which like equality and deep copy walks nested containers
 * with an explicit stack. The map keeps its items in one vector and, once that outgrows a small
 * size, an open-addressing index of positions into it. Access by key goes through lookup;
 * insertion appends, removal leaves tombstones, and compaction or an index rebuild brings both
 * vectors back in step.
 */
#include "core/value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

namespace core {

// ---- construction -------------------------------------------------------------------

Value::Value(unsigned long i) noexcept : Value(static_cast<unsigned long long>(i)) {}

// Values up to 2^63 - 1 stay exact integers; larger ones are rounded to a double, so 2^64 - 1 is
// stored as 18446744073709551616.0.
Value::Value(unsigned long long i) noexcept {
  if (i <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
    kind_ = Kind::Int;
    i_ = static_cast<int64_t>(i);
  } else {
    kind_ = Kind::Float;
    d_ = static_cast<double>(i);
  }
}

Value::Value(const char* s) : Value(std::string_view(s ? s : "")) {}

Value::Value(std::string s) : kind_(Kind::Str) {
  // The empty text is a null p_, and truthy relies on that: a StrObj holding no characters would
  // count as true.
  p_ = s.empty() ? nullptr : new StrObj(std::move(s));
}

Value::Value(std::string_view s) : kind_(Kind::Str) {
  p_ = s.empty() ? nullptr : new StrObj(std::string(s));
}

Value Value::new_list() { return Value(Kind::List, new ListObj(List())); }
Value Value::new_list(std::initializer_list<Value> items) {
  return Value(Kind::List, new ListObj(List(items)));
}
Value Value::new_list(List items) { return Value(Kind::List, new ListObj(std::move(items))); }
Value Value::new_tuple(std::initializer_list<Value> items) {
  return Value(Kind::Tuple, new ListObj(List(items)));
}
Value Value::new_tuple(List items) { return Value(Kind::Tuple, new ListObj(std::move(items))); }
Value Value::new_dict() { return Value(Kind::Dict, new DictObj()); }
Value Value::new_dict(std::initializer_list<std::pair<std::string_view, Value>> items) {
  Value v(Kind::Dict, new DictObj());
  Dict& d = v.as_dict();
  d.reserve(items.size());
  // set makes a repeated key keep its first place and take its last value: {a:1, b:2, a:3} becomes
  // a:3, b:2.
  for (const auto& [key, item] : items) d.set(key, item);
  return v;
}
Value Value::new_dict(Dict items) { return Value(Kind::Dict, new DictObj(std::move(items))); }

// Freeing a deeply nested tree must not recurse once per level. Containers whose last
// handle is going are walked with an explicit stack, one level per frame, and each child
// container is taken over before its parent lets go of it; other children are dropped
// where they are. The stack grows with depth, not breadth.
namespace {

// A count of 1 means that the handle in the parent is the last one, so the walk may take the
// object over. Shared containers are left for the parent's own deletion to release.
bool sole_container(const Value& v) {
  return (v.is_sequence() || v.is_dict()) && v.use_count() == 1;
}

}  // namespace

void Value::destroy(Kind kind, Obj* obj) noexcept {
  if (kind == Kind::Str) {
    delete static_cast<StrObj*>(obj);
    return;
  }
  struct Frame {
    Kind kind;
    Obj* obj;
    size_t pos;
  };
  auto free_obj = [](const Frame& f) {
    if (f.kind == Kind::Dict) {
      delete static_cast<DictObj*>(f.obj);
    } else {
      delete static_cast<ListObj*>(f.obj);
    }
  };
  // The first frames live here; only deep trees need the heap.
  Frame inline_frames[32];
  std::vector<Frame> more;
  size_t depth = 0;
  auto push = [&](Frame f) {
    if (depth < 32) {
      inline_frames[depth] = f;
    } else {
      more.push_back(f);
    }
    ++depth;
  };
  // Frames 1 to 32 sit in the inline array and frame 33 is the first in the vector, so depth alone
  // tells where the top one is.
  auto top = [&]() -> Frame& { return depth <= 32 ? inline_frames[depth - 1] : more.back(); };
  push({kind, obj, 0});
  while (depth > 0) {
    Frame& f = top();
    Value* child = nullptr;
    if (f.kind == Kind::Dict) {
      std::vector<Dict::Item>& items = static_cast<DictObj*>(f.obj)->dict.items_;
      while (f.pos < items.size() && !sole_container(items[f.pos].second)) ++f.pos;
      if (f.pos < items.size()) child = &items[f.pos].second;
    } else {
      List& items = static_cast<ListObj*>(f.obj)->items;
      while (f.pos < items.size() && !sole_container(items[f.pos])) ++f.pos;
      if (f.pos < items.size()) child = &items[f.pos];
    }
    if (!child) {
      Frame done = f;
      if (depth > 32) more.pop_back();
      --depth;
      free_obj(done);  // only texts, scalars and shared handles are left in it
      continue;
    }
    // Advance before push: growing the vector may move the frames and leave f dangling.
    ++f.pos;
    Frame next{child->kind_, child->p_, 0};
    child->kind_ = Kind::None;  // the child's handle now belongs to the new frame
    child->raw_ = 0;
    push(next);
  }
}

// ---- observers ----------------------------------------------------------------------

bool Value::truthy() const noexcept {
  switch (kind_) {
    case Kind::None:
      return false;
    case Kind::Bool:
      return b_;
    case Kind::Int:
      return i_ != 0;
    case Kind::Float:
      return d_ != 0.0;  // NaN is true, as in Python
    case Kind::Str:
      return p_ != nullptr;
    case Kind::List:
    case Kind::Tuple:
      return !as_list().empty();
    case Kind::Dict:
      return !as_dict().empty();
  }
  return false;
}

bool Value::is(const Value& other) const noexcept {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::None:
      return true;
    case Kind::Bool:
      return b_ == other.b_;
    case Kind::Int:
      return i_ == other.i_;
    case Kind::Float:
      // Floats are compared by their bits: a NaN is itself here although it is unequal to itself
      // under ==, while 0.0 and -0.0 differ here and are equal there.
      return std::memcmp(&d_, &other.d_, sizeof d_) == 0;
    case Kind::Str:
      return p_ == other.p_ || as_str() == other.as_str();
    default:
      return p_ == other.p_;
  }
}

const Value* Value::get(std::string_view key) const {
  return kind_ == Kind::Dict ? as_dict().find(key) : nullptr;
}
Value* Value::get(std::string_view key) {
  return kind_ == Kind::Dict ? as_dict().find(key) : nullptr;
}
Value& Value::operator[](std::string_view key) {
  assert(kind_ == Kind::Dict);
  return as_dict()[key];
}

// ---- equality -----------------------------------------------------------------------

namespace {

bool is_number(Kind k) { return k == Kind::Bool || k == Kind::Int || k == Kind::Float; }

// Python compares an int with a float exactly (2**53 + 1 != 2.0**53).
bool int_equals_float(int64_t i, double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return false;
  // The cast below is defined just for the range from -2^63 up to, but not including, 2^63.
  // Rejecting 2^63 here also keeps INT64_MAX unequal to 9223372036854775808.0, to which it would
  // round as a double.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return static_cast<int64_t>(d) == i;
}

bool number_equals(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() == b.as_float();
  if (a.is_float()) return int_equals_float(b.as_int(), a.as_float());
  if (b.is_float()) return int_equals_float(a.as_int(), b.as_float());
  return a.as_int() == b.as_int();
}

bool is_container(const Value& v) { return v.is_sequence() || v.is_dict(); }

// Compares everything but the contents of two containers of the same kind.
bool shallow_equals(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (is_number(ka) && is_number(kb)) return number_equals(a, b);
  if (ka != kb) return false;
  switch (ka) {
    case Kind::None:
      return true;
    case Kind::Str:
      return a.as_str() == b.as_str();
    default:
      return a.size() == b.size();
  }
}

}  // namespace

bool Value::operator==(const Value& other) const {
  if (!shallow_equals(*this, other)) return false;
  if (!is_container(*this) || p_ == other.p_) return true;
  // One frame per pair of containers being compared, so depth costs heap, not stack.
  struct Frame {
    const Value* a;
    const Value* b;
    size_t pos;
  };
  std::vector<Frame> stack{{this, &other, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value* x = nullptr;
    const Value* y = nullptr;
    if (f.a->is_dict()) {
      const Dict& da = f.a->as_dict();
      size_t pos = da.next_live(f.pos);
      if (pos >= da.items_.size()) {
        stack.pop_back();
        continue;
      }
      // Saved before the push_back at the end of the loop, which may move the frames and
      // invalidate f.
      f.pos = pos + 1;
      const Dict::Item& item = da.items_[pos];
      // With equal sizes and unique keys, finding each key of a in b is enough to prove the key
      // sets equal, whatever their order.
      y = f.b->as_dict().find(item.first);
      if (!y) return false;
      x = &item.second;
    } else {
      const List& la = f.a->as_list();
      if (f.pos >= la.size()) {
        stack.pop_back();
        continue;
      }
      x = &la[f.pos];
      y = &f.b->as_list()[f.pos];
      ++f.pos;
    }
    if (!shallow_equals(*x, *y)) return false;
    if (is_container(*x) && !x->is(*y)) stack.push_back({x, y, 0});
  }
  return true;
}

// ---- deep copy ----------------------------------------------------------------------

Value Value::deep_copy() const {
  if (!is_container(*this)) return *this;
  // Copies of objects that have more than one handle, so that sharing is kept; an object
  // with one handle can be met only once.
  std::unordered_map<const Obj*, Value> memo;
  struct Frame {
    const Value* src;  // the source tree is not changed while copying
    Value dst;
  };
  std::vector<Frame> stack;
  // Returns an empty container at once and queues the filling; dst is a handle to the same object,
  // so items added later show up in the parent that already holds it. Scalars and texts come back
  // as plain handle copies.
  auto copy_of = [&](const Value& src) -> Value {
    if (!is_container(src)) return src;
    bool shared = src.use_count() > 1;
    if (shared) {
      auto it = memo.find(src.p_);
      if (it != memo.end()) return it->second;
    }
    Value dst;
    if (src.is_dict()) {
      dst = new_dict();
      dst.as_dict().reserve(src.as_dict().size());
    } else {
      dst = Value(src.kind_, new ListObj(List()));
      dst.as_list().reserve(src.as_list().size());
    }
    // Recorded while still empty: a second handle met before this copy is filled must get the same
    // object.
    if (shared) memo.emplace(src.p_, dst);
    stack.push_back({&src, dst});
    return dst;
  };
  Value root = copy_of(*this);
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.src->is_dict()) {
      Dict& out = f.dst.as_dict();
      // Keys of the source are unique and out starts empty, so insert_new can skip the lookup.
      for (const Dict::Item& item : f.src->as_dict())
        out.insert_new(std::string(item.first), out.hash_for(item.first), copy_of(item.second));
    } else {
      List& out = f.dst.as_list();
      for (const Value& item : f.src->as_list()) out.push_back(copy_of(item));
    }
  }
  return root;
}

// ---- Dict ---------------------------------------------------------------------------

namespace {
// Up to this many items a scan comparing sizes first beats hashing, and records of a
// dozen keys need no index allocation.
constexpr size_t kSmallDict = 16;
}

uint32_t Dict::hash_of(std::string_view key) noexcept {
  uint64_t h = std::hash<std::string_view>{}(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

Dict::Dict() = default;
Dict::~Dict() = default;
Dict::Dict(Dict&& o) noexcept
    : items_(std::move(o.items_)),
      index_(std::move(o.index_)),
      live_(o.live_),
      head_(o.head_),
      slots_used_(o.slots_used_) {
  // The moved-from dict must be a valid empty one; leftover counts would no longer match its
  // vectors.
  o.items_.clear();
  o.index_.clear();
  o.live_ = o.head_ = o.slots_used_ = 0;
}

Dict& Dict::operator=(Dict&& o) noexcept {
  if (this != &o) {
    // The former contents live in old until the end of this block, so o stays valid even when it
    // is nested in one of this dict's own values, and their destructors run after the new state is
    // complete.
    Dict old(std::move(*this));
    items_ = std::move(o.items_);
    index_ = std::move(o.index_);
    live_ = o.live_;
    head_ = o.head_;
    slots_used_ = o.slots_used_;
    o.items_.clear();
    o.index_.clear();
    o.live_ = o.head_ = o.slots_used_ = 0;
  }
  return *this;
}

Dict::Dict(const Dict& o) {
  items_.reserve(o.live_);
  // Iterating visits live items, so the copy has no tombstones and head_ stays 0. Containers among
  // the values are shared, not cloned.
  for (const Item& item : o) items_.push_back(item);
  live_ = items_.size();
  if (live_ > kSmallDict) rebuild_index();
}

Dict& Dict::operator=(const Dict& o) {
  if (this != &o) {
    Dict tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

void Dict::reserve(size_t n) {
  items_.reserve(n);
  // A dict that is to grow large is indexed for its final size at once, so that it is not
  // re-indexed at every doubling on the way.
  if (n > kSmallDict && n > live_ && (slots_used_ + (n - live_)) * 3 > index_.size() * 2)
    rebuild_index(n);
}

size_t Dict::lookup(std::string_view key, uint32_t hash, size_t* slot) const {
  if (index_.empty()) {
    for (size_t i = head_; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (!dead(item) && item.first.size() == key.size() &&
          std::memcmp(item.first.data(), key.data(), key.size()) == 0)
        return i;
    }
    return kNoPos;
  }
  size_t mask = index_.size() - 1;
  // Linear probing ends because insert_new and rebuild_index keep at least a third of the slots
  // untouched.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = index_[i];
    if (s.pos == 0) return kNoPos;
    // An emptied slot is stepped over, not taken as the end: a key that once collided with it may
    // sit further on.
    if (s.pos != kDeletedSlot && s.hash == hash && items_[s.pos - 1].first == key) {
      if (slot) *slot = i;
      return s.pos - 1;
    }
  }
}

// Appends before touching the index, so a rebuild picks the new item up by itself and computes its
// hash anew; the hash passed in, 0 for an unindexed dict, is used just when a single slot is
// filled.
Value& Dict::insert_new(std::string&& key, uint32_t hash, Value v) {
  items_.emplace_back(std::move(key), std::move(v));
  ++live_;
  if (index_.empty()) {
    if (items_.size() > kSmallDict) rebuild_index();
  } else if ((slots_used_ + 1) * 3 > index_.size() * 2) {
    rebuild_index();
  } else {
    size_t mask = index_.size() - 1;
    size_t i = hash & mask;
    while (index_[i].pos != 0 && index_[i].pos != kDeletedSlot) i = (i + 1) & mask;
    // Refilling an emptied slot does not raise the count, which already includes it.
    if (index_[i].pos == 0) ++slots_used_;
    index_[i] = {hash, static_cast<uint32_t>(items_.size())};
  }
  return items_.back().second;
}

// Sizes the table for a load of at most two thirds, then doubles it if it has under two slots per
// item. For 17 items, 16 slots fail (32 < 54), 32 pass (64), and 32 < 34 doubles that to 64;
// insert_new then rebuilds at the 43rd slot.
void Dict::rebuild_index(size_t room) {
  const size_t want = std::max(live_, room);
  size_t cap = 16;
  while (cap * 2 < want * 3 + 3) cap *= 2;
  // Leave room to grow before the next rebuild.
  if (cap < want * 2) cap *= 2;
  index_.assign(cap, Slot{0, 0});
  slots_used_ = 0;
  size_t mask = cap - 1;
  for (size_t pos = head_; pos < items_.size(); ++pos) {
    if (dead(items_[pos])) continue;
    uint32_t h = hash_of(items_[pos].first);
    size_t i = h & mask;
    while (index_[i].pos != 0) i = (i + 1) & mask;
    index_[i] = {h, static_cast<uint32_t>(pos + 1)};
    ++slots_used_;
  }
}

// Closes the gaps in order by moving live items down. Positions change, so the index has to be
// rebuilt, or dropped when the scan suffices.
void Dict::compact() {
  size_t out = 0;
  for (size_t pos = head_; pos < items_.size(); ++pos) {
    if (dead(items_[pos])) continue;
    if (out != pos) items_[out] = std::move(items_[pos]);
    ++out;
  }
  items_.resize(out);
  head_ = 0;
  if (live_ > kSmallDict) {
    rebuild_index();
  } else {
    std::vector<Slot>().swap(index_);
    slots_used_ = 0;
  }
}

void Dict::remove_at(size_t pos, size_t slot) {
  Item& item = items_[pos];
  std::string().swap(item.first);
  // Release the value before marking the item: a handle whose kind is kDead is not counted as
  // holding an object, so its reference would leak.
  item.second = Value();
  item.second.kind_ = Value::kDead;
  --live_;
  if (!index_.empty()) index_[slot].pos = kDeletedSlot;
  if (live_ == 0) {
    clear();
    return;
  }
  // Trailing tombstones can simply go (their index slots are already emptied).
  while (!items_.empty() && dead(items_.back())) items_.pop_back();
  // Moving head_ past leading tombstones keeps repeated removal from the front from scanning the
  // same dead items again.
  if (pos == head_) head_ = next_live(head_);
  size_t tombstones = items_.size() - live_;
  // With 5 live items, 16 tombstones are tolerated and the 17th triggers compaction; with 40 live
  // ones it takes 41.
  if (tombstones > kSmallDict && tombstones > live_) compact();
}

bool Dict::contains(std::string_view key) const {
  return lookup(key, hash_for(key), nullptr) != kNoPos;
}

Value* Dict::find(std::string_view key) {
  size_t pos = lookup(key, hash_for(key), nullptr);
  return pos == kNoPos ? nullptr : &items_[pos].second;
}

const Value* Dict::find(std::string_view key) const {
  size_t pos = lookup(key, hash_for(key), nullptr);
  return pos == kNoPos ? nullptr : &items_[pos].second;
}

Value& Dict::operator[](std::string_view key) {
  uint32_t h = hash_for(key);
  size_t pos = lookup(key, h, nullptr);
  return pos == kNoPos ? insert_new(std::string(key), h, Value()) : items_[pos].second;
}

void Dict::set(std::string_view key, Value v) {
  uint32_t h = hash_for(key);
  size_t pos = lookup(key, h, nullptr);
  if (pos == kNoPos) {
    insert_new(std::string(key), h, std::move(v));
  } else {
    items_[pos].second = std::move(v);
  }
}

// The key is moved from just when it is absent; for an existing key the stored text stays and the
// caller's string is left as it was.
void Dict::put(std::string&& key, Value v) {
  uint32_t h = hash_for(key);
  size_t pos = lookup(key, h, nullptr);
  if (pos == kNoPos) {
    insert_new(std::move(key), h, std::move(v));
  } else {
    items_[pos].second = std::move(v);
  }
}

// A hash that is not key_hash(key) would make the lookup in an indexed dict miss, and the key
// could be added twice.
void Dict::put_hashed(std::string&& key, uint32_t hash, Value v) {
  const uint32_t h = index_.empty() ? 0 : hash;  // as hash_for gives it
  size_t pos = lookup(key, h, nullptr);
  if (pos == kNoPos) {
    insert_new(std::move(key), h, std::move(v));
  } else {
    items_[pos].second = std::move(v);
  }
}

bool Dict::erase(std::string_view key) {
  size_t slot = 0;
  size_t pos = lookup(key, hash_for(key), &slot);
  if (pos == kNoPos) return false;
  remove_at(pos, slot);
  return true;
}

Value Dict::pop(std::string_view key, Value fallback) {
  size_t slot = 0;
  size_t pos = lookup(key, hash_for(key), &slot);
  if (pos == kNoPos) return fallback;
  // Taken out first, because remove_at resets the value in place.
  Value out = std::move(items_[pos].second);
  remove_at(pos, slot);
  return out;
}

void Dict::clear() {
  // Swap out first: dropping the values may run arbitrary destructors.
  std::vector<Item> old;
  old.swap(items_);
  std::vector<Slot>().swap(index_);
  live_ = head_ = slots_used_ = 0;
}

}  // namespace core
