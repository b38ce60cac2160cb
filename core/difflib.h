#pragma once
// The host's difflib over lists of lines: its SequenceMatcher (no junk function, the
// automatic junk rule for 200 lines and more) and unified_diff, line for line as the
// host writes them.
#include <string>
#include <string_view>
#include <vector>

namespace core::difflib {

struct Opcode {
  char tag;  // 'e'qual, 'r'eplace, 'd'elete, 'i'nsert
  size_t i1, i2, j1, j2;
};

// SequenceMatcher(None, a, b).get_grouped_opcodes(n)
std::vector<std::vector<Opcode>> grouped_opcodes(const std::vector<std::string_view>& a,
                                                 const std::vector<std::string_view>& b,
                                                 size_t n = 3);

// list(unified_diff(a, b, fromfile, tofile, fromfiledate, tofiledate, n, lineterm))
std::vector<std::string> unified_diff(const std::vector<std::string_view>& a,
                                      const std::vector<std::string_view>& b,
                                      std::string_view fromfile = "", std::string_view tofile = "",
                                      std::string_view fromfiledate = "",
                                      std::string_view tofiledate = "", size_t n = 3,
                                      std::string_view lineterm = "\n");

// SequenceMatcher(None, a, b).ratio(): 2 * matches / (len(a) + len(b)), 1.0 for two empty
// sequences.
double ratio(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// get_close_matches(word, possibilities, n, cutoff) over texts compared by code point:
// the best `n` with a ratio of at least `cutoff`, best first, ties to the greater text.
std::vector<std::string> get_close_matches(std::string_view word,
                                           const std::vector<std::string_view>& possibilities,
                                           size_t n = 3, double cutoff = 0.6);

}  // namespace core::difflib
