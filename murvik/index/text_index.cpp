/*
 * Packs texts into one NUL-separated buffer with a byte histogram, and maps text views to 32-bit
 * values in an open-addressed table. Postings uses that table to turn a key into a chain number;
 * the chain's head and tail then index linked cells, so positions come back in the order they were
 * added. Keys are held as views and not copied, so their texts must stay in place.
 */
#include "murvik/index/text_index.h"

#include <cstring>

#include "core/text.h"

namespace murvik {

// start_ opens with 0 and gains the offset past each NUL: after adding "ab" to an empty blob it is
// {0, 3}, and at(0) takes 3 - 0 - 1 = 2 bytes.
void TextBlob::add(std::string_view s) {
  buf_.append(s);
  for (char c : s) ++count_[static_cast<unsigned char>(c)];
  buf_.push_back('\0');
  start_.push_back(static_cast<uint32_t>(buf_.size()));
}

void TextBlob::add_lower(std::string_view s) {
  size_t from = buf_.size();
  buf_.resize(from + s.size());
  char* out = buf_.data() + from;
  unsigned char high = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    high |= c;
    // The unsigned subtraction wraps below 'A', so one comparison tests both ends of the range:
    // 'Z' gives 25 and passes, '@' gives 255 and does not.
    out[k] = static_cast<char>(static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c);
  }
  // One byte above 0x7f discards the bytewise result and lowers the whole text again. Counting
  // waits until after this, so that the histogram matches the bytes finally stored.
  if (high & 0x80) {
    buf_.resize(from);
    buf_.append(core::text::lower(s));
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_.data());
  for (size_t k = from, end = buf_.size(); k < end; ++k) ++count_[p[k]];
  buf_.push_back('\0');
  start_.push_back(static_cast<uint32_t>(buf_.size()));
}

// Eight bytes a step: the keys are ids and paths, tens of bytes long.
uint32_t TextMap::hash_of(std::string_view key) noexcept {
  const char* p = key.data();
  size_t n = key.size();
  // The length is part of the seed because the last word is padded with zeros: "a" and "a"
  // followed by a NUL byte would otherwise mix the same word.
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xff51afd7ed558ccdull);
  auto mix = [&](uint64_t w) {
    h ^= w;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  };
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    mix(w);
  }
  h ^= h >> 29;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

size_t TextMap::probe(std::string_view key, uint32_t hash) const {
  // The slot count is a power of two, so the mask replaces a modulo. The table must not be empty
  // here, and the loop ends because emplace_hashed keeps at least half the slots free.
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.data == nullptr) return i;
    if (s.hash == hash && s.len == key.size() && std::memcmp(s.data, key.data(), key.size()) == 0)
      return i;
  }
}

void TextMap::grow(size_t min_slots) {
  size_t n = 16;
  while (n < min_slots) n *= 2;
  if (n <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(n, Slot{});
  // The stored hash is reused and no texts are compared: the old keys are already distinct, so
  // each needs just a free slot.
  for (const Slot& s : old) {
    if (s.data == nullptr) continue;
    size_t mask = n - 1;
    size_t i = s.hash & mask;
    while (slots_[i].data != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void TextMap::reserve(size_t n) { grow(n * 2 + 1); }

uint32_t& TextMap::emplace_hashed(std::string_view key, uint32_t hash, uint32_t fresh,
                                  bool* inserted) {
  // Growing comes before the probe because it moves the slots, which also ends the life of
  // references returned earlier. With 16 slots, eight keys fit; the next call asks for 19 and gets
  // 32.
  if ((used_ + 1) * 2 > slots_.size()) grow((used_ + 1) * 2 + 1);
  Slot& s = slots_[probe(key, hash)];
  if (inserted) *inserted = s.data == nullptr;
  if (s.data == nullptr) {
    // An empty key still needs a non-null marker.
    s.data = key.data() ? key.data() : "";
    s.len = static_cast<uint32_t>(key.size());
    s.hash = hash;
    s.value = fresh;
    ++used_;
  }
  return s.value;
}

const uint32_t* TextMap::find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const Slot& s = slots_[probe(key, hash_of(key))];
  return s.data == nullptr ? nullptr : &s.value;
}

void Postings::reserve(size_t keys, size_t cells) {
  keys_.reserve(keys);
  chains_.reserve(keys);
  cells_.reserve(cells);
}

void Postings::add(std::string_view key, uint32_t pos) {
  uint32_t cell = static_cast<uint32_t>(cells_.size());
  cells_.push_back({pos, kEnd});
  bool inserted = false;
  // The fresh value is the index the chain will have once it is pushed below, so keys_ and chains_
  // must grow together.
  uint32_t& chain = keys_.emplace(key, static_cast<uint32_t>(chains_.size()), &inserted);
  if (inserted) {
    chains_.push_back({key, cell, cell});
  } else {
    cells_[chains_[chain].tail].next = cell;
    chains_[chain].tail = cell;
  }
}

void Postings::add_unless_last(std::string_view key, uint32_t pos) {
  bool inserted = false;
  uint32_t& chain = keys_.emplace(key, static_cast<uint32_t>(chains_.size()), &inserted);
  // Just the tail is compared, so repeats are dropped when they come in a run: 3, 3, 5 is stored
  // as 3, 5, while 3, 5, 3 stays whole.
  if (!inserted && cells_[chains_[chain].tail].pos == pos) return;
  uint32_t cell = static_cast<uint32_t>(cells_.size());
  cells_.push_back({pos, kEnd});
  if (inserted) {
    chains_.push_back({key, cell, cell});
  } else {
    cells_[chains_[chain].tail].next = cell;
    chains_[chain].tail = cell;
  }
}

size_t Postings::count(std::string_view key, size_t upto) const {
  const uint32_t* chain = keys_.find(key);
  size_t n = 0;
  if (!chain) return 0;
  // Stopping at `upto` keeps a "more than one?" question to two steps, however long the chain is.
  for (uint32_t c = chains_[*chain].head; c != kEnd && n < upto; c = cells_[c].next) ++n;
  return n;
}

bool Postings::holds(std::string_view key, uint32_t pos) const {
  bool found = false;
  for_each(key, [&](uint32_t p) { found = found || p == pos; });
  return found;
}

}  // namespace murvik
