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

// Text -> positions in the order they were added. The keys are views: the texts they
// point into must outlive the postings and never move.
class Postings {
 public:
  void add(std::string_view key, uint32_t pos);
  template <class F>
  void for_each(std::string_view key, F&& f) const {
    auto it = heads_.find(key);
    if (it == heads_.end()) return;
    for (uint32_t c = it->second.head; c != kEnd; c = cells_[c].next) f(cells_[c].pos);
  }

 private:
  static constexpr uint32_t kEnd = UINT32_MAX;
  struct Chain {
    uint32_t head, tail;
  };
  struct Cell {
    uint32_t pos, next;
  };
  std::unordered_map<std::string_view, Chain> heads_;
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
