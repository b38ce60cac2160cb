/*
 * Pins the exact output of md_with_block_breaks on short strings, without rendering them. One test
 * runs a table of single openers and near misses, the other follows the fence state across several
 * lines.
 */
#include "murvik/chat/markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace murvik {
namespace {

struct BreakCase {
  const char* name;
  const char* in;
  const char* out;
};

TEST(MdBlockBreaks, OpenersAfterTextLinesGetOneBlankLine) {
  // The near misses mark the pattern's limits: seven hashes exceed the six allowed, "-x" has no
  // blank after its marker, and in "3.14" a digit follows the point.
  const BreakCase cases[] = {
      {"table under bold line", "**Lead**\n| a | b |\n|---|---|\n| 1 | 2 |",
       "**Lead**\n\n| a | b |\n|---|---|\n| 1 | 2 |"},
      {"bullets under text", "Items:\n- one\n- two", "Items:\n\n- one\n- two"},
      {"bullets after blank", "Items:\n\n- one", "Items:\n\n- one"},
      {"numbered with paren", "Steps\n1) go\n2. stop", "Steps\n\n1) go\n2. stop"},
      {"heading", "text\n###### h", "text\n\n###### h"},
      {"seven hashes", "text\n####### h", "text\n####### h"},
      {"quote", "text\n> q", "text\n\n> q"},
      {"dash then letter", "text\n-x", "text\n-x"},
      {"decimal number", "text\n3.14 is pi", "text\n3.14 is pi"},
      {"indented bullet with tab", "text\n \t*\tx", "text\n\n \t*\tx"},
      {"whitespace-only previous line", "text\n \t\n- a", "text\n \t\n- a"},
      {"carriage return stays in its line", "text\r\n- a", "text\r\n\n- a"},
      {"first line", "- a", "- a"},
      {"empty", "", ""},
  };
  for (const BreakCase& c : cases) EXPECT_EQ(md_with_block_breaks(c.in), c.out) << c.name;
}

TEST(MdBlockBreaks, FencedCodeIsLeftAlone) {
  // The closing fence counts as an ordinary non-blank line, so the bullet after it gets a break,
  // while the table row inside gets none.
  EXPECT_EQ(md_with_block_breaks("```py\ntext\n| a |\n```\n- after"),
            "```py\ntext\n| a |\n```\n\n- after");
  // Any fence marker closes, and nothing goes before a fence line.
  EXPECT_EQ(md_with_block_breaks("text\n~~~\nx\n```\ntext\n- b"), "text\n~~~\nx\n```\ntext\n\n- b");
  // An unclosed fence protects the rest of the text.
  EXPECT_EQ(md_with_block_breaks("text\n  ```\nline\n- a"), "text\n  ```\nline\n- a");
}

}  // namespace
}  // namespace murvik
