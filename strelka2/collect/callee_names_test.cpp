/*
 * Checks the callee leaves and the argument text of single calls against small sources in several
 * languages. Each table row is parsed, the first node of the wanted type is looked up, and the
 * reader's result is compared with the expected text. Two plain tests cover what the tables cannot
 * express: the root flag with its out-list, and a node whose arguments sit in no field.
 */
#include "strelka2/collect/callee_names.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

// `dropped` tells whether a receiver was lost before the first name, so an empty `leaves` with
// `dropped` true is a valid expectation, as for `f()()`.
struct LeafCase {
  const char* language;
  const char* source;
  const char* call_type;
  const char* leaves;  // joined with "."
  bool dropped;
};

// Inside this unnamed namespace the fixture hides the header's struct of the same name. The plain
// TEST further down shares the suite name but does not derive from this fixture.
class CalleeLeaves : public ::testing::TestWithParam<LeafCase> {};

// Nested calls are common in the table, and the expected leaves belong to the outer one: for
// `a().b()` that is b, not a.
TEST_P(CalleeLeaves, NamesTheCallee) {
  const LeafCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  core::Node call = test::find_first(tree->root(), c.call_type);
  ASSERT_TRUE(call) << c.source;
  std::vector<std::string> dropped;
  std::vector<core::Node> leaves = collect_identifier_nodes(call, true, &dropped);
  std::string joined;
  for (const core::Node& n : leaves) {
    if (!joined.empty()) joined += '.';
    joined += n.text();
  }
  EXPECT_EQ(joined, c.leaves) << c.source;
  EXPECT_EQ(!dropped.empty(), c.dropped) << c.source;
}

// The rows pin down differences between grammars. In Java `foo().bar()` keeps both names, because
// the inner invocation is walked into, while the same shape in Python loses its receiver.
// JavaScript finds the receiver of `items[i]`, yet drops it in `f()[0]`, where that receiver is
// itself a call. In the Java `new Foo<Bar>(x) {}` neither the type argument, the constructor
// argument nor the class body may add a leaf.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CalleeLeaves,
    ::testing::Values(
        LeafCase{"python", "obj.method(x)\n", "call", "obj.method", false},
        LeafCase{"python", "self.cache.get(key)\n", "call", "self.cache.get", false},
        LeafCase{"python", "a().b()\n", "call", "b", true},
        LeafCase{"python", "super().save()\n", "call", "save", true},
        LeafCase{"python", "x.y(z())\n", "call", "x.y", false},
        LeafCase{"python", "f()()\n", "call", "", true},
        // A generator argument has no argument list around it.
        LeafCase{"python", "sum(x.v for x in xs)\n", "call", "sum", false},
        LeafCase{"python", "a.b(c for c in d).e()\n", "call", "e", true},
        // A subscript keeps its receiver in "value": the receiver is dropped, not lost.
        LeafCase{"python", "rows[0].strip()\n", "call", "strip", true},
        LeafCase{"java", "class A { void m() { foo().bar(); } }", "method_invocation", "foo.bar", false},
        LeafCase{"ruby", "@x.y.z\n", "call", "z", true},
        LeafCase{"cpp", "void f() { ns::make(x); }", "call_expression", "ns.make", false},
        LeafCase{"rust", "fn f() { Foo::new(); }", "call_expression", "Foo.new", false},
        LeafCase{"rust", "fn f() { vec![a, b]; }", "macro_invocation", "vec", false},
        LeafCase{"javascript", "this.run();", "call_expression", "this.run", false},
        LeafCase{"javascript", "items[i].run();", "call_expression", "items.run", false},
        LeafCase{"javascript", "f()[0].run();", "call_expression", "run", true},
        LeafCase{"java", "class A { Object m() { return new Foo<Bar>(x) {}; } }",
                 "object_creation_expression", "Foo", false},
        // A literal receiver: the method is the literal type's, the receiver is dropped.
        LeafCase{"python", "'xyz'.isalnum()\n", "call", "isalnum", true},
        LeafCase{"python", "[].append(x)\n", "call", "append", true},
        LeafCase{"python", "f'{name}'.format(x)\n", "call", "format", true},
        LeafCase{"java", "class A { boolean m(String s) { return \"JP\".equals(s); } }",
                 "method_invocation", "equals", true},
        LeafCase{"javascript", "[1, 2].map(f);", "call_expression", "map", true},
        LeafCase{"ruby", "'x'.upcase\n", "call", "upcase", true},
        LeafCase{"rust", "fn f() { \"x\".to_string(); }", "call_expression", "to_string", true},
        LeafCase{"csharp", "class A { bool M(string s) { return \"JP\".Equals(s); } }",
                 "invocation_expression", "Equals", true}));

