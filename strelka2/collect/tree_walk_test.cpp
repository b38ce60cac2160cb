#include "strelka2/collect/tree_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strelka2 {
namespace {

// "type<parent@depth" for every node the walk visits, skipping the subtrees of `skip`.
std::vector<std::string> trace(const core::Node& root, std::string_view skip) {
  std::vector<std::string> out;
  walk_with_parent(root, [&](const core::Node& n, const core::Node& parent, size_t depth) {
    out.push_back(std::string(n.type()) + "<" + std::string(parent.type()) + "@" +
                  std::to_string(depth));
    return n.type() != skip;
  });
  return out;
}

// An indexed tree reads parents off its table, a plain one keeps the chain: the walks
// agree, from the root and from an inner node, with subtrees left out.
TEST(WalkWithParent, IndexedAndPlainTreesAgree) {
  const char* cases[][3] = {
      {"python", "def f(a):\n    return g(a)[0]\nx = 1\n", "return_statement"},
      {"javascript", "let a = 1\nf(a, () => { b })\n", "arrow_function"},
      {"cpp", "namespace n { struct S { int f() const; }; }\n", "field_declaration_list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    auto indexed = core::Tree::parse(c[0], c[1], true);
    auto plain = core::Tree::parse(c[0], c[1]);
    ASSERT_TRUE(indexed && plain);
    std::vector<std::string> want = trace(plain->root(), c[2]);
    EXPECT_EQ(trace(indexed->root(), c[2]), want);
    EXPECT_EQ(want.front(), std::string(plain->root().type()) + "<@0");
    core::Node inner = indexed->root().named_child(0);
    core::Node inner_plain = plain->root().named_child(0);
    std::vector<std::string> sub = trace(inner_plain, c[2]);
    EXPECT_EQ(trace(inner, c[2]), sub);
    EXPECT_EQ(sub.front(), std::string(inner.type()) + "<@0");  // no parent above the root
  }
}

// Only the matching nodes are visited, each with its parent, in the full walk's order.
TEST(WalkWithParent, WhereVisitsTheMatchingNodesOfTheFullWalk) {
  const char* src = "def f(a):\n    return g(a)[0] + h(b(c))\nx = k()\n";
  for (bool indexed : {false, true}) {
    auto tree = core::Tree::parse("python", src, indexed);
    TSSymbol call = tree->symbol_for("call", true);
    std::vector<std::string> want, got;
    walk_with_parent(tree->root(), [&](const core::Node& n, const core::Node& parent) {
      if (n.symbol() == call)
        want.push_back(std::string(n.text()) + "<" + std::string(parent.type()));
      return true;
    });
    walk_where_with_parent(
        tree->root(), [&](TSSymbol s) { return s == call; },
        [&](const core::Node& n, const core::Node& parent) {
          got.push_back(std::string(n.text()) + "<" + std::string(parent.type()));
        });
    EXPECT_EQ(got, want) << indexed;
    EXPECT_EQ(want.size(), 4u);  // g(a), h(b(c)), b(c), k()
  }
}

TEST(WalkWithParent, DepthGuard) {
  std::string src = "x = " + std::string(200, '(') + "1" + std::string(200, ')') + "\n";
  for (bool indexed : {false, true}) {
    auto tree = core::Tree::parse("python", src, indexed);
    auto all = [](const core::Node&, const core::Node&) { return true; };
    EXPECT_THROW(walk_with_parent(tree->root(), all, 100), core::DepthError);
    EXPECT_NO_THROW(walk_with_parent(tree->root(), all, 1000));
    auto none = [](TSSymbol) { return false; };
    auto visit = [](const core::Node&, const core::Node&) {};
    EXPECT_THROW(walk_where_with_parent(tree->root(), none, visit, 100), core::DepthError);
    EXPECT_NO_THROW(walk_where_with_parent(tree->root(), none, visit, 1000));
  }
}

}  // namespace
}  // namespace strelka2
