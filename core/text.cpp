/*
 * Treats UTF-8 held in string_views as sequences of code points and provides Python-like length,
 * slicing, stripping, splitting, case mapping, searching, quoting and integer parsing. Decoding
 * rests on utf8_seq, which validates one sequence; next_cp and prev_cp build on it and turn
 * ill-formed bytes into U+FFFD, so scans keep moving on any input. Most loops handle ASCII by byte
 * tests and decode the rest. Character properties come from utf8proc, corrected by the constant
 * tables. Functions that return views return pieces of their input, whose storage must outlive the
 * result.
 */
#include "core/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace core::text {

namespace {

// Both ends are inclusive. Tables of ranges must stay sorted and free of overlap, because
// in_ranges searches them by bisection.
struct Range {
  char32_t lo, hi;
};
// Holds up to three output code points; unused places are 0 and are skipped by upper.
struct SpecialUpper {
  char32_t cp;
  char32_t to[3];
};

// Unicode data the case and property functions of utf8proc do not carry (derived core
// properties, numeric types, multi-character upper-case mappings), as the host defines them.
constexpr Range OTHER_LOWERCASE[] = {
    {0xAA, 0xAA},       {0xBA, 0xBA},       {0x2B0, 0x2B8},     {0x2C0, 0x2C1},
    {0x2E0, 0x2E4},     {0x345, 0x345},     {0x37A, 0x37A},     {0x10FC, 0x10FC},
    {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},   {0x1D9B, 0x1DBF},   {0x2071, 0x2071},
    {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2170, 0x217F},   {0x24D0, 0x24E9},
    {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F2, 0xA7F4},
    {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},   {0xAB69, 0xAB69},   {0x10780, 0x10780},
    {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D},
};
// Roman numerals and circled letters, for instance, are not in category Lu, so a test of the
// category alone would miss them.
constexpr Range OTHER_UPPERCASE[] = {
    {0x2160, 0x216F}, {0x24B6, 0x24CF}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189},
};
// Characters that pass isdigit but not isdecimal, such as superscript two, 0xB2.
constexpr Range DIGIT_NOT_DECIMAL[] = {
    {0xB2, 0xB3},       {0xB9, 0xB9},       {0x1369, 0x1371},   {0x19DA, 0x19DA},
    {0x2070, 0x2070},   {0x2074, 0x2079},   {0x2080, 0x2089},   {0x2460, 0x2468},
    {0x2474, 0x247C},   {0x2488, 0x2490},   {0x24EA, 0x24EA},   {0x24F5, 0x24FD},
    {0x24FF, 0x24FF},   {0x2776, 0x277E},   {0x2780, 0x2788},   {0x278A, 0x2792},
    {0x10A40, 0x10A43}, {0x10E60, 0x10E68}, {0x11052, 0x1105A}, {0x1F100, 0x1F10A},
};
// Exceptions in both directions: membership inverts what the category says. 0x2118 is a symbol and
// becomes a valid start, while 0x37A is a modifier letter and stops being one.
constexpr Range XID_START_FLIPS[] = {
    {0x37A, 0x37A},   {0xE33, 0xE33},   {0xEB3, 0xEB3},   {0x1885, 0x1886}, {0x2118, 0x2118},
    {0x212E, 0x212E}, {0x2E2F, 0x2E2F}, {0xFC5E, 0xFC63}, {0xFDFA, 0xFDFB}, {0xFE70, 0xFE70},
    {0xFE72, 0xFE72}, {0xFE74, 0xFE74}, {0xFE76, 0xFE76}, {0xFE78, 0xFE78}, {0xFE7A, 0xFE7A},
    {0xFE7C, 0xFE7C}, {0xFE7E, 0xFE7E}, {0xFF9E, 0xFF9F},
};
constexpr Range XID_CONTINUE_FLIPS[] = {
    {0xB7, 0xB7},     {0x37A, 0x37A},   {0x387, 0x387},   {0x1369, 0x1371}, {0x19DA, 0x19DA},
    {0x200C, 0x200D}, {0x2118, 0x2118}, {0x212E, 0x212E}, {0x2E2F, 0x2E2F}, {0x30FB, 0x30FB},
    {0xFC5E, 0xFC63}, {0xFDFA, 0xFDFB}, {0xFE70, 0xFE70}, {0xFE72, 0xFE72}, {0xFE74, 0xFE74},
    {0xFE76, 0xFE76}, {0xFE78, 0xFE78}, {0xFE7A, 0xFE7A}, {0xFE7C, 0xFE7C}, {0xFE7E, 0xFE7E},
    {0xFF65, 0xFF65},
};
// Adds to the categories tested in is_case_ignorable. The apostrophe at 0x27 is here so that it
// does not hide the letter beyond it from final_sigma.
constexpr Range CASE_IGNORABLE_PUNCT[] = {
    {0x27, 0x27},     {0x2E, 0x2E},     {0x3A, 0x3A},     {0xB7, 0xB7},
    {0x387, 0x387},   {0x55F, 0x55F},   {0x5F4, 0x5F4},   {0x2018, 0x2019},
    {0x2024, 0x2024}, {0x2027, 0x2027}, {0xFE13, 0xFE13}, {0xFE52, 0xFE52},
    {0xFE55, 0xFE55}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1A},
};
// Must stay sorted by cp, since upper uses lower_bound. An entry replaces the simple mapping
// completely: 0xDF becomes "SS".
constexpr SpecialUpper SPECIAL_UPPER[] = {
    {0xDF, {0x53, 0x53, 0x0}},       {0x149, {0x2BC, 0x4E, 0x0}},
    {0x1F0, {0x4A, 0x30C, 0x0}},     {0x390, {0x399, 0x308, 0x301}},
    {0x3B0, {0x3A5, 0x308, 0x301}},  {0x587, {0x535, 0x552, 0x0}},
    {0x1E96, {0x48, 0x331, 0x0}},    {0x1E97, {0x54, 0x308, 0x0}},
    {0x1E98, {0x57, 0x30A, 0x0}},    {0x1E99, {0x59, 0x30A, 0x0}},
    {0x1E9A, {0x41, 0x2BE, 0x0}},    {0x1F50, {0x3A5, 0x313, 0x0}},
    {0x1F52, {0x3A5, 0x313, 0x300}}, {0x1F54, {0x3A5, 0x313, 0x301}},
    {0x1F56, {0x3A5, 0x313, 0x342}}, {0x1F80, {0x1F08, 0x399, 0x0}},
    {0x1F81, {0x1F09, 0x399, 0x0}},  {0x1F82, {0x1F0A, 0x399, 0x0}},
    {0x1F83, {0x1F0B, 0x399, 0x0}},  {0x1F84, {0x1F0C, 0x399, 0x0}},
    {0x1F85, {0x1F0D, 0x399, 0x0}},  {0x1F86, {0x1F0E, 0x399, 0x0}},
    {0x1F87, {0x1F0F, 0x399, 0x0}},  {0x1F88, {0x1F08, 0x399, 0x0}},
    {0x1F89, {0x1F09, 0x399, 0x0}},  {0x1F8A, {0x1F0A, 0x399, 0x0}},
    {0x1F8B, {0x1F0B, 0x399, 0x0}},  {0x1F8C, {0x1F0C, 0x399, 0x0}},
    {0x1F8D, {0x1F0D, 0x399, 0x0}},  {0x1F8E, {0x1F0E, 0x399, 0x0}},
    {0x1F8F, {0x1F0F, 0x399, 0x0}},  {0x1F90, {0x1F28, 0x399, 0x0}},
    {0x1F91, {0x1F29, 0x399, 0x0}},  {0x1F92, {0x1F2A, 0x399, 0x0}},
    {0x1F93, {0x1F2B, 0x399, 0x0}},  {0x1F94, {0x1F2C, 0x399, 0x0}},
    {0x1F95, {0x1F2D, 0x399, 0x0}},  {0x1F96, {0x1F2E, 0x399, 0x0}},
    {0x1F97, {0x1F2F, 0x399, 0x0}},  {0x1F98, {0x1F28, 0x399, 0x0}},
    {0x1F99, {0x1F29, 0x399, 0x0}},  {0x1F9A, {0x1F2A, 0x399, 0x0}},
    {0x1F9B, {0x1F2B, 0x399, 0x0}},  {0x1F9C, {0x1F2C, 0x399, 0x0}},
    {0x1F9D, {0x1F2D, 0x399, 0x0}},  {0x1F9E, {0x1F2E, 0x399, 0x0}},
    {0x1F9F, {0x1F2F, 0x399, 0x0}},  {0x1FA0, {0x1F68, 0x399, 0x0}},
    {0x1FA1, {0x1F69, 0x399, 0x0}},  {0x1FA2, {0x1F6A, 0x399, 0x0}},
    {0x1FA3, {0x1F6B, 0x399, 0x0}},  {0x1FA4, {0x1F6C, 0x399, 0x0}},
    {0x1FA5, {0x1F6D, 0x399, 0x0}},  {0x1FA6, {0x1F6E, 0x399, 0x0}},
    {0x1FA7, {0x1F6F, 0x399, 0x0}},  {0x1FA8, {0x1F68, 0x399, 0x0}},
    {0x1FA9, {0x1F69, 0x399, 0x0}},  {0x1FAA, {0x1F6A, 0x399, 0x0}},
    {0x1FAB, {0x1F6B, 0x399, 0x0}},  {0x1FAC, {0x1F6C, 0x399, 0x0}},
    {0x1FAD, {0x1F6D, 0x399, 0x0}},  {0x1FAE, {0x1F6E, 0x399, 0x0}},
    {0x1FAF, {0x1F6F, 0x399, 0x0}},  {0x1FB2, {0x1FBA, 0x399, 0x0}},
    {0x1FB3, {0x391, 0x399, 0x0}},   {0x1FB4, {0x386, 0x399, 0x0}},
    {0x1FB6, {0x391, 0x342, 0x0}},   {0x1FB7, {0x391, 0x342, 0x399}},
    {0x1FBC, {0x391, 0x399, 0x0}},   {0x1FC2, {0x1FCA, 0x399, 0x0}},
    {0x1FC3, {0x397, 0x399, 0x0}},   {0x1FC4, {0x389, 0x399, 0x0}},
    {0x1FC6, {0x397, 0x342, 0x0}},   {0x1FC7, {0x397, 0x342, 0x399}},
    {0x1FCC, {0x397, 0x399, 0x0}},   {0x1FD2, {0x399, 0x308, 0x300}},
    {0x1FD3, {0x399, 0x308, 0x301}}, {0x1FD6, {0x399, 0x342, 0x0}},
    {0x1FD7, {0x399, 0x308, 0x342}}, {0x1FE2, {0x3A5, 0x308, 0x300}},
    {0x1FE3, {0x3A5, 0x308, 0x301}}, {0x1FE4, {0x3A1, 0x313, 0x0}},
    {0x1FE6, {0x3A5, 0x342, 0x0}},   {0x1FE7, {0x3A5, 0x308, 0x342}},
    {0x1FF2, {0x1FFA, 0x399, 0x0}},  {0x1FF3, {0x3A9, 0x399, 0x0}},
    {0x1FF4, {0x38F, 0x399, 0x0}},   {0x1FF6, {0x3A9, 0x342, 0x0}},
    {0x1FF7, {0x3A9, 0x342, 0x399}}, {0x1FFC, {0x3A9, 0x399, 0x0}},
    {0xFB00, {0x46, 0x46, 0x0}},     {0xFB01, {0x46, 0x49, 0x0}},
    {0xFB02, {0x46, 0x4C, 0x0}},     {0xFB03, {0x46, 0x46, 0x49}},
    {0xFB04, {0x46, 0x46, 0x4C}},    {0xFB05, {0x53, 0x54, 0x0}},
    {0xFB06, {0x53, 0x54, 0x0}},     {0xFB13, {0x544, 0x546, 0x0}},
    {0xFB14, {0x544, 0x535, 0x0}},   {0xFB15, {0x544, 0x53B, 0x0}},
    {0xFB16, {0x54E, 0x546, 0x0}},   {0xFB17, {0x544, 0x53D, 0x0}},
};

