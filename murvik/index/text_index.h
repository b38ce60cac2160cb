#pragma once
// Flat text tables for the scans of name resolution and search: texts packed in one buffer
// (a substring scan reads memory in order instead of chasing one pointer per text), and
// postings from a text to the positions filed under it, without a container per text.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murvik {

// Texts by position, each stored followed by a NUL byte.
class TextBlob {
 public:
  void add(std::string_view s);
  // add(str.lower(s)), with no copy for ASCII text.
  void add_lower(std::string_view s);
  size_t size() const noexcept { return start_.empty() ? 0 : start_.size() - 1; }
  std::string_view at(size_t i) const {
    return std::string_view(buf_).substr(start_[i], start_[i + 1] - start_[i] - 1);
  }
  // Calls f(i) for every text that contains `needle`, in ascending order, until f returns
  // false.
  template <class F>
  void containing(std::string_view needle, F&& f) const;

 private:
  std::string buf_;
  std::vector<uint32_t> start_{0};
  std::array<uint32_t, 256> count_{};  // occurrences of each byte in buf_
};

// Text view -> 32-bit value, open addressing: no allocation per key. The texts the keys
// view must outlive the map and never move.
class TextMap {
 public:
  // The value under `key`; when absent it is inserted holding `fresh` and *inserted is set.
  uint32_t& emplace(std::string_view key, uint32_t fresh, bool* inserted = nullptr) {
    return emplace_hashed(key, hash_of(key), fresh, inserted);
  }
  // emplace with the key's hash_of already known (computed on another thread).
  uint32_t& emplace_hashed(std::string_view key, uint32_t hash, uint32_t fresh,
                           bool* inserted = nullptr);
  const uint32_t* find(std::string_view key) const;
  size_t size() const noexcept { return used_; }
  void reserve(size_t n);
  static uint32_t hash_of(std::string_view key) noexcept;

 private:
  struct Slot {
    const char* data = nullptr;  // nullptr: empty
    uint32_t len = 0;
    uint32_t hash = 0;
    uint32_t value = 0;
  };
  size_t probe(std::string_view key, uint32_t hash) const;
  void grow(size_t min_slots);
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Text -> positions in the order they were added (keys as TextMap takes them).
class Postings {
 public:
  void add(std::string_view key, uint32_t pos);
  // Adds unless `pos` is already the last position under `key`.
  void add_unless_last(std::string_view key, uint32_t pos);
  template <class F>
  void for_each(std::string_view key, F&& f) const {
    const uint32_t* chain = keys_.find(key);
    if (!chain) return;
    for (uint32_t c = chains_[*chain].head; c != kEnd; c = cells_[c].next) f(cells_[c].pos);
  }
  // How many positions `key` has, counting no further than `upto`.
  size_t count(std::string_view key, size_t upto) const;
  bool holds(std::string_view key, uint32_t pos) const;
  // Calls f(key, positions) for every key in the order keys were first added.
  template <class F>
  void for_each_key(F&& f) const {
    std::vector<uint32_t> positions;
    for (const Chain& chain : chains_) {
      positions.clear();
      for (uint32_t c = chain.head; c != kEnd; c = cells_[c].next)
        positions.push_back(cells_[c].pos);
      f(chain.key, positions);
    }
  }
  void reserve(size_t keys, size_t cells);

 private:
  static constexpr uint32_t kEnd = UINT32_MAX;
  struct Chain {
    std::string_view key;
    uint32_t head, tail;
  };
  struct Cell {
    uint32_t pos, next;
  };
  TextMap keys_;
  std::vector<Chain> chains_;
  std::vector<Cell> cells_;
};

template <class F>
void TextBlob::containing(std::string_view needle, F&& f) const {
  size_t n = size();
  if (needle.find('\0') != std::string_view::npos) return;  // no stored text holds one
  if (needle.empty()) {
    for (size_t i = 0; i < n; ++i)
      if (!f(i)) return;
    return;
  }
  // Candidates are found by the needle's rarest byte in the buffer, then compared whole.
  size_t k = 0;
  for (size_t j = 1; j < needle.size(); ++j) {
    if (count_[static_cast<unsigned char>(needle[j])] <
        count_[static_cast<unsigned char>(needle[k])])
      k = j;
  }
  const char* base = buf_.data();
  size_t size = buf_.size();
  size_t from = 0;
  size_t i = 0;
  while (from + needle.size() <= size) {
    const void* p = std::memchr(base + from + k, needle[k], size - from - needle.size() + 1);
    if (p == nullptr) return;
    size_t hit = static_cast<size_t>(static_cast<const char*>(p) - base) - k;
    if (std::memcmp(base + hit, needle.data(), needle.size()) != 0) {
      from = hit + 1;
      continue;
    }
    // The text holding the hit: the last one starting at or before it.
    while (i + 1 < start_.size() && start_[i + 1] <= hit) ++i;
    if (hit + needle.size() < start_[i + 1]) {
      if (!f(i)) return;
      from = start_[i + 1];
    } else {
      from = hit + 1;
    }
  }
}

}  // namespace murvik
