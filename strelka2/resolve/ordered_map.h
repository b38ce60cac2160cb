#pragma once
// Insertion-ordered hash maps and sets for the resolution tables, keyed by a text or by a
// pair of texts. They behave as the host's dicts and sets do where the tables reach a
// host: iteration in first-insertion order, and assigning to a present key keeps its
// place. Lookups take views, so probing never builds a key.
//
// Entries live in a deque, whose elements never move, so a value found stays where it is
// while the map grows.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace strelka2 {

// A pair of texts: a member key (container id, bare name) or a link (class id, partner).
struct StrPair {
  std::string first, second;
};
struct StrPairView {
  std::string_view first, second;
  friend bool operator==(const StrPairView&, const StrPairView&) = default;
};

template <class K>
struct OrderedKey;

template <>
struct OrderedKey<std::string> {
  using View = std::string_view;
  static View view(const std::string& k) noexcept { return k; }
  static std::string make(View v) { return std::string(v); }
  static size_t hash(View v) noexcept { return std::hash<std::string_view>{}(v); }
};

template <>
struct OrderedKey<StrPair> {
  using View = StrPairView;
  static View view(const StrPair& k) noexcept { return {k.first, k.second}; }
  static StrPair make(View v) { return {std::string(v.first), std::string(v.second)}; }
  static size_t hash(View v) noexcept {
    size_t h = std::hash<std::string_view>{}(v.first);
    return h ^
           (std::hash<std::string_view>{}(v.second) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

// An open-addressing index of positions in a sequence held elsewhere. Each slot keeps its
// key's hash, so growing never rereads a key and a probe compares keys only on a hash
// match; positions stay valid however the sequence's elements move.
class PositionIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  static uint32_t hash_of(size_t h) noexcept { return static_cast<uint32_t>(h ^ (h >> 32)); }
  bool empty() const noexcept { return slots_.empty(); }
  // The position under hash `h` that `is_key(position)` accepts, or npos.
  template <class IsKey>
  size_t find(uint32_t h, IsKey&& is_key) const {
    if (slots_.empty()) return npos;
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.pos == 0) return npos;
      if (slot.hash == h && is_key(static_cast<size_t>(slot.pos - 1))) return slot.pos - 1;
    }
  }
  // Adds a position whose key is not in the index yet.
  void insert(uint32_t h, size_t position) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t mask = slots_.size() - 1;
    size_t s = h & mask;
    while (slots_[s].pos != 0) s = (s + 1) & mask;
    slots_[s] = Slot{h, static_cast<uint32_t>(position + 1)};
    ++used_;
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t pos = 0;  // position + 1; 0: free
  };
  void grow() {
    std::vector<Slot> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.pos == 0) continue;
      size_t s = slot.hash & mask;
      while (bigger[s].pos != 0) s = (s + 1) & mask;
      bigger[s] = slot;
    }
    slots_ = std::move(bigger);
  }

  std::vector<Slot> slots_;  // a power of two in size, at most three quarters used
  size_t used_ = 0;
};

template <class K, class V>
class OrderedMap {
 public:
  using Traits = OrderedKey<K>;
  using View = typename Traits::View;
  struct Entry {
    K key;
    V value;
  };
  static constexpr size_t npos = PositionIndex::npos;

  OrderedMap() = default;