template <size_t N>
bool in_ranges(const Range (&table)[N], char32_t cp) {
  const Range* end = table + N;
  // Finds the first range that starts beyond cp, which leaves the range before it as the sole
  // candidate. In OTHER_UPPERCASE, 0x2165 stops at 0x24B6 and is tested against 0x2160 to 0x216F.
  // A result equal to table means cp lies below every range.
  const Range* r =
      std::upper_bound(table, end, cp, [](char32_t c, const Range& x) { return c < x.lo; });
  return r != table && cp <= (r - 1)->hi;
}

constexpr bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence at p (lead byte >= 0x80), or 0 with `maximal` set to
// the length of its maximal subpart (the bytes one U+FFFD replaces).
size_t utf8_seq(const unsigned char* p, size_t avail, size_t& maximal) {
  unsigned char b = p[0];
  size_t len;
  // These limits apply to the second byte. The lead bytes below narrow them to shut out overlong
  // forms, surrogates and values above 0x10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 fall through to the error branch, because they could only encode ASCII in an
  // overlong form.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    // ED A0 and above would decode to 0xD800 and up, the surrogate range.
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    maximal = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    // The length test comes first so that p[k] is not read past the available bytes.
    if (k >= avail || p[k] < lo || p[k] > hi) {
      // The k bytes accepted so far are replaced together. E2 82 41 fails at k = 2 and gives 2; ED
      // A0 80 fails at k = 1 and gives 1. The result is at least 1, so callers advance.
      maximal = k;
      return 0;
    }
    // From the third byte on, the full continuation range is allowed again.
    lo = 0x80;
    hi = 0xBF;
  }
  return len;
}

