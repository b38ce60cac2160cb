// The text rules of the declaration readers: doc cleaning and base-list splitting.
#include <gtest/gtest.h>

#include "strelka2/structure/bases.h"
#include "strelka2/structure/docs.h"

namespace strelka2 {
namespace {

// Pairs raw comments and string literals with the cleaned text. Only the first paragraph is kept,
// its lines joined by single spaces, and nullopt is expected when nothing is left after the
// markers, as for an empty literal or bare prefix letters.
TEST(CleanDocText, MarkersAndFirstParagraph) {
  struct Case {
    const char* raw;
    std::optional<std::string> doc;
  };
  const Case cases[] = {
      {"\"\"\"Summary.\n\nMore.\"\"\"", "Summary."},
      {"rb'''raw bytes'''", "raw bytes"},
      {"'single'", "single"},
      {"\"double\"", "double"},
      {"\"\"\"ends with 'q'\"\"\"", "ends with 'q'"},
      {"/**\n * Adds.\n * Two.\n *\n * Later.\n */", "Adds. Two."},
      {"// one\n// two", "one two"},
      {"#!/usr/bin/env x\n# next", "/usr/bin/env x next"},
      {"//! inner doc", "inner doc"},
      {"\"\"\"\"\"\"", std::nullopt},
      {"rRuUbBfF", std::nullopt},
      {"   ", std::nullopt},
      {"/// a\x0b b", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(_clean_doc_text(c.raw), c.doc) << c.raw;
  // One character over the limit: 301 are cut to 300.
  EXPECT_EQ(_clean_doc_text(std::string(301, 'w'))->size(), 300u);
}

// Commas inside brackets don't split and empty pieces are dropped. A stray `>` leaves later commas
// splitting, while an unclosed `<` holds the rest together.
TEST(SplitTopLevelCommas, BracketsAndStrays) {
  using V = std::vector<std::string>;
  EXPECT_EQ(_split_top_level_commas("A, B<C, D>, E(F, G)"), (V{"A", "B<C, D>", "E(F, G)"}));
  EXPECT_EQ(_split_top_level_commas(" , ,A, ,"), (V{"A"}));
  EXPECT_EQ(_split_top_level_commas("A>, B"), (V{"A>", "B"}));
  EXPECT_EQ(_split_top_level_commas("A<B, C"), (V{"A<B, C"}));
  EXPECT_EQ(_split_top_level_commas("x[1, 2], y"), (V{"x[1, 2]", "y"}));
}

}  // namespace
}  // namespace strelka2
