/*
 * Compares NodeIndex with the node methods it stands in for: parents, previous named siblings and
 * the smallest node over a byte range. Each sample is parsed twice, without and with the tree's
 * own table, and both trees go through the same checks. First the nodes of a full walk are asked
 * for their relatives, then 400 random ranges are looked up from the root.
 */
#include "strelka2/structure/node_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace strelka2 {
namespace {

struct Sample {
  const char* language;
  const char* source;
};

// Ordinary code, broken code (error and missing nodes), empty nodes and long levels.
const Sample kSamples[] = {
    {"python",
     "import os\n@dec\nclass A(B):\n    def f(self, x=1):\n        return [y for y in x]\n"},
    {"python", "def f(:\n    pass\nclass\nx = (1,\n"},
    {"javascript",
     "const f = () => {};\nclass C { m() { return this.x?.y; } }\nlet a = `t${b}`;\n"},
    {"typescript", "interface I { m(): void }\nfunction g<T>(a: T): T { return a }\nif (x) {\n"},
    {"go", "package p\nfunc (s *S) M() { go func() {}() }\ntype T struct { A }\n"},
    {"rust", "impl<T> X for Y<T> { fn f(&self) {} }\nfn g() { let x = |a| a; }\n"},
    {"java", "class A { A() {} void m() { new B() {}; } }\nrecord R(int x) {}\n"},
    {"c", "#define X 1\nstruct S { int a; } s;\nint f(void) { return X }\n"},
    {"cpp", "namespace a { template <class T> class B : public C<T> { T f() const; }; }\n"},
    {"ruby", "class A < B\n  attr_reader :x\n  def m(a = 1) = a\nend\n"},
    {"csharp", "namespace N { class C { int P { get; } void M() { int L() => 1; } } }\n"},
};

std::vector<core::Node> all_nodes(const core::Node& root) {
  std::vector<core::Node> out;
  core::walk(root, [&](const core::Node& n, size_t) {
    out.push_back(n);
    return true;
  });
  return out;
}

// On a plain tree and on an indexed one (which reads children and parents off the
// tree's table), with nodes placed in the table and nodes made of the runtime's own.
TEST(NodeIndex, AnswersAsTheRuntimeDoes) {
  // The fixed seed makes a run repeat the same ranges with a given standard library, so a failing
  // range can be met again.
  std::mt19937 rng(7);
  for (bool indexed : {false, true})
    for (const Sample& s : kSamples) {
      SCOPED_TRACE(std::string(s.language) + (indexed ? " indexed" : ""));
      auto tree = core::Tree::parse(s.language, s.source, indexed);
      ASSERT_TRUE(tree);
      core::Node root = tree->root();
      NodeIndex index(root);
      for (const core::Node& n : all_nodes(root)) {
        SCOPED_TRACE(std::string(n.type()) + " at " + std::to_string(n.start_byte()));
        // Holds just the raw node and its tree. Asking the index with both n and plain checks that
        // the form of the node passed in does not change the answer.
        core::Node plain(n.raw(), tree.get());
        EXPECT_TRUE(index.parent(n) == plain.parent());
        EXPECT_TRUE(index.parent(plain) == plain.parent());
        EXPECT_TRUE(index.prev_named_sibling(n) == plain.prev_named_sibling());
        // The expected value is the root's own lookup and not n, because a wrapper and its single
        // child can span the same bytes.
        EXPECT_TRUE(index.descendant_for_byte_range(n.start_byte(), n.end_byte()) ==
                    root.descendant_for_byte_range(n.start_byte(), n.end_byte()));
      }
      auto size = static_cast<uint32_t>(std::string_view(s.source).size());
      // Both bounds are inclusive, so the end of the text can be drawn, and a equal to b gives an
      // empty range.
      std::uniform_int_distribution<uint32_t> pos(0, size);
      for (int i = 0; i < 400; ++i) {
        uint32_t a = pos(rng), b = pos(rng);
        if (a > b) std::swap(a, b);
        SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
        EXPECT_TRUE(index.descendant_for_byte_range(a, b) == root.descendant_for_byte_range(a, b));
      }
    }
}

// Both lookups end at the root, so each must give an empty node, which tests as false.
TEST(NodeIndex, RootHasNoParentOrSibling) {
  for (bool indexed : {false, true}) {
    auto tree = core::Tree::parse("python", "x = 1\n", indexed);
    NodeIndex index(tree->root());
    EXPECT_FALSE(index.parent(tree->root()));
    EXPECT_FALSE(index.prev_named_sibling(tree->root()));
  }
}

}  // namespace
}  // namespace strelka2