// Expects a sequence and length that utf8_seq accepted and checks nothing itself; the default
// branch is length 4. For C3 A9, 3 shifted left by six is 0xC0, and 0x29 added gives 0xE9.
char32_t decode_at(const unsigned char* p, size_t len) {
  switch (len) {
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

// Bytes up to the first non-ASCII one, eight at a time.
size_t ascii_prefix(std::string_view s, size_t i) {
  // The result is an index into s, not a count from i.
  const size_t n = s.size();
  while (i + 8 <= n) {
    // Copying with memcpy avoids unaligned access and aliasing trouble.
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A set top bit in some byte means non-ASCII, whatever the byte order. The byte loop below
    // then finds the exact position, and also handles a tail shorter than eight.
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The code point that ends at byte `end` (> 0), moving `end` to its start.
char32_t prev_cp(std::string_view s, size_t& end) {
  size_t b = end - 1;
  if (static_cast<unsigned char>(s[b]) < 0x80) {
    end = b;
    return static_cast<unsigned char>(s[b]);
  }
  // A sequence has at most four bytes, so the backward walk over continuation bytes stops at end -
  // 4 even in a long run of stray ones.
  size_t floor = end >= 4 ? end - 4 : 0;
  while (b > floor && is_cont(static_cast<unsigned char>(s[b]))) --b;
  // Decodes forward again from the supposed lead byte, and accepts the result only if it ends
  // exactly at end. In C3 A9 80 the walk reaches C3, but decoding stops after two bytes, so the
  // stray 80 is returned alone as U+FFFD and the next call sees C3 A9 whole.
  size_t p = b;
  char32_t cp = next_cp(s, p);
  if (p != end) {  // not a whole sequence: the last byte stands alone
    end -= 1;
    return 0xFFFD;
  }
  end = b;
  return cp;
}

constexpr std::array<bool, 128> ASCII_SPACE = [] {
  std::array<bool, 128> t{};
  for (int c = 9; c <= 13; ++c) t[c] = true;
  // The four separators 0x1C to 0x1F count as whitespace along with the blank, as in Python's str.
  for (int c = 0x1C; c <= 0x20; ++c) t[c] = true;
  return t;
}();

int category(char32_t cp) {
  int c = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  // Characters utf8proc's Unicode 15.0 lacks and the host's 15.1 has.
  if (c == UTF8PROC_CATEGORY_CN) {
    if (cp >= 0x2EBF0 && cp <= 0x2EE5D) return UTF8PROC_CATEGORY_LO;
    if ((cp >= 0x2FFC && cp <= 0x2FFF) || cp == 0x31EF) return UTF8PROC_CATEGORY_SO;
  }
  return c;
}

// This test and the next rely on utf8proc numbering the letter categories LU to LO, and the number
// categories ND to NO, without gaps.
bool is_letter_cat(int c) { return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO; }
bool is_number_cat(int c) { return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO; }

bool isupper_cp(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return category(cp) == UTF8PROC_CATEGORY_LU || in_ranges(OTHER_UPPERCASE, cp);
}
// Titlecase characters such as 0x1C5 are neither upper nor lower, and make both islower and
// isupper fail.
bool istitle_cp(char32_t cp) { return cp >= 0x80 && category(cp) == UTF8PROC_CATEGORY_LT; }
bool is_cased(char32_t cp) { return islower_cp(cp) || isupper_cp(cp) || istitle_cp(cp); }
bool is_case_ignorable(char32_t cp) {
  switch (category(cp)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return in_ranges(CASE_IGNORABLE_PUNCT, cp);
  }
}

bool is_decimal_cp(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return category(cp) == UTF8PROC_CATEGORY_ND;
}
bool is_digit_cp(char32_t cp) { return is_decimal_cp(cp) || in_ranges(DIGIT_NOT_DECIMAL, cp); }

bool is_xid_start(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
  int c = category(cp);
  bool base = is_letter_cat(c) || c == UTF8PROC_CATEGORY_NL;
  // On two bools, != is exclusive or, which is how a flip table both adds and removes code points.
  // is_xid_continue does the same with its own table.
  return base != in_ranges(XID_START_FLIPS, cp);
}
bool is_xid_continue(char32_t cp) {
  if (cp < 0x80)
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_';
  int c = category(cp);
  bool base = is_letter_cat(c) || c == UTF8PROC_CATEGORY_NL || c == UTF8PROC_CATEGORY_MN ||
              c == UTF8PROC_CATEGORY_MC || c == UTF8PROC_CATEGORY_ND || c == UTF8PROC_CATEGORY_PC;
  return base != in_ranges(XID_CONTINUE_FLIPS, cp);
}

bool is_printable(char32_t cp) {
  // The ASCII blank is settled here as printable; the other space separators fall under ZS below
  // and are not.
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  switch (category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

// A set of code points given as a text, with a bitmap for the ASCII members.
class CharSet {
 public:
  explicit CharSet(std::string_view chars) {
    size_t pos = 0;
    while (pos < chars.size()) {
      // Ill-formed bytes in chars enter the set as U+FFFD and so match any ill-formed bytes in the
      // stripped text.
      char32_t cp = next_cp(chars, pos);
      if (cp < 0x80)
        ascii_[cp] = true;
      else
        wide_.push_back(cp);
    }
  }
  bool has(char32_t cp) const {
    if (cp < 0x80) return ascii_[cp];
    // A linear search over the non-ASCII members; duplicates in the set change nothing.
    return std::find(wide_.begin(), wide_.end(), cp) != wide_.end();
  }
  bool ascii_only() const { return wide_.empty(); }

 private:
  std::array<bool, 128> ascii_{};
  std::vector<char32_t> wide_;
};

template <class In>
size_t lstrip_end(std::string_view s, const In& in) {
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      if (!in(b)) break;
      ++pos;
      continue;
    }
    // Decodes with a copy of the position, so a character outside the set is not consumed and the
    // result points at its first byte.
    size_t p = pos;
    if (!in(next_cp(s, p))) break;
    pos = p;
  }
  return pos;
}

template <class In>
size_t rstrip_end(std::string_view s, const In& in) {
  size_t end = s.size();
  while (end > 0) {
    // prev_cp moves e to the start of the last character; end follows only if that character is to
    // be stripped.
    size_t e = end;
    if (!in(prev_cp(s, e))) break;
    end = e;
  }
  return end;
}

// Bytes that can begin a whitespace character, and bytes that can begin a line boundary:
// scans skip every other byte without decoding.
constexpr std::array<bool, 256> MAY_START_SPACE = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = ASCII_SPACE[c];
  // Lead bytes of the non-ASCII whitespace: C2 for 0x85 and 0xA0, E1 for 0x1680, E2 for 0x2000 to
  // 0x205F, E3 for 0x3000. A space added to is_space_cp needs its lead byte here, or find_space
  // will pass over it.
  t[0xC2] = t[0xE1] = t[0xE2] = t[0xE3] = true;
  return t;
}();
constexpr std::array<bool, 256> MAY_START_BREAK = [] {
  std::array<bool, 256> t{};
  // C2 leads 0x85 and E2 leads 0x2028 and 0x2029. This list must cover all that is_line_break
  // accepts.
  for (int c : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2}) t[c] = true;
  return t;
}();

// Moves pos past the character whether or not it is whitespace, so callers pass a copy and commit
// it only when they want to advance.
bool space_at(std::string_view s, size_t& pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return ASCII_SPACE[b];
  }
  return is_space_cp(next_cp(s, pos));
}

// Index of the first whitespace character at or after i (s.size() when none).
size_t find_space(std::string_view s, size_t i) {
  const size_t n = s.size();
  while (true) {
    while (i < n && !MAY_START_SPACE[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= n) return n;
    size_t p = i;
    if (space_at(s, p)) return i;
    i = p;
  }
}

bool is_line_break(char32_t c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E) ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <class P>
bool all_cps(std::string_view s, P p) {
  // An empty text fails every class test, although a plain "for all" loop would accept it.
  if (s.empty()) return false;
  size_t pos = 0;
  while (pos < s.size())
    if (!p(next_cp(s, pos))) return false;
  return true;
}

void append_hex(std::string& out, char32_t v, int digits) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Writes exactly `digits` digits, highest first, padding with zeros: 0xA with two digits gives
  // "0a".
  for (int k = digits - 1; k >= 0; --k) out += HEX[(v >> (4 * k)) & 0xF];
}

// Python slice clamping of one index against length `len`.
long clamp_index(long i, long len) {
  if (i < 0) {
    // Cannot overflow, as i is negative and len is not. With length 5, -2 becomes 3 and -9 becomes
    // -4, which is then raised to 0.
    i += len;
    if (i < 0) i = 0;
  } else if (i > len) {
    i = len;
  }
  return i;
}

}  // namespace