// With the flag false the call node is itself opaque, so it is reported and nothing beneath it is
// read.
TEST(CalleeLeaves, RootFlagExemptsOnlyTheStartingNode) {
  auto tree = test::parse("python", "f(x)\n");
  core::Node call = test::find_first(tree->root(), "call");
  std::vector<std::string> dropped;
  EXPECT_EQ(collect_identifier_nodes(call, true, &dropped).size(), 1u);
  EXPECT_TRUE(dropped.empty());
  EXPECT_TRUE(collect_identifier_nodes(call, false, &dropped).empty());
  // This equality also relies on `dropped` having stayed empty so far, since the reader appends to
  // the list and does not clear it.
  EXPECT_EQ(dropped, std::vector<std::string>{"call"});
  EXPECT_TRUE(collect_identifier_nodes(call, false).empty());  // no out-list: no report
}

// `source` is a std::string because several rows build theirs from `word`. No value in `args`
// means the call has nothing to show, which is distinct from an empty string.
struct ArgsCase {
  const char* language;
  std::string source;
  std::optional<std::string> args;
};

class ArgsText : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgsText, CollapsesCapsAndJoins) {
  const ArgsCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  // Wrapping one side in std::string compares the characters; two plain char pointers would
  // compare addresses. A row in any language but Python must have `call_expression` as its call
  // type.
  core::Node call = test::find_first(tree->root(), c.language == std::string("python") ? "call" : "call_expression");
  ASSERT_TRUE(call);
  EXPECT_EQ(call_args_text(call), c.args) << c.source;
}

// `n` counts units, not bytes: sixty units of a two-byte letter are 120 bytes but 60 characters.
std::string word(size_t n, const char* unit = "a") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// The rows sit on both sides of the two limits, 60 characters per argument and 120 for the whole.
// An argument of 61 becomes 59 plus the mark. Three words of 28, one of 30 and three separators of
// 2 make exactly 120 and stay whole; with 31 the sum is 121, so 119 characters are kept. The first
// 90 of those are the three words and separators, which leaves 29 letters of the last word before
// the mark.
INSTANTIATE_TEST_SUITE_P(
    Texts, ArgsText,
    ::testing::Values(
        ArgsCase{"python", "f(user_id, config.timeout)\n", "user_id, config.timeout"},
        ArgsCase{"python", "f(user_id,\n    config.timeout,\n        retries=3)\n",
                 "user_id, config.timeout, retries=3"},
        ArgsCase{"python", "f(*args, **kw)\n", "*args, **kw"},
        ArgsCase{"python", "sum(x.v\n    for x in xs)\n", "x.v for x in xs"},
        ArgsCase{"python", "any(" + word(70) + " for y in z)\n", word(59) + "\u2026"},
        ArgsCase{"python", "f()\n", std::nullopt},
        ArgsCase{"python", "f(  # only a note\n)\n", std::nullopt},
        ArgsCase{"python", "f(a,  # note\n  b)\n", "a, b"},
        ArgsCase{"python", "f(" + word(60) + ")\n", word(60)},
        ArgsCase{"python", "f(" + word(61) + ")\n", word(59) + "\u2026"},
        // Caps count characters: sixty two-byte letters stay whole.
        ArgsCase{"python", "f(" + word(60, "\u00e9") + ")\n", word(60, "\u00e9")},
        // Joined texts of exactly 120 characters, and of 121.
        ArgsCase{"python", "f(" + word(28) + "," + word(28) + "," + word(28) + "," + word(30) + ")\n",
                 word(28) + ", " + word(28) + ", " + word(28) + ", " + word(30)},
        ArgsCase{"python", "f(" + word(28) + "," + word(28) + "," + word(28) + "," + word(31) + ")\n",
                 word(28) + ", " + word(28) + ", " + word(28) + ", " + word(29) + "\u2026"},
        ArgsCase{"javascript", "f(a, (b) => { return b; });", "a, (b) => { return b; }"}));

TEST(ArgsText, ReadsAPlainArgumentChildWithoutTheField) {
  // A Java constructor call holds its list in "arguments"; a C++ field initializer does not.
  auto tree = test::parse("cpp", "struct A : B { A() : x_(1, 2) {} int x_; };");
  core::Node init = test::find_first(tree->root(), "field_initializer");
  ASSERT_TRUE(init);
  EXPECT_EQ(call_args_text(init), std::optional<std::string>("1, 2"));
  // A leaf has neither the field nor a child to search, so there is no container and no value.
  core::Node ident = test::find_first(tree->root(), "field_identifier");
  EXPECT_EQ(call_args_text(ident), std::nullopt);
}

}  // namespace
}  // namespace strelka2
