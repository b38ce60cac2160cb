/*
 * Checks that collect_pass_nodes gives equal lists for an indexed and a plain parse of the same
 * source. The lists are flattened into short strings, so that nodes of two different trees can be
 * compared and a mismatch prints readably. Each case also names one entry that must appear, which
 * keeps two empty results from passing as equal.
 */
#include "strelka2/structure/pass_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace strelka2 {
namespace {

// "what node<ancestor<ancestor...", "-" for an empty node.
std::string brief(std::string_view what, const core::Node& n,
                  std::initializer_list<core::Node> ancestors = {}) {
  // A type alias directly under the program node reads "type type_alias_declaration<program".
  std::string s(what);
  s += ' ';
  s += n ? n.type() : "-";
  for (const core::Node& a : ancestors) {
    s += '<';
    s += a ? a.type() : "-";
  }
  return s;
}

// Puts the six lists one after another in a fixed order and keeps the order inside each, so the
// comparison also catches nodes collected in a different order.
std::vector<std::string> lists(const core::Node& root, std::string_view language) {
  PassNodes p = collect_pass_nodes(root, language);
  std::vector<std::string> out;
  for (const auto& [n, parent] : p.type_definitions) out.push_back(brief("type", n, {parent}));
  for (const FunctionExpressionNode& f : p.function_expressions) {
    const auto& a = f.ancestors;
    out.push_back(brief("fn", f.node, {a[0], a[1], a[2], a[3], a[4]}));
  }
  for (const core::Node& n : p.constructors) out.push_back(brief("ctor", n));
  for (const core::Node& n : p.receiver_methods) out.push_back(brief("recv", n));
  for (const core::Node& n : p.trait_signatures) out.push_back(brief("sig", n));
  for (const core::Node& n : p.accessor_calls) out.push_back(brief("acc", n));
  return out;
}

// The lists are the same on an indexed tree (ancestors from its table) and on a plain
// one (ancestors from the walk's chain), ancestors stopping at the walk's root.
TEST(PassNodes, IndexedAndPlainTreesAgree) {
  struct Case {
    const char* language;
    const char* source;
    const char* expect;  // one entry that must be among the lists
  };
  // In the first case the callback has four real ancestors up to program, so the fifth slot is
  // empty and prints as "-".
  const Case cases[] = {
      {"javascript", "const f = function () {};\nx.on('e', function () {});\n",
       "fn function_expression<arguments<call_expression<expression_statement<program<-"},
      {"go", "package p\ntype T struct{}\nfunc (t *T) M() {}\n", "recv method_declaration"},
      {"rust", "trait T { fn f(&self); }\n", "sig function_signature_item"},
      {"ruby", "class A\n  attr_reader :x\nend\n", "acc call"},
      {"typescript", "type A = { x: number };\n", "type type_alias_declaration<program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.source);
    auto indexed = core::Tree::parse(c.language, c.source, true);
    auto plain = core::Tree::parse(c.language, c.source);
    ASSERT_TRUE(indexed && plain);
    std::vector<std::string> want = lists(plain->root(), c.language);
    EXPECT_EQ(lists(indexed->root(), c.language), want);
    EXPECT_NE(std::find(want.begin(), want.end(), c.expect), want.end())
        << ::testing::PrintToString(want);
    // Starts the walk at the last top-level node instead of the root. Ancestors must then stop at
    // that node although the tree goes on above it: the type alias has program as its parent in
    // the full walk and "-" here.
    core::Node inner = indexed->root().named_child(indexed->root().named_child_count() - 1);
    core::Node inner_plain = plain->root().named_child(plain->root().named_child_count() - 1);
    EXPECT_EQ(lists(inner, c.language), lists(inner_plain, c.language));
  }
}

}  // namespace
}  // namespace strelka2