// ---- decoding ----

std::string decode_replace(std::string_view bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // run marks the first byte not yet copied to out; valid text is carried over in whole stretches
  // instead of by character.
  size_t i = 0, run = 0;
  while (true) {
    i = ascii_prefix(bytes, i);
    if (i >= n) break;
    size_t maximal = 0;
    size_t len = utf8_seq(p + i, n - i, maximal);
    if (len) {
      i += len;
      continue;
    }
    // True just at the first replacement, so valid input costs no allocation for out.
    if (out.empty()) out.reserve(n + 16);
    out.append(bytes.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    i += maximal;
    run = i;
  }
  // Each replacement sets run to at least 1, so 0 means the input was valid and can be copied as
  // it is.
  if (run == 0) return std::string(bytes);
  out.append(bytes.data() + run, n - run);
  return out;
}

static size_t first_invalid(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (true) {
    i = ascii_prefix(bytes, i);
    if (i >= bytes.size()) return std::string_view::npos;
    size_t maximal = 0;
    size_t len = utf8_seq(p + i, bytes.size() - i, maximal);
    if (!len) return i;
    i += len;
  }
}

bool is_valid_utf8(std::string_view bytes) {
  return first_invalid(bytes) == std::string_view::npos;
}

std::optional<std::string> decode_strict(std::string_view bytes, size_t* bad_offset) {
  size_t bad = first_invalid(bytes);
  if (bad != std::string_view::npos) {
    // The offset is written on failure alone; after success the caller's variable keeps its old
    // value.
    if (bad_offset) *bad_offset = bad;
    return std::nullopt;
  }
  return std::string(bytes);
}

char32_t next_cp(std::string_view s, size_t& pos) {
  // pos must be below s.size(), because the first byte is read without a check. In return, each
  // call advances pos by at least one byte.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  if (p[0] < 0x80) {
    ++pos;
    return p[0];
  }
  size_t maximal = 0;
  size_t len = utf8_seq(p, s.size() - pos, maximal);
  if (!len) {
    pos += maximal;
    return 0xFFFD;
  }
  pos += len;
  return decode_at(p, len);
}

