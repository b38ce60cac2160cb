/*
 * Parses small snippets in several languages and compares the recorded statement texts with the
 * expected list, in order. Each parameterized case goes from source text through a parsed tree to
 * `find_flow_statements`, and only the texts are kept for comparison. Start byte, line and the
 * dict form are checked by a separate test on one snippet. The remaining tests call the text
 * helpers directly on raw bytes, so cutting, decoding and line boundaries are tried without a
 * parser.
 */
#include "strelka2/collect/flow.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

struct FlowCase {
  const char* language;
  std::string source;
  std::vector<std::string> texts;
};

class FlowLines : public ::testing::TestWithParam<FlowCase> {};

// The vectors are compared whole, so order counts as well as content: an outer statement is
// expected before one nested in it, as with `yield (yield x)` before `yield x`.
TEST_P(FlowLines, RecordsStatementsAndHeaders) {
  const FlowCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  std::vector<std::string> got;
  for (const FlowEntry& e : find_flow_statements(tree->root())) got.push_back(e.text);
  EXPECT_EQ(got, c.texts) << c.language << ": " << c.source;
}

std::string repeat(char ch, size_t n) { return std::string(n, ch); }

// The long cases sit on the limit of 100 characters. "return " is 7 characters, so 93 letters fit
// exactly and 94 are cut back to 93 plus the dots; "if " is 3, which leaves room for 97.
INSTANTIATE_TEST_SUITE_P(
    Languages, FlowLines,
    ::testing::Values(
        FlowCase{"python", "if not data:\n    return 1\n", {"if not data:", "return 1"}},
        FlowCase{"python", "try:\n    x()\nexcept IOError as e:\n    raise\n",
                 {"try:", "except IOError as e:", "raise"}},
        FlowCase{"python", "for x in y:\n    if x:\n        break\n", {"for x in y:", "if x:", "break"}},
        FlowCase{"python", "if a:\n    pass\nelse:\n    pass\n", {"if a:"}},
        FlowCase{"python", "if x: return 1\n", {"if x: return 1", "return 1"}},
        FlowCase{"python", "def f():\n    return (a +\n        b)\n", {"return (a + b)"}},
        FlowCase{"python", "def f():\n    yield (yield x)\n", {"yield (yield x)", "yield x"}},
        FlowCase{"c", "void f() { if (count > 0) {\n  g();\n} }", {"if (count > 0)"}},
        FlowCase{"c", "void f() { if (x)\n{\n  g();\n} }", {"if (x)"}},
        FlowCase{"c", "void f() { goto done; done: return; }", {"goto done;", "done: return;", "return;"}},
        FlowCase{"java", "class A { void m() { if (count > 0) {\n return; } } }", {"if (count > 0)", "return;"}},
        // A header on one line with its body keeps the whole line.
        FlowCase{"java", "class A { void m() { if (ok) { return; } } }", {"if (ok) { return; }", "return;"}},
        FlowCase{"javascript", "if (count > 0) {\n  throw e;\n}", {"if (count > 0)", "throw e;"}},
        FlowCase{"go", "package p\nfunc f() {\n\tfor i := 0; i < n; i++ {\n\t}\n}\n", {"for i := 0; i < n; i++"}},
        FlowCase{"go", "package p\nfunc f(x int) {\n\tswitch x {\n\tcase 1:\n\t\tfallthrough\n\t}\n}\n",
                 {"switch x", "case 1:", "fallthrough"}},
        FlowCase{"ruby", "def m\n  if x\n    return 1\n  end\nend\n", {"if x", "return 1"}},
        FlowCase{"python", "def f():\n    return " + repeat('a', 93) + "\n", {"return " + repeat('a', 93)}},
        FlowCase{"python", "def f():\n    return " + repeat('a', 94) + "\n", {"return " + repeat('a', 93) + "..."}},
        // A long header keeps its first line only, then the cap.
        FlowCase{"python", "if " + repeat('b', 120) + ":\n    pass\n", {"if " + repeat('b', 97) + "..."}}));

TEST(FlowLines, RecordCarriesStartAndLine) {
  auto tree = test::parse("python", "x = 1\nwhile x:\n    x -= 1\n");
  std::vector<FlowEntry> got = find_flow_statements(tree->root());
  // Stops the test here on a wrong count, as the lines below index the first element.
  ASSERT_EQ(got.size(), 1u);
  // "x = 1" and its newline take bytes 0 to 5, so the loop starts at byte 6; lines count from 1.
  EXPECT_EQ(got[0].start_byte, 6u);
  EXPECT_EQ(got[0].line, 2u);
  core::Value v = to_value(got[0]);
  EXPECT_EQ(v, core::Value::new_dict({{"start_byte", 6}, {"line", 2}, {"text", "while x:"}}));
}

TEST(StatementText, CutsOnlyTheHeadOfALongText) {
  // The head of a long text is decoded alone; the result must not depend on that.
  std::string body;
  // Each round is four bytes but collapses to two characters, the letter and one space. Fifty
  // rounds therefore fill the 100 characters, and the limit is shown to count characters and not
  // bytes.
  for (int i = 0; i < 5000; ++i) body += "\u00e9 \t";
  std::string expect;
  for (int i = 0; i < 50; ++i) expect += "\u00e9 ";
  EXPECT_EQ(statement_text(body), expect + "...");
  EXPECT_EQ(statement_text("  a\n\n b  "), "a b");
  EXPECT_EQ(statement_text(std::string(100, 'x')), std::string(100, 'x'));
  // The invalid byte becomes one replacement character, which makes exactly 100 characters and so
  // no cut.
  EXPECT_EQ(statement_text("\xff" + std::string(99, 'x')), "\ufffd" + std::string(99, 'x'));
}

TEST(StatementText, FirstLineStopsAtEveryBoundary) {
  // The last three boundaries take more than one byte in UTF-8, so a search for single bytes would
  // not find them.
  for (const char* nl : {"\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e", "\u0085", "\u2028", "\u2029"})
    EXPECT_EQ(first_line(std::string("if x:") + nl + "y"), "if x:") << nl;
  EXPECT_EQ(first_line("no break"), "no break");
}

}  // namespace
}  // namespace strelka2
