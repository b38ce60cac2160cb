#pragma once
// The character classes of the module's fixed patterns, as the host's `re` reads them
// for text: \w is a letter, a digit (anything the host counts as alphanumeric) or "_";
// \s is the host's str.isspace. Texts are valid UTF-8; positions are byte offsets.
#include <cstddef>
#include <string_view>

#include "core/text.h"

namespace tresk::chars {

// The code point at byte `pos`, advancing `pos` past it.
inline char32_t next(std::string_view s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  return core::text::next_cp(s, pos);
}

inline bool is_word(char32_t cp) {
  if (cp < 0x80)
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_';
  return core::text::isalnum_cp(cp);
}

inline bool is_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f);
  return core::text::is_space_cp(cp);
}

// Length in bytes of the run of [\w-] that starts at byte `i` (0 when none).
inline size_t word_run(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size()) {
    size_t k = j;
    char32_t cp = next(s, k);
    if (cp != '-' && !is_word(cp)) break;
    j = k;
  }
  return j - i;
}

// Length in bytes of the run of \s that starts at byte `i`.
inline size_t space_run(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size()) {
    size_t k = j;
    if (!is_space(next(s, k))) break;
    j = k;
  }
  return j - i;
}

// Whether the code point that ends right before byte `i` is a word character.
inline bool word_before(std::string_view s, size_t i) {
  if (i == 0) return false;
  size_t b = i - 1;
  while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
  return is_word(next(s, b));
}

}  // namespace tresk::chars