// The size of cp picks the length. 0xE9 takes two bytes: 0xC0 with 3 gives C3, and 0x80 with 0x29
// gives A9.
void append_cp(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---- code-point lengths and cuts ----

size_t cp_len(std::string_view s) {
  size_t n = 0;
  // Each well-formed sequence has exactly one byte that is not a continuation byte, so counting
  // those gives the length without decoding.
  for (unsigned char c : s) n += !is_cont(c);
  return n;
}

size_t cp_offset(std::string_view s, size_t n) {
  size_t i = 0;
  const size_t size = s.size();
  while (n > 0 && i < size) {
    // Steps over one lead byte, then its continuation bytes. In "h\xC3\xA9llo", n = 2 goes from 0
    // to 1 and then to 3. If n exceeds the length, the result is the size of s.
    ++i;
    while (i < size && is_cont(static_cast<unsigned char>(s[i]))) ++i;
    --n;
  }
  return i;
}

std::string_view cp_prefix(std::string_view s, size_t n) { return s.substr(0, cp_offset(s, n)); }

std::string_view cp_slice(std::string_view s, long start, long stop) {
  // Counting the whole text is needed just for negative indices; indices past the end are dealt
  // with by cp_offset stopping there.
  if (start < 0 || stop < 0) {
    long len = static_cast<long>(cp_len(s));
    start = clamp_index(start, len);
    stop = clamp_index(stop, len);
  }
  // Also ensures that the difference converted to size_t below is positive.
  if (stop <= start) return {};
  size_t a = cp_offset(s, static_cast<size_t>(start));
  // Continues from a, so the bytes before the slice are not walked twice.
  size_t b = a + cp_offset(s.substr(a), static_cast<size_t>(stop - start));
  return s.substr(a, b - a);
}

std::string cap_with_mark(std::string_view s, size_t cap, size_t keep, std::string_view mark) {
  // A text of at most cap bytes has at most cap code points, which settles the common case
  // cheaply. The cut is made at keep, not at cap, and mark comes on top: with cap 5, keep 3 and
  // mark "...", "abcdefg" becomes "abc...".
  if (s.size() <= cap || cp_offset(s, cap) >= s.size()) return std::string(s);
  std::string out(cp_prefix(s, keep));
  out += mark;
  return out;
}

// ---- character classes ----

bool is_space_cp(char32_t cp) {
  if (cp < 0x80) return ASCII_SPACE[cp];
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range ends at 0x200A; the zero-width space 0x200B is not whitespace here.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isalpha_cp(char32_t cp) {
  // Setting bit 0x20 folds upper case onto lower. The neighbours stay out: '@' becomes 0x60 and
  // '[' becomes 0x7B, both outside a to z.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return is_letter_cat(category(cp));
}
bool isalnum_cp(char32_t cp) {
  if (cp < 0x80) return ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') || (cp >= '0' && cp <= '9');
  int c = category(cp);
  return is_letter_cat(c) || is_number_cat(c);
}
bool islower_cp(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return category(cp) == UTF8PROC_CATEGORY_LL || in_ranges(OTHER_LOWERCASE, cp);
}

bool isspace(std::string_view s) { return all_cps(s, is_space_cp); }
bool isalnum(std::string_view s) { return all_cps(s, isalnum_cp); }
bool isalpha(std::string_view s) { return all_cps(s, isalpha_cp); }
bool isdigit(std::string_view s) { return all_cps(s, is_digit_cp); }
bool isdecimal(std::string_view s) { return all_cps(s, is_decimal_cp); }

// Uncased characters are ignored, but at least one lower-case one is required: "a1" passes, "1"
// and "aB" fail.
bool islower(std::string_view s) {
  bool cased = false;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = next_cp(s, pos);
    if (isupper_cp(c) || istitle_cp(c)) return false;
    if (!cased && islower_cp(c)) cased = true;
  }
  return cased;
}

bool isupper(std::string_view s) {
  bool cased = false;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = next_cp(s, pos);
    if (islower_cp(c) || istitle_cp(c)) return false;
    if (!cased && isupper_cp(c)) cased = true;
  }
  return cased;
}

bool isidentifier(std::string_view s) {
  if (s.empty()) return false;
  size_t pos = 0;
  if (!is_xid_start(next_cp(s, pos))) return false;
  while (pos < s.size())
    if (!is_xid_continue(next_cp(s, pos))) return false;
  return true;
}