  size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  bool contains(View k) const { return position(k) != npos; }
  V* find(View k) {
    const size_t at = position(k);
    return at == npos ? nullptr : &entries_[at].value;
  }
  const V* find(View k) const {
    const size_t at = position(k);
    return at == npos ? nullptr : &entries_[at].value;
  }
  // The value under `k`, a default one appended at the end when absent; `inserted` tells.
  V& emplace(View k, bool* inserted = nullptr) {
    const uint32_t h = hash_of(k);
    const size_t at = locate(k, h);
    if (inserted) *inserted = at == npos;
    if (at != npos) return entries_[at].value;
    entries_.push_back(Entry{Traits::make(k), V{}});
    index_.insert(h, entries_.size() - 1);
    return entries_.back().value;
  }
  // emplace of a key already made, given its key_hash (both done ahead, e.g. on other
  // threads).
  V& emplace_made(K&& key, uint32_t h) {
    const size_t at = locate(Traits::view(key), h);
    if (at != npos) return entries_[at].value;
    entries_.push_back(Entry{std::move(key), V{}});
    index_.insert(h, entries_.size() - 1);
    return entries_.back().value;
  }
  static uint32_t key_hash(View k) noexcept { return hash_of(k); }
  V& operator[](View k) { return emplace(k); }
  void set(View k, V v) { emplace(k) = std::move(v); }
  // Entries by insertion position; npos for an absent key.
  size_t position(View k) const { return locate(k, hash_of(k)); }
  const Entry& at(size_t position) const { return entries_[position]; }
  Entry& at(size_t position) { return entries_[position]; }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  static uint32_t hash_of(View k) noexcept { return PositionIndex::hash_of(Traits::hash(k)); }
  size_t locate(View k, uint32_t h) const {
    return index_.find(h, [&](size_t p) { return Traits::view(entries_[p].key) == k; });
  }

  std::deque<Entry> entries_;
  PositionIndex index_;
};

// A set that remembers insertion order (the order the tables were filled in).
template <class K>
class OrderedSet {
 public:
  using View = typename OrderedKey<K>::View;
  // True when `k` was not yet a member.
  bool add(View k) {
    bool inserted = false;
    map_.emplace(k, &inserted);
    return inserted;
  }
  bool contains(View k) const { return map_.contains(k); }
  size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }

  class const_iterator {
   public:
    using Inner = typename OrderedMap<K, char>::Entry;
    using Base = typename std::deque<Inner>::const_iterator;
    explicit const_iterator(Base it) : it_(it) {}
    const K& operator*() const { return it_->key; }
    const K* operator->() const { return &it_->key; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }
    bool operator!=(const const_iterator& o) const { return it_ != o.it_; }

   private:
    Base it_;
  };
  const_iterator begin() const { return const_iterator(map_.begin()); }
  const_iterator end() const { return const_iterator(map_.end()); }

 private:
  OrderedMap<K, char> map_;
};

// A list of distinct ids in registration order. Short lists are searched in place; a list
// that grows long (a popular name) gets a hash index so that appending stays O(1).
class IdList {
 public:
  // Appends `id` unless the list holds it already; true when appended.
  bool add(std::string_view id) {
    const bool indexed = !index_.empty();
    const uint32_t h = indexed ? hash_of(id) : 0;
    if (locate(id, h) != PositionIndex::npos) return false;
    ids_.emplace_back(id);
    if (indexed) {
      index_.insert(h, ids_.size() - 1);
    } else if (ids_.size() > kScanMax) {
      for (size_t i = 0; i < ids_.size(); ++i) index_.insert(hash_of(ids_[i]), i);
    }
    return true;
  }
  bool contains(std::string_view id) const {
    return locate(id, index_.empty() ? 0 : hash_of(id)) != PositionIndex::npos;
  }
  const std::vector<std::string>& ids() const noexcept { return ids_; }
  size_t size() const noexcept { return ids_.size(); }
  bool empty() const noexcept { return ids_.empty(); }
  const std::string& operator[](size_t i) const { return ids_[i]; }
  auto begin() const { return ids_.begin(); }
  auto end() const { return ids_.end(); }

 private:
  static constexpr size_t kScanMax = 8;
  static uint32_t hash_of(std::string_view s) noexcept {
    return PositionIndex::hash_of(std::hash<std::string_view>{}(s));
  }
  // `h` is read only once the list is indexed.
  size_t locate(std::string_view id, uint32_t h) const {
    if (!index_.empty()) return index_.find(h, [&](size_t p) { return ids_[p] == id; });
    for (size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] == id) return i;
    return PositionIndex::npos;
  }

  std::vector<std::string> ids_;
  PositionIndex index_;  // positions in ids_, once the list grows long
};

// The shapes the resolution tables share.
using IdSet = OrderedSet<std::string>;
using IdsByName = OrderedMap<std::string, IdList>;  // bare name -> ids in registration order

}  // namespace strelka2
