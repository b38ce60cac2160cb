/*
 * Checks which names the mention collector reports for short snippets, and in what order. The
 * table cases parse a snippet, run it through `find_mentions` for its language and compare compact
 * strings, so a wrong name, kind or order fails the case. Two further tests call the generic
 * functions directly, one with a row stripped of its keys and one for the set of names a function
 * binds. Between them they cover reading, hiding and failing.
 */
#include "strelka2/collect/mentions_generic.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "languages/tables.h"
#include "strelka2/collect/mentions_python.h"
#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

// Marks an attribute with " @" and leaves a plain name bare. Positions are left out, so these
// cases do not check start byte or line.
std::vector<std::string> briefs(const std::vector<Mention>& ms) {
  std::vector<std::string> out;
  for (const Mention& m : ms) out.push_back(m.name + (m.kind == "attribute" ? " @" : ""));
  return out;
}

struct MentionCase {
  const char* language;
  const char* source;
  std::vector<std::string> mentions;
};

class GenericMentions : public ::testing::TestWithParam<MentionCase> {};

TEST_P(GenericMentions, ListsUnboundLoads) {
  const MentionCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  EXPECT_EQ(briefs(find_mentions(tree->root(), c.language)), c.mentions) << c.language << ": " << c.source;
}

// The `v` cases show the scope rule: a function's names hide uses in functions nested in it, but a
// top-level binding does not hide a use inside a function. In the first tsx snippet the opening
// and closing tags each give a `Panel`, and the lowercase `handle` is dropped where `Handle` is
// kept.
INSTANTIATE_TEST_SUITE_P(
    JavaScript, GenericMentions,
    ::testing::Values(
        MentionCase{"javascript", "import a from 'b';", {}},
        MentionCase{"javascript", "obj.method();", {}},
        MentionCase{"javascript", "obj.prop;\na.b.c;", {"obj.prop @", "a.b.c @"}},
        MentionCase{"javascript", "f( x ).y;\na?.b;", {"f(x).y @", "x", "a.b @"}},
        MentionCase{"javascript", "this.count;\nthis.items.length;", {"this.items.length @"}},
        MentionCase{"javascript", "new Widget(opts);\nnew ui.Widget();", {"opts", "ui.Widget @"}},
        MentionCase{"javascript", "x = y;\nobj.prop = v;\narr[i] = w;\nz += 1;", {"y", "v", "w"}},
        MentionCase{"javascript", "const {a, b = fallback} = opts;\nfor (const k in table) {}", {"opts", "table"}},
        MentionCase{"javascript", "({ handler });\n({ key: other });", {"handler", "other"}},
        MentionCase{"javascript", "try {} catch (err) { report(err); }", {}},
        MentionCase{"javascript", "const client = load();\nuse(client.run);", {}},
        MentionCase{"javascript", "function f() { use(client.run); }", {"client.run @"}},
        MentionCase{"javascript", "function o() { let v = 1; function i() { return v; } }", {}},
        MentionCase{"javascript", "let v = 1;\nfunction f() { return v; }", {"v"}},
        MentionCase{"typescript", "function f(a: A, b: B): R { let x: T; }", {"R", "B", "A", "T"}},
        // The non-null wrapper is the object: its name is read once more below the access.
        MentionCase{"typescript", "let n = x!.y;", {"x.y @", "x"}},
        MentionCase{"tsx",
                    "const v = <Panel onClick={handle}>{Handle}{state.value}</Panel>;\n"
                    "const w = <div/>;\nconst u = <Panel/>;",
                    {"Panel", "Handle", "state.value @", "Panel", "Panel"}}));

// In the second C case the initializer's name counts as bound along with `n`, so `table_size` is
// hidden in the return as well and `other` alone is left.
INSTANTIATE_TEST_SUITE_P(
    Others, GenericMentions,
    ::testing::Values(
        MentionCase{"c", "int parse(const char *s);\n#define MAX(a) (a)\n", {}},
        MentionCase{"c", "int f() { int n = table_size; return table_size + other; }", {"other"}},
        MentionCase{"cpp", "void f() { Widget w; int n = m; }", {}},
        MentionCase{"go", "package p\nfunc f() { register(pkg.Handler); pkg.Run() }\n", {"pkg.Handler @"}},
        MentionCase{"rust", "fn f() { dbg!(total); }\nenum E { A, B }", {"total"}},
        MentionCase{"rust", "fn area(s: Shape) -> Size { }", {"Size", "Shape"}},
        MentionCase{"java", "package org.shop.app;", {"org", "shop"}},
        MentionCase{"ruby", "config.value\n", {"config"}},
        MentionCase{"ruby", "def f\n  x = 1\n  x\nend\n", {}},
        MentionCase{"csharp", "class A { void M() { Use(B.C); this.D = 1; } }", {"B.C @"}}));

TEST(GenericMentions, ARowWithoutARequiredKeyFails) {
  auto tree = test::parse("javascript", "x;");
  // The table lookup gives a pointer to a row pointer, hence the double dereference. The copy has
  // an address of its own, so it is compiled separately and the table's row stays as it was.
  languages::MentionRow row = **languages::MENTION_CONFIG.find("javascript");
  row.keys = {};
  // The values are all still filled in; the empty key list alone makes the first `need` throw.
  EXPECT_THROW(_find_mentions_generic(tree->root(), row, "javascript"), std::out_of_range);
}

TEST(GenericBoundNames, ParametersDeclaratorsAndNestedNames) {
  auto tree = test::parse("javascript",
                          "function f(a, {b}, c = d) { let x = 1; obj.p = 2; for (k in t) {} "
                          "function g() { let inner; } try {} catch (e) {} }");
  // Has to be the outer `f`, as the nested `g` is a node of the same type.
  core::Node fn = test::find_first(tree->root(), "function_declaration");
  NameSet names = _bound_names_generic(fn, **languages::MENTION_CONFIG.find("javascript"));
  // `d` is here because defaults are collected with the parameters, and `obj` because it is a
  // binding leaf under the assignment target.
  for (const char* n : {"a", "b", "c", "d", "x", "obj", "k", "g", "e"}) EXPECT_TRUE(names.count(n)) << n;
  // `inner` belongs to `g`, `p` is a property and not a binding leaf, `t` is what the loop runs
  // over, and `f` is the scope's own name.
  for (const char* n : {"inner", "p", "t", "f"}) EXPECT_FALSE(names.count(n)) << n;
}

}  // namespace
}  // namespace strelka2