// ---- strip ----

std::string_view lstrip(std::string_view s) {
  return s.substr(lstrip_end(s, [](char32_t c) { return is_space_cp(c); }));
}
std::string_view rstrip(std::string_view s) {
  return s.substr(0, rstrip_end(s, [](char32_t c) { return is_space_cp(c); }));
}
std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

// chars is a set in which order and repetition do not matter, not a prefix to remove.
std::string_view lstrip(std::string_view s, std::string_view chars) {
  CharSet set(chars);
  return s.substr(lstrip_end(s, [&](char32_t c) { return set.has(c); }));
}
std::string_view rstrip(std::string_view s, std::string_view chars) {
  CharSet set(chars);
  return s.substr(0, rstrip_end(s, [&](char32_t c) { return set.has(c); }));
}
std::string_view strip(std::string_view s, std::string_view chars) {
  // One set serves both ends. Chaining the two functions above would build it twice.
  CharSet set(chars);
  auto in = [&](char32_t c) { return set.has(c); };
  s = s.substr(lstrip_end(s, in));
  return s.substr(0, rstrip_end(s, in));
}

// ---- split, partition, lines ----

std::vector<std::string_view> split(std::string_view s, long maxsplit) {
  std::vector<std::string_view> out;
  const size_t n = s.size();
  size_t i = 0;
  // A negative limit means unlimited. LONG_MAX splits cannot be used up, so one loop covers both
  // cases.
  long left = maxsplit < 0 ? LONG_MAX : maxsplit;
  auto skip_space = [&] {
    while (i < n) {
      size_t p = i;
      if (!space_at(s, p)) break;
      i = p;
    }
  };
  while (left-- > 0) {
    skip_space();
    if (i == n) break;
    size_t j = i;
    i = find_space(s, i);
    out.push_back(s.substr(j, i - j));
  }
  // Reached with text left only when the limit ran out. The rest loses its leading whitespace but
  // keeps the inner and trailing: " a b  c " with a limit of 1 gives "a" and "b  c ".
  if (i < n) {
    skip_space();
    if (i < n) out.push_back(s.substr(i));
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep, long maxsplit) {
  // find would match an empty separator at the same place again and again, so this case returns
  // before the loop.
  if (sep.empty()) return {s};
  std::vector<std::string_view> out;
  size_t i = 0;
  long left = maxsplit < 0 ? LONG_MAX : maxsplit;
  while (left-- > 0) {
    size_t f = s.find(sep, i);
    if (f == std::string_view::npos) break;
    out.push_back(s.substr(i, f - i));
    i = f + sep.size();
  }
  // The remainder is added even when empty, so the result has at least one element: "a," gives "a"
  // and "", and an empty text gives one empty piece.
  out.push_back(s.substr(i));
  return out;
}

std::vector<std::string_view> rsplit(std::string_view s, std::string_view sep, long maxsplit) {
  if (sep.empty()) return {s};
  std::vector<std::string_view> out;
  size_t j = s.size();
  long left = maxsplit < 0 ? LONG_MAX : maxsplit;
  // The size test keeps the subtraction on the next line from wrapping around.
  while (left-- > 0 && j >= sep.size()) {
    // The second argument is the highest allowed start, which makes the match end at or before j.
    // For "a,b,c" with a limit of 1, j = 5 finds the comma at 3, pushes "c" and leaves "a,b".
    size_t f = s.rfind(sep, j - sep.size());
    if (f == std::string_view::npos) break;
    out.push_back(s.substr(f + sep.size(), j - f - sep.size()));
    j = f;
  }
  out.push_back(s.substr(0, j));
  // Pieces were collected from the right, so they are turned back into text order.
  std::reverse(out.begin(), out.end());
  return out;
}

Parts3 partition(std::string_view s, std::string_view sep) {
  size_t f = sep.empty() ? std::string_view::npos : s.find(sep);
  // Without a match the whole text becomes the head; rpartition puts it in the tail instead.
  if (f == std::string_view::npos) return {s, {}, {}};
  return {s.substr(0, f), s.substr(f, sep.size()), s.substr(f + sep.size())};
}

Parts3 rpartition(std::string_view s, std::string_view sep) {
  size_t f = sep.empty() ? std::string_view::npos : s.rfind(sep);
  if (f == std::string_view::npos) return {{}, {}, s};
  return {s.substr(0, f), s.substr(f, sep.size()), s.substr(f + sep.size())};
}

// Returns where the line's content ends and stores in *next where the following line begins, so
// next must not be null. CR LF counts as one boundary: for "a\r\nb" the result is 1 and *next is
// 3. With no boundary left, both are s.size().
size_t line_end(std::string_view s, size_t from, size_t* next) {
  const size_t n = s.size();
  size_t i = from;
  while (i < n) {
    while (i < n && !MAY_START_BREAK[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= n) break;
    size_t p = i;
    char32_t c = next_cp(s, p);
    if (is_line_break(c)) {
      *next = (c == '\r' && p < n && s[p] == '\n') ? p + 1 : p;
      return i;
    }
    // The byte could have begun a boundary but did not, so scanning goes on after the decoded
    // character.
    i = p;
  }
  *next = n;
  return n;
}

// A line of at most `cap` bytes cannot have more code points, so only long ones are counted.
bool has_line_longer_than(std::string_view s, size_t cap) {
  if (s.size() <= cap) return false;
  for (size_t start = 0, next = 0; start < s.size(); start = next) {
    std::string_view line = s.substr(start, line_end(s, start, &next) - start);
    // Compares bytes first and counts code points just for lines that could exceed the cap.
    if (line.size() > cap && cp_len(line) > cap) return true;
  }
  return false;
}

std::vector<std::string_view> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string_view> out;
  const size_t n = s.size();
  size_t j = 0;
  while (j < n) {
    size_t next = n;
    size_t eol = line_end(s, j, &next);
    // A boundary lies at an index below n, so n means the last line has no terminator. If the text
    // does end in a boundary, j reaches n and no empty line is added.
    if (eol == n) {
      out.push_back(s.substr(j));
      break;
    }
    out.push_back(s.substr(j, (keepends ? next : eol) - j));
    j = next;
  }
  return out;
}

// Breaks at LF alone and drops one CR directly before it; other boundaries stay in the line.
// Unlike splitlines, "a\n" gives "a" and an empty last piece.
std::vector<std::string_view> split_lf(std::string_view s) {
  std::vector<std::string_view> out;
  size_t j = 0;
  for (;;) {
    size_t lf = s.find('\n', j);
    if (lf == std::string_view::npos) {
      out.push_back(s.substr(j));
      return out;
    }
    // Testing lf > j first keeps the look-back inside the current line, and away from index -1
    // when the text begins with LF.
    size_t end = lf > j && s[lf - 1] == '\r' ? lf - 1 : lf;
    out.push_back(s.substr(j, end - j));
    j = lf + 1;
  }
}

// join(" ", split(s)) in one pass, without the list of words.
std::string collapse(std::string_view s) {
  std::string out;
  const size_t n = s.size();
  size_t i = 0;
  for (;;) {
    while (i < n) {
      size_t p = i;
      if (!space_at(s, p)) break;
      i = p;
    }
    if (i == n) break;
    size_t word = i;
    i = find_space(s, i);
    // Words are never empty, so out is empty before the first one only. The bytes from there on
    // are enough room, since each whitespace run of at least one byte shrinks to one blank or
    // disappears.
    if (out.empty()) {
      out.reserve(n - word);
    } else {
      out += ' ';
    }
    out.append(s.data() + word, i - word);
  }
  return out;
}

template <class V>
static std::string join_impl(std::string_view sep, const V& parts) {
  // The empty case is separate because size() - 1 would wrap around on an unsigned zero.
  size_t total = parts.empty() ? 0 : sep.size() * (parts.size() - 1);
  for (const auto& p : parts) total += p.size();
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}
std::string join(std::string_view sep, const std::vector<std::string_view>& parts) {
  return join_impl(sep, parts);
}
std::string join(std::string_view sep, const std::vector<std::string>& parts) {
  return join_impl(sep, parts);
}

// ---- case ----

// Capital sigma lowers to the final form when a cased letter precedes it and none follows
// (case-ignorable characters skipped on both sides).
static bool final_sigma(std::string_view s, size_t at, size_t after) {
  // at and after are the byte offsets around the sigma. found tells a real neighbour from a walk
  // that ran into the start of the text.
  size_t b = at;
  char32_t c = 0;
  bool found = false;
  while (b > 0) {
    c = prev_cp(s, b);
    // Tested before is_cased because some characters are both: the modifier letter 0x2B0 is cased
    // yet has to be skipped.
    if (!is_case_ignorable(c)) {
      found = true;
      break;
    }
  }
  if (!found || !is_cased(c)) return false;
  size_t p = after;
  while (p < s.size()) {
    c = next_cp(s, p);
    if (!is_case_ignorable(c)) return !is_cased(c);
  }
  // Nothing but ignorable characters follows, so a sigma before a closing full stop still takes
  // the final form.
  return true;
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t run = ascii_prefix(s, pos);
    if (run > pos) {
      // Lowering starts at base so that text already written to out is not touched again.
      size_t base = out.size();
      out.append(s.data() + pos, run - pos);
      for (size_t k = base; k < out.size(); ++k)
        if (out[k] >= 'A' && out[k] <= 'Z') out[k] = static_cast<char>(out[k] + 32);
      pos = run;
      continue;
    }
    size_t at = pos;
    char32_t c = next_cp(s, pos);
    // This capital lowers to two code points, i and a combining dot, which utf8proc_tolower cannot
    // return as a single value.
    if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {
      // Looks at the original text around the sigma, not at out, so characters already lowered do
      // not affect the decision.
      append_cp(out, final_sigma(s, at, pos) ? 0x3C2 : 0x3C3);
    } else {
      append_cp(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  constexpr const SpecialUpper* special_end = SPECIAL_UPPER + std::size(SPECIAL_UPPER);
  while (pos < s.size()) {
    size_t run = ascii_prefix(s, pos);
    if (run > pos) {
      size_t base = out.size();
      out.append(s.data() + pos, run - pos);
      for (size_t k = base; k < out.size(); ++k)
        if (out[k] >= 'a' && out[k] <= 'z') out[k] = static_cast<char>(out[k] - 32);
      pos = run;
      continue;
    }
    char32_t c = next_cp(s, pos);
    // lower_bound gives the first entry not below c, so equality must still be checked before
    // using it.
    const SpecialUpper* sp = std::lower_bound(
        SPECIAL_UPPER, special_end, c, [](const SpecialUpper& x, char32_t v) { return x.cp < v; });
    if (sp != special_end && sp->cp == c) {
      for (char32_t t : sp->to)
        if (t) append_cp(out, t);
    } else {
      append_cp(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

// ---- search and replace ----

size_t count(std::string_view s, std::string_view sub) {
  // An empty pattern matches before every code point and once at the end: "ab" gives 3.
  if (sub.empty()) return cp_len(s) + 1;
  size_t n = 0, pos = 0;
  while ((pos = s.find(sub, pos)) != std::string_view::npos) {
    ++n;
    // Continues after the match, so matches do not overlap: "aa" occurs once in "aaa".
    pos += sub.size();
  }
  return n;
}

size_t count(std::string_view s, std::string_view sub, long start, long end) {
  long len = static_cast<long>(cp_len(s));
  if (end > len)
    end = len;
  else if (end < 0)
    end = std::max(0L, end + len);
  if (start < 0) start = std::max(0L, start + len);
  // start is deliberately not cut to len. For a three-letter text and an empty pattern, start 3
  // still counts one match at the end, while start 4 gives 0.
  if (start > len || end < start) return 0;
  size_t a = cp_offset(s, static_cast<size_t>(start));
  size_t b = a + cp_offset(s.substr(a), static_cast<size_t>(end - start));
  return count(s.substr(a, b - a), sub);
}

bool startswith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endswith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string replace(std::string_view s, std::string_view old, std::string_view with, long count) {
  std::string out;
  long left = count < 0 ? LONG_MAX : count;
  if (old.empty()) {
    // An empty pattern matches before every code point and at the end.
    size_t pos = 0;
    // "ab" with "-" becomes "-a-b-", and with a count of 1 "-ab". The break comes after the
    // insertion, which is how the end of the text gets its own.
    while (left > 0) {
      out += with;
      --left;
      if (pos >= s.size()) break;
      size_t p = pos;
      next_cp(s, p);
      out.append(s.substr(pos, p - pos));
      pos = p;
    }
    out.append(s.substr(std::min(pos, s.size())));
    return out;
  }
  size_t pos = 0;
  while (left-- > 0) {
    size_t f = s.find(old, pos);
    if (f == std::string_view::npos) break;
    out.append(s.substr(pos, f - pos));
    out.append(with);
    // Resumes behind the matched text, so what was inserted is not searched again.
    pos = f + old.size();
  }
  // A replacement leaves pos at 1 or more, so 0 means nothing matched.
  if (pos == 0) return std::string(s);
  out.append(s.substr(pos));
  return out;
}

// ---- repr and newlines ----

std::string html_escape(std::string_view s, bool quote) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  // Going byte by byte is enough, since the escaped characters are ASCII and bytes of longer
  // sequences are 0x80 or above. One pass also keeps the ampersands it inserts from being escaped
  // again.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quote ? "&quot;" : "\"";
        break;
      case '\'':
        out += quote ? "&#x27;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// The value of a decimal digit: Unicode keeps each script's digits as runs of ten, 0 first.
int decimal_value(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp - '0');
  char32_t start = cp;
  while (start > 0 && is_decimal_cp(start - 1)) --start;
  // The remainder handles runs that touch. The mathematical digits form several tens in a row from
  // 0x1D7CE, so 0x1D7D8 lies 10 after the start and has the value 0.
  return static_cast<int>((cp - start) % 10);
}

}  // namespace

int64_t int_of_text(std::string_view s) {
  auto fail = [&]() -> int64_t {
    // Quotes the text as given, before stripping.
    throw std::invalid_argument("invalid literal for int() with base 10: " + repr(s));
  };
  std::string_view t = strip(s);
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  // Catches blank text as well as a sign on its own.
  if (pos == t.size()) fail();
  // Accumulate as a negative number, which reaches INT64_MIN.
  int64_t value = 0;
  bool digit_before = false, overflow = false;
  while (pos < t.size()) {
    char32_t cp = next_cp(t, pos);
    if (cp == '_') {
      // An underscore must stand between two digits: "1_000" passes, while "_1", "1__0" and "1_"
      // fail.
      if (!digit_before || pos == t.size()) fail();
      digit_before = false;
      continue;
    }
    if (!is_decimal_cp(cp)) fail();
    digit_before = true;
    const int d = decimal_value(cp);
    // Division truncates towards zero, which makes this the exact limit. With 922337203685477580
    // accumulated as a negative, a next digit 8 gives INT64_MIN and passes, while 9 sets overflow.
    // Scanning goes on, so a later bad character is still reported as invalid rather than as too
    // large.
    if (value < (INT64_MIN + d) / 10) overflow = true;
    if (!overflow) value = value * 10 - d;
  }
  if (!digit_before) fail();
  // INT64_MIN has no positive counterpart, so negating it for an unsigned or plus-signed number
  // would overflow.
  if (overflow || (!negative && value == INT64_MIN))
    throw std::out_of_range("int too large to convert: " + std::string(t));
  return negative ? value : -value;
}

std::string repr(std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used just when the text has a single quote and no double one; otherwise a
  // single quote inside is escaped.
  char quote = has_single && !has_double ? '"' : '\'';
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  size_t pos = 0;
  while (pos < s.size()) {
    // A lone surrogate (an escaped file-name byte) in its three-byte form, as the host
    // holds it: not printable, so it takes its \u escape.
    if (static_cast<unsigned char>(s[pos]) == 0xED && pos + 2 < s.size() &&
        static_cast<unsigned char>(s[pos + 1]) >= 0xA0 &&
        static_cast<unsigned char>(s[pos + 1]) <= 0xBF &&
        (static_cast<unsigned char>(s[pos + 2]) & 0xC0) == 0x80) {
      out += "\\u";
      // Rebuilds the surrogate by hand, since next_cp would reject it. For ED A0 80, 0x20 shifted
      // left by six is 0x800, which gives d800.
      append_hex(out, 0xD000u | ((s[pos + 1] & 0x3Fu) << 6) | (s[pos + 2] & 0x3Fu), 4);
      pos += 3;
      continue;
    }
    char32_t c = next_cp(s, pos);
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      append_hex(out, c, 2);
    } else if (c < 0x7F || is_printable(c)) {
      append_cp(out, c);
    } else if (c <= 0xFF) {
      out += "\\x";
      append_hex(out, c, 2);
    } else if (c <= 0xFFFF) {
      out += "\\u";
      append_hex(out, c, 4);
    } else {
      out += "\\U";
      append_hex(out, c, 8);
    }
  }
  out += quote;
  return out;
}

std::string universal_newlines(std::string_view s) {
  size_t r = s.find('\r');
  if (r == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, r));
  for (size_t i = r; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, whose newline has just been written: "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace core::text
