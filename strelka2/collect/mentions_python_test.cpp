/*
 * Checks the Python mention collector on small sources. The parameterized cases compare the
 * complete list of mentions, so order and duplicates count as well as names. Separate tests cover
 * a mention's position, languages that yield nothing, and the set of names a function binds.
 */
#include "strelka2/collect/mentions_python.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

// A mention as its name, with " @" appended for an attribute.
std::vector<std::string> briefs(const std::vector<Mention>& ms) {
  std::vector<std::string> out;
  for (const Mention& m : ms) out.push_back(m.name + (m.kind == "attribute" ? " @" : ""));
  return out;
}

struct MentionCase {
  const char* source;
  std::vector<std::string> mentions;
};

class PythonMentions : public ::testing::TestWithParam<MentionCase> {};

TEST_P(PythonMentions, ListsUnboundLoads) {
  const MentionCase& c = GetParam();
  auto tree = test::parse("python", c.source);
  EXPECT_EQ(briefs(find_mentions(tree->root(), "python")), c.mentions) << c.source;
}

// Some results are easy to misread. "global X" yields X twice, once from the declaration itself
// and once from the return, while the assignment is a store. A lambda is not a scope here, so both
// x's in "lambda x: x" are listed. Imports bind nothing, which is why os.path survives, and a
// module-level v does not shadow the read inside f although an enclosing function's v does.
INSTANTIATE_TEST_SUITE_P(
    Rules, PythonMentions,
    ::testing::Values(
        MentionCase{"obj.method()\n", {}},
        MentionCase{"obj.attr\na.b.c\n", {"obj.attr @", "a.b.c @"}},
        MentionCase{"f(x).y\n", {"f(x).y @", "x"}},
        MentionCase{"Thread(target=process)\nprint(value)\n", {"process", "value"}},
        MentionCase{"class A:\n    def m(self):\n        return self.cache\n", {}},
        MentionCase{"def f():\n    d = {'k': handler}\n    g = helper\n", {"handler", "helper"}},
        MentionCase{"def helper(): pass\nx = helper\nimport os\ny = os.path\n", {"os.path @"}},
        MentionCase{"def f():\n    global X\n    X = 1\n    return X\n", {"X", "X"}},
        MentionCase{"def o():\n    X = 0\n    def f():\n        global X\n        return X\n", {}},
        MentionCase{"x += y\na, b = pair\nd[k] = v\n", {"y", "pair", "v"}},
        MentionCase{"for i in items:\n    pass\n", {"items"}},
        MentionCase{"items = []\nfor i in items:\n    pass\n", {}},
        MentionCase{"lambda x: x\n", {"x", "x"}},
        MentionCase{"@cached\ndef f(a=default, b: T = 1) -> R:\n    pass\nclass A(Base):\n    pass\n", {"cached"}},
        MentionCase{"x: Config = load()\n", {}},
        MentionCase{"def f():\n    if (n := g()):\n        return n\n    return [y for y in ys]\n", {"ys"}},
        MentionCase{"def f(p):\n    with open(p) as fh:\n        return fh.name\n", {}},
        MentionCase{"def outer():\n    v = 1\n    def inner():\n        return v\n", {}},
        MentionCase{"v = 1\ndef f():\n    return v\n", {"v"}},
        MentionCase{"(obj\n   .attr)\n", {"obj\n   .attr @"}},
        MentionCase{"import os\nfrom a import b\n", {}}));

TEST(PythonMentions, RecordCarriesPosition) {
  auto tree = test::parse("python", "x = 1\ny = z.w\n");
  std::vector<Mention> got = find_mentions(tree->root(), "python");
  ASSERT_EQ(got.size(), 1u);
  // The first line takes 6 bytes and "y = " another 4, so z.w starts at byte 10. Lines count from
  // 1.
  EXPECT_EQ(to_value(got[0]),
            core::Value::new_dict({{"name", "z.w"}, {"kind", "attribute"}, {"start_byte", 10}, {"line", 2}}));
}

TEST(PythonMentions, OnlyKnownLanguageNames) {
  auto tree = test::parse("python", "print(value)\n");
  // Language names are matched exactly, so a capital letter is enough to get no mentions.
  EXPECT_TRUE(find_mentions(tree->root(), "Python").empty());
  EXPECT_TRUE(find_mentions(tree->root(), "cobol").empty());
}

TEST(PythonBoundNames, ParametersTargetsAndDeclarations) {
  auto tree = test::parse("python",
                          "def f(a, b: T = d, *args):\n"
                          "    obj.attr = 1\n"
                          "    for i, j in x: pass\n"
                          "    def g(): pass\n"
                          "    class C: z = 1\n"
                          "    nonlocal q\n"
                          "    q = 2\n");
  // The search is in pre-order, so this is the outer f and not the nested g.
  core::Node fn = test::find_first(tree->root(), "function_definition");
  NameSet names = _bound_names_of_function(fn);
  // T, d, obj and attr are expected because every identifier in a parameter list or target counts
  // as bound.
  for (const char* n : {"a", "b", "T", "d", "args", "obj", "attr", "i", "j", "g", "C"})
    EXPECT_TRUE(names.count(n)) << n;
  // z belongs to the class body, q is declared nonlocal, x is only read, and f is bound by the
  // scope around it.
  for (const char* n : {"z", "q", "x", "f"}) EXPECT_FALSE(names.count(n)) << n;
}

}  // namespace
}  // namespace strelka2
