/*
 * Checks the CSS collector from both ends: which literals of a Python source yield blocks and with
 * what base line, and which rules come out of a given sheet. The block tests build sources whose
 * literal lengths are controlled, because the size threshold would otherwise hide the behaviour
 * being tested. The rule tests are table-driven and compare compact one-line summaries made by
 * brief. The shape test runs css_rule_shape directly, including on very long input.
 */
#include "strelka2/collect/css_in_strings.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

// A Python assignment of a double-quoted literal whose node is exactly `bytes` long.
std::string literal_of(std::string body, size_t bytes) {
  // Leaves two bytes for the quotes, so the padded literal node has the requested length. A body
  // longer than bytes - 2 would be cut short, and bytes must be at least 2.
  body.resize(bytes - 2, ' ');
  return "x = \"" + body + "\"\n";
}

// The tree stays in a local variable while its nodes are read; the returned blocks own their text
// and outlive it.
std::vector<CssBlock> blocks(const std::string& source) {
  auto tree = test::parse("python", source);
  return find_embedded_css(tree->root(), source);
}

TEST(EmbeddedCss, OnlyLiteralsOverTheThreshold) {
  // The 17-character rule is padded to 148 and gains two quotes, making 150 bytes: exactly the
  // limit, which is still skipped.
  EXPECT_TRUE(blocks(literal_of("a { color: red; }", 150)).empty());
  std::vector<CssBlock> got = blocks(literal_of("a { color: red; }", 151));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].css_text.substr(0, 19), " a { color: red; } ");  // the quote became a blank
  EXPECT_EQ(got[0].base_line, 0);
}

TEST(EmbeddedCss, StyleElementsGiveTheirOwnBaseLines) {
  // Ten line breaks put the assignment on row 10. The first style content starts two breaks later,
  // on row 12. The second begins with the break right after its tag, so its base is the tag's own
  // row, 14. The 80 blanks lift the literal from 89 to 169 bytes, over the threshold.
  std::string source(10, '\n');
  source += "page = \"\"\"\n<p>\n<style>a { color: red; }</style>\n<div></div>\n"
            "<style>\nb { margin: 0; }\n</style>" + std::string(80, ' ') + "\"\"\"\n";
  std::vector<CssBlock> got = blocks(source);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].css_text, "a { color: red; }");
  EXPECT_EQ(got[0].base_line, 12);
  EXPECT_EQ(got[1].css_text, "\nb { margin: 0; }\n");
  EXPECT_EQ(got[1].base_line, 14);
}

TEST(EmbeddedCss, WholeStringTests) {
  // Capital letters are no style element: the whole text is judged, and here it is CSS.
  EXPECT_EQ(blocks(literal_of("<STYLE>a { color: red; }</STYLE>", 200)).size(), 1u);
  // Script markers outside comments disqualify; inside a comment they do not count.
  EXPECT_TRUE(blocks(literal_of("a { color: red; } x && y", 200)).empty());
  EXPECT_EQ(blocks(literal_of("a { color: red; } /* x && y => */", 200)).size(), 1u);
  EXPECT_TRUE(blocks(literal_of("just some long prose: no braces at all;", 200)).empty());
}

TEST(EmbeddedCss, InnerStringsAreJudgedOnTheirOwn) {
  // The inner literal is 169 bytes with its quotes, so it passes the size test by itself.
  std::string inner = "'a { color: red; }" + std::string(150, ' ') + "'";
  std::vector<CssBlock> got = blocks("x = f\"=> {" + inner + "} " + std::string(20, ' ') + "\"\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].css_text.substr(0, 18), " a { color: red; }");
}

// The semicolon must come after a colon: in "a{b;c:d;}" the first one is ignored and the second
// completes the shape, while "a{b;c:d}" closes before a second one arrives.
TEST(CssShape, MatchesTheRuleShapeInOnePass) {
  struct Case {
    const char* text;
    bool shape;
  } cases[] = {
      {"a{color:red;}", true}, {".x { b: c; }", true}, {"-{a:b;", true},
      {"a{color:red}", false},  // no semicolon before the brace closes
      {"{color:red;}", false},  // no name before the brace
      {"a;{color:red;}", false}, {"a{b;c:d;}", true}, {"a{b;c:d}", false},
      {"a{b:{c;}", false}, {"\u00e9{b:c;}", true}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(css_rule_shape(c.text), c.shape) << c.text;
  // Long texts without braces stay linear (a quadratic scan would take seconds here).
  EXPECT_FALSE(css_rule_shape(std::string(2'000'000, 'a')));
  // With no word before them, these braces start no lookahead at all.
  EXPECT_FALSE(css_rule_shape(std::string(1'000'000, '{')));
}

// Packs a rule into one comparable string, such as ".a 2-2 [b:c@2]": selector, first and last
// line, then each declaration with its line.
std::string brief(const CssRule& r) {
  std::string s = r.selector + " " + std::to_string(r.line) + "-" + std::to_string(r.end_line) + " [";
  for (size_t i = 0; i < r.declarations.size(); ++i) {
    const CssDeclaration& d = r.declarations[i];
    s += (i ? "; " : "") + d.property + ":" + d.value + "@" + std::to_string(d.line);
  }
  return s + "]";
}

struct RuleCase {
  std::string css;
  int64_t base;
  std::vector<std::string> rules;
};

class CssRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CssRules, ReadsRuleSets) {
  const RuleCase& c = GetParam();
  std::vector<std::string> got;
  for (const CssRule& r : _extract_css_rules(c.css, c.base)) got.push_back(brief(r));
  EXPECT_EQ(got, c.rules) << c.css;
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, CssRules,
    ::testing::Values(
        RuleCase{"a:hover{color:red}", 0, {"a:hover 1-1 [color:red@1]"}},
        RuleCase{"h1,\n/* c */ h2\n{ margin: 0 auto; font: 1px/2 a:b; }", 4,
                 {"h1, h2 5-7 [margin:0 auto@7; font:1px/2 a:b@7]"}},
        RuleCase{"__SLOT__ .x { a: b; }", 0, {".x 1-1 [a:b@1]"}},
        RuleCase{"a {}\n", 0, {"a 1-1 []"}},
        RuleCase{"@media (x) {\n  .a { b: c; }\n}", 0, {".a 2-2 [b:c@2]"}},
        RuleCase{"@keyframes k { from { a: b; } }", 0, {}},
        RuleCase{"a { b: c; .d { e: f; } }", 0, {"a 1-1 [b:c@1]", ".d 1-1 [e:f@1]"}},
        RuleCase{".v { w: " + std::string(120, 'x') + "; }", 0, {".v 1-1 [w:" + std::string(100, 'x') + "@1]"}},
        RuleCase{"." + std::string(130, 's') + " { a: b; }", 0, {"." + std::string(119, 's') + " 1-1 [a:b@1]"}}));

TEST(CssRules, RecordValues) {
  std::vector<CssRule> rules = _extract_css_rules("a { b: c; }", 2);
  ASSERT_EQ(rules.size(), 1u);
  core::Value decl = core::Value::new_dict({{"property", "b"}, {"value", "c"}, {"line", 3}});
  EXPECT_EQ(to_value(rules[0]), core::Value::new_dict({{"selector", "a"},
                                                       {"line", 3},
                                                       {"end_line", 3},
                                                       {"declarations", core::Value::new_list({decl})}}));
  core::Value block = to_value(CssBlock{"a{b:c;}", 4});
  EXPECT_TRUE(block.is_tuple());
  EXPECT_EQ(block, core::Value::new_tuple({"a{b:c;}", 4}));
}

}  // namespace
}  // namespace strelka2
