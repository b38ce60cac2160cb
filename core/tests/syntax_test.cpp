/*
 * Exercises a wrapper over tree-sitter: a language name and a source text become a Tree, its root
 * gives Nodes, and walks run over them in pre-order. A tree can be plain, answered by the
 * tree-sitter runtime, or indexed, answered from a table of its nodes, and several tests run the
 * same checks on both. The last test compares the two kinds node by node. Nodes refer to their
 * tree, so each test keeps the tree alive while it uses them. Absent things come back as null
 * nodes, empty texts or 0, while a walk that goes too deep throws DepthError.
 */
#include "core/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core {
namespace {

// The check here does not stop the test, so a failed parse is reported with its language and null
// is still returned.
std::unique_ptr<Tree> parse(std::string_view lang, std::string src) {
  auto t = Tree::parse(lang, std::move(src));
  EXPECT_TRUE(t) << lang;
  return t;
}

// Pre-order list of "type@depth" for the named nodes.
std::vector<std::string> named_preorder(const Node& root) {
  std::vector<std::string> out;
  walk(root, [&](const Node& n, size_t depth) {
    if (n.is_named()) out.push_back(std::string(n.type()) + "@" + std::to_string(depth));
    // True means go on into the children. The depth counts every level from the start node, which
    // has 0.
    return true;
  });
  return out;
}

TEST(Syntax, UnknownLanguageGivesNoTree) {
  EXPECT_EQ(Tree::parse("cobol", "x"), nullptr);
  EXPECT_EQ(Tree::parse("", "x"), nullptr);
}

TEST(Syntax, PythonTypesFieldsAndText) {
  auto t = parse("python", "def f(a, b):\n    return a\n");
  Node root = t->root();
  EXPECT_EQ(root.type(), "module");
  EXPECT_FALSE(root.has_error());
  Node fn = root.named_child(0);
  EXPECT_EQ(fn.type(), "function_definition");
  EXPECT_EQ(fn.line(), 1u);
  EXPECT_EQ(fn.end_line(), 2u);
  EXPECT_EQ(fn.child_by_field("name").text(), "f");
  EXPECT_EQ(fn.child_by_field("parameters").text(), "(a, b)");
  EXPECT_EQ(fn.child_by_field("body").named_child(0).type(), "return_statement");
  EXPECT_FALSE(fn.child_by_field("no_such_field"));
  EXPECT_FALSE(fn.child_by_field(""));
  // Looking a field up by number must agree with looking it up by name. A name the grammar lacks
  // gives the number 0, which tree-sitter uses for no field.
  EXPECT_EQ(fn.child_by_field_id(t->field_id("name")), fn.child_by_field("name"));
  EXPECT_EQ(t->field_id("no_such_field"), 0);
  EXPECT_EQ(fn.parent(), root);
  EXPECT_FALSE(root.parent());

  // Children with and without fields, anonymous tokens included.
  std::vector<std::pair<std::string, std::string>> kids;
  // Both calls take the same index, which counts the unnamed tokens too: "def" is 0 and ":" is 3.
  // named_child has a numbering of its own.
  for (uint32_t i = 0; i < fn.child_count(); ++i)
    kids.emplace_back(std::string(fn.child(i).type()), std::string(fn.field_name_for_child(i)));
  std::vector<std::pair<std::string, std::string>> want = {
      {"def", ""}, {"identifier", "name"}, {"parameters", "parameters"}, {":", ""},
      {"block", "body"}};
  EXPECT_EQ(kids, want);
  EXPECT_EQ(fn.field_name_for_child(99), "");
  EXPECT_FALSE(fn.child(0).is_named());

  std::vector<std::string> each;
  fn.for_each_child([&](const Node& c) { each.emplace_back(c.type()); });
  EXPECT_EQ(each, (std::vector<std::string>{"def", "identifier", "parameters", ":", "block"}));
  each.clear();
  fn.for_each_named_child([&](const Node& c) { each.emplace_back(c.type()); });
  EXPECT_EQ(each, (std::vector<std::string>{"identifier", "parameters", "block"}));
}

TEST(Syntax, Siblings) {
  auto t = parse("javascript", "f(a, b, c);");
  // The path goes from the module's expression statement to the call in it, and from there to its
  // argument list.
  Node args = t->root().named_child(0).named_child(0).child_by_field("arguments");
  ASSERT_EQ(args.type(), "arguments");
  Node a = args.named_child(0), b = args.named_child(1), c = args.named_child(2);
  // The named steps pass over the commas, while the plain ones below stop at them.
  EXPECT_EQ(a.next_named_sibling(), b);
  EXPECT_EQ(c.prev_named_sibling(), b);
  EXPECT_EQ(a.next_sibling().type(), ",");
  EXPECT_EQ(b.prev_sibling().type(), ",");
  EXPECT_EQ(args.child(0).type(), "(");
  EXPECT_FALSE(args.child(0).prev_sibling());
  EXPECT_FALSE(c.next_named_sibling());
  EXPECT_EQ(c.next_sibling().type(), ")");
}

TEST(Syntax, DescendantForByteRange) {
  std::string src = "int main() { return x + 42; }";
  auto t = parse("c", src);
  uint32_t at = static_cast<uint32_t>(src.find("42"));
  // The range is half open, so at + 2 is the byte just after "42".
  Node n = t->root().descendant_for_byte_range(at, at + 2);
  EXPECT_EQ(n.type(), "number_literal");
  EXPECT_EQ(n.text(), "42");
  uint32_t plus = static_cast<uint32_t>(src.find('+'));
  EXPECT_EQ(t->root().descendant_for_byte_range(plus, plus + 1).type(), "+");
  // "+" is an unnamed token. The named search therefore gives the smallest named node around it,
  // the whole sum.
  EXPECT_EQ(t->root().named_descendant_for_byte_range(plus, plus + 1).type(),
            "binary_expression");
}

TEST(Syntax, ErrorAndMissingFlags) {
  auto t = parse("python", "x = = 1\n");
  // has_error speaks for everything below a node and is_error for the node alone, so the walk is
  // needed to find the error node itself.
  EXPECT_TRUE(t->root().has_error());
  bool error = false;
  walk(t->root(), [&](const Node& n, size_t) {
    error = error || n.is_error();
    return true;
  });
  EXPECT_TRUE(error);

  auto m = parse("javascript", "let x = (1;");
  bool missing = false;
  walk(m->root(), [&](const Node& n, size_t) {
    // The parser repairs the unclosed bracket by inserting a token that is not in the source, so
    // its start and end are equal. Code that takes text from such a node gets nothing.
    if (n.is_missing()) {
      missing = true;
      EXPECT_EQ(n.start_byte(), n.end_byte());
    }
    return true;
  });
  EXPECT_TRUE(missing);
  EXPECT_TRUE(m->root().has_error());
}

TEST(Syntax, TextReplacesInvalidUtf8AndKeepsBytes) {
  // The literal is split after \x82 because "b" is a hex digit and would be read as part of the
  // escape.
  std::string src = "x = \"a\xff\xe2\x82" "b\"\n";
  auto t = parse("python", src);
  // Byte 4 is the opening quote. The empty range may give a token inside the string, so the loop
  // below climbs until it reaches the string node.
  Node s = t->root().descendant_for_byte_range(4, 4);
  while (s && s.type() != "string") s = s.parent();
  ASSERT_TRUE(s);
  EXPECT_EQ(s.bytes(), "\"a\xff\xe2\x82" "b\"");
  // Two replacement characters stand for three bad bytes: \xff is one by itself, and \xe2\x82 is
  // the start of a sequence that was cut short and counts as one. bytes() and source() still give
  // the bytes as they were.
  EXPECT_EQ(s.text(), "\"a\xef\xbf\xbd\xef\xbf\xbd" "b\"");
  EXPECT_EQ(t->source(), src);
}

TEST(Syntax, WalkIsPreorderAndCanSkipChildren) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "plain");
    auto t = Tree::parse("go", "package p\nfunc f() { g(1) }\n", indexed);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->indexed(), indexed);
    std::vector<std::string> want = {
        "source_file@0", "package_clause@1", "package_identifier@2", "function_declaration@1",
        "identifier@2", "parameter_list@2", "block@2", "statement_list@3",
        "expression_statement@4", "call_expression@5", "identifier@6", "argument_list@6",
        "int_literal@7"};
    EXPECT_EQ(named_preorder(t->root()), want);

    // Not descending: the function's children are left out, the walk goes on after it.
    std::vector<std::string> seen;
    walk(t->root(), [&](const Node& n, size_t) {
      if (n.is_named()) seen.emplace_back(n.type());
      // False is returned for the function alone, which has been visited by then; just its
      // children are left out.
      return n.type() != "function_declaration";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"source_file", "package_clause", "package_identifier",
                                              "function_declaration"}));

    // A walk from an inner node stays inside it.
    Node call = t->root().named_descendant_for_byte_range(
        static_cast<uint32_t>(t->source().find("g(")),
        static_cast<uint32_t>(t->source().find("g(")) + 1);
    while (call && call.type() != "call_expression") call = call.parent();
    // Depth is counted from the node where the walk starts, so the call is at 0 here though it is
    // at 5 from the root.
    EXPECT_EQ(named_preorder(call), (std::vector<std::string>{"call_expression@0", "identifier@1",
                                                              "argument_list@1", "int_literal@2"}));
    // The same from a node made of the runtime's own node, which knows no table entry.
    EXPECT_EQ(named_preorder(Node(call.raw(), t.get())), named_preorder(call));
  }
  // A walk from a null node ends without a single callback.
  walk(Node(), [&](const Node&, size_t) -> bool {
    ADD_FAILURE();
    return true;
  });
}

TEST(Syntax, SymbolsOfSeveralGrammars) {
  struct Case {
    const char* lang;
    const char* src;
    const char* type;
  };
  for (const Case& c : {Case{"rust", "fn main() {}", "function_item"},
                        Case{"java", "class A {}", "class_declaration"},
                        Case{"ruby", "def m; end", "method"},
                        Case{"csharp", "class A {}", "class_declaration"},
                        Case{"cpp", "namespace n {}", "namespace_definition"},
                        Case{"typescript", "interface I {}", "interface_declaration"},
                        Case{"tsx", "const a = <div/>;", "lexical_declaration"},
                        Case{"css", "a { color: red; }", "rule_set"},
                        Case{"html", "<p>x</p>", "element"}}) {
    auto t = parse(c.lang, c.src);
    Node first = t->root().named_child(0);
    EXPECT_EQ(first.type(), c.type) << c.lang;
    // A type name maps to the same number that the nodes carry, so code can compare numbers in
    // place of texts.
    EXPECT_EQ(t->symbol_for(c.type, true), first.symbol()) << c.lang;
    EXPECT_EQ(t->language_name(), c.lang);
    EXPECT_FALSE(t->root().has_error()) << c.lang;
  }
  auto t = parse("javascript", "f(1)");
  EXPECT_EQ(t->symbol_for("(", false), t->root().named_child(0).named_child(0).child_by_field(
                                           "arguments").child(0).symbol());
  EXPECT_EQ(t->symbol_for("no_such_type", true), 0);
  // The flag is part of the question: "(" exists as an unnamed token only, so asking for a named
  // one gives 0, the same answer as for an unknown type.
  EXPECT_EQ(t->symbol_for("(", true), 0);
}

TEST(Syntax, EmptySourceAndNullNodes) {
  auto t = parse("python", "");
  EXPECT_EQ(t->root().type(), "module");
  EXPECT_EQ(t->root().child_count(), 0u);
  Node none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.type(), "");
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.parent());
  EXPECT_FALSE(none.child(0));
  EXPECT_FALSE(none.child_by_field("name"));
  EXPECT_FALSE(none.is_named() || none.is_error() || none.is_missing() || none.has_error());
  // All three are unsigned, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(none.child_count() + none.named_child_count() + none.symbol(), 0u);
  none.for_each_child([](const Node&) { ADD_FAILURE(); });
  EXPECT_FALSE(t->root().child(5));
}

TEST(Syntax, DepthGuardOnDeepNesting) {
  const int depth = 20000;
  // The four runs are python and javascript on a plain tree, then both again on an indexed one.
  for (int run = 0; run < 4; ++run) {
    const bool indexed = run >= 2;
    const char* lang = run % 2 ? "javascript" : "python";
    SCOPED_TRACE(indexed ? "indexed" : "plain");
    std::string src = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
    auto t = Tree::parse(lang, src, indexed);
    ASSERT_TRUE(t) << lang;
    // With no limit given the default applies, and it lies below this nesting. Going too deep is
    // an exception and not a walk that quietly ends early.
    EXPECT_THROW(walk(t->root(), [](const Node&, size_t) { return true; }), DepthError) << lang;
    // Within a generous limit the same walk completes and reaches the innermost literal.
    size_t deepest = 0;
    walk(
        t->root(),
        [&](const Node&, size_t d) {
          deepest = std::max(deepest, d);
          return true;
        },
        4 * depth);
    // Each bracket adds at least one level, so passing 20000 shows that the walk got to the
    // bottom. The limit of 80000 leaves room for several levels per bracket.
    EXPECT_GT(deepest, static_cast<size_t>(depth)) << lang;
  }
  // A walk may stop descending before the limit, and then nothing throws.
  std::string src = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
  for (bool indexed : {false, true}) {
    auto t = Tree::parse("python", src, indexed);
    // Nodes at depth 100 are visited but not entered, so the walk never comes near the limit. The
    // limit is about how deep a walk goes and not about how deep the tree is.
    EXPECT_NO_THROW(walk(t->root(), [](const Node&, size_t d) { return d < 100; }));
  }
}

// walk_where visits the nodes walk would, filtered, with their depths, and guards depth the
// same, from the root and from an inner node.
TEST(Syntax, WalkWhereFiltersTheWalk) {
  const std::string src = "f(g(1), [h(2)])\nx = (((k())))\n";
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "plain");
    auto t = Tree::parse("python", src, indexed);
    TSSymbol call = t->symbol_for("call", true);
    // The second start is the first statement alone: its depths count from 0 again, and the call
    // k() in the next statement must not turn up.
    for (const Node& from : {t->root(), t->root().named_child(0)}) {
      std::vector<std::string> want, got;
      walk(from, [&](const Node& n, size_t d) {
        if (n.symbol() == call) want.push_back(n.text() + "@" + std::to_string(d));
        return true;
      });
      walk_where(
          from, [&](TSSymbol s) { return s == call; },
          [&](const Node& n, size_t d) { got.push_back(n.text() + "@" + std::to_string(d)); });
      EXPECT_EQ(got, want);
      // Without this, two empty lists would agree and the comparison would prove nothing.
      EXPECT_FALSE(want.empty());
    }
    auto none = [](TSSymbol) { return false; };
    auto visit = [](const Node&, size_t) { ADD_FAILURE(); };
    // The filter accepts no node, yet the walk still throws: levels count towards the limit even
    // when nothing on them is visited.
    EXPECT_THROW(walk_where(t->root(), none, visit, 3), DepthError);
    EXPECT_NO_THROW(walk_where(t->root(), none, visit, 100));
  }
}

// An indexed tree answers every question about every node as the runtime does, zero-width
// nodes (missing tokens, inserted semicolons, empty bodies) and error trees included.
TEST(Syntax, IndexedTreeGivesTheRuntimeAnswers) {
  struct Case {
    const char* lang;
    const char* src;
  };
  const Case cases[] = {
      {"python",
       "@d\nclass A(B):\n    def f(self, x=1, *a, **k):\n        return [y for y in x if y]\n"},
      {"python", "x = = 1\ndef g(:\n  pass\nif x:\n"},
      {"javascript", "let x = 1\nlet y = x\nf(a, b)\nclass C { m() { return } }\n"},
      {"javascript", "let x = (1;\nif (a) {\n"},
      {"typescript", "interface I { m(a: number): void }\nenum E { A, B }\n"},
      {"tsx", "const a = <div id=\"x\">{y}</div>;\n"},
      {"go",
       "package p\nimport (\n  \"fmt\"\n  . \"os\"\n)\nfunc (r *T) m(a int) { fmt.Println(a) }\n"},
      {"rust", "use a::{b, c::*};\nimpl T for U { fn f(&self) -> i32 { 1 } }\nmod m;\n"},
      {"java", "import a.b.*;\nclass A extends B { void m(int x) { x++; } }\n"},
      {"c", "#define M(x) x\nint f(int a) { return M(a); }\nstruct S { int x; };\n"},
      {"cpp", "namespace n { template <class T> class A : public B { void m() const; }; }\n"},
      {"ruby", "class A < B\n  def m(x) = x\n  attr_reader :y\nend\n"},
      {"csharp", "namespace N { class A { void M() { } } }\n"},
      {"css", "a > b { color: red }\n@media x { c { } }\n"},
      {"html", "<p>x<br><script>let a = 1</script></p>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + ": " + c.src);
    auto t = Tree::parse(c.lang, c.src, true);
    auto plain = Tree::parse(c.lang, c.src);  // answered by the runtime alone
    ASSERT_TRUE(t && plain);
    ASSERT_TRUE(t->indexed());
    ASSERT_FALSE(plain->indexed());
    std::vector<Node> nodes, plain_nodes;
    walk(t->root(), [&](const Node& n, size_t) {
      nodes.push_back(n);
      return true;
    });
    // The id in a raw node tells it from the others of its own tree but means nothing in a second
    // tree. The two trees are therefore matched by the order in which their nodes are met.
    std::unordered_map<const void*, size_t> plain_place;  // plain node -> pre-order number
    walk(plain->root(), [&](const Node& n, size_t) {
      plain_place.emplace(n.raw().id, plain_nodes.size());
      plain_nodes.push_back(n);
      return true;
    });
    // The nodes are compared by position below, so lists of different length have to stop the test
    // here.
    ASSERT_EQ(nodes.size(), plain_nodes.size());
    // The same node of the two trees: the same pre-order place (a table index is one).
    auto same = [&](const Node& a, const Node& b) {
      // Two null nodes count as the same, so the absence of a parent, sibling or child is compared
      // as well.
      if (!a || !b) return !a && !b;
      auto it = plain_place.find(b.raw().id);
      return it != plain_place.end() && a.index() == it->second && a.symbol() == b.symbol() &&
             a.is_named() == b.is_named() && a.type() == b.type();
    };
    uint32_t fields = ts_language_field_count(t->language());
    for (size_t k = 0; k < nodes.size(); ++k) {
      const Node& a = nodes[k];
      const Node& b = plain_nodes[k];
      SCOPED_TRACE(std::string(a.type()) + "@" + std::to_string(a.start_byte()));
      // The table is in pre-order, so the number of a node in it equals its place in the walk.
      // `same` relies on this.
      ASSERT_EQ(a.index(), k);
      EXPECT_EQ(b.index(), detail::kNoIndex);
      EXPECT_EQ(t->index_of(a.raw()), a.index());
      EXPECT_TRUE(same(a, b));
      EXPECT_EQ(a.end_byte(), b.end_byte());
      EXPECT_EQ(a.child_count(), b.child_count());
      EXPECT_EQ(a.named_child_count(), b.named_child_count());
      EXPECT_EQ(a.has_children(), b.has_children());
      EXPECT_TRUE(same(a.parent(), b.parent()));
      EXPECT_TRUE(same(a.next_sibling(), b.next_sibling()));
      EXPECT_TRUE(same(a.prev_sibling(), b.prev_sibling()));
      EXPECT_TRUE(same(a.next_named_sibling(), b.next_named_sibling()));
      EXPECT_TRUE(same(a.prev_named_sibling(), b.prev_named_sibling()));
      // The loop goes one past the last child on purpose: both trees must answer that index with a
      // null node.
      for (uint32_t i = 0; i <= b.child_count(); ++i) EXPECT_TRUE(same(a.child(i), b.child(i)));
      for (uint32_t i = 0; i <= b.named_child_count(); ++i)
        EXPECT_TRUE(same(a.named_child(i), b.named_child(i)));
      std::vector<Node> ak, bk;
      a.for_each_child([&](const Node& n) { ak.push_back(n); });
      b.for_each_child([&](const Node& n) { bk.push_back(n); });
      ASSERT_EQ(ak.size(), bk.size());
      for (size_t i = 0; i < ak.size(); ++i) EXPECT_TRUE(same(ak[i], bk[i]));
      // Field numbers start at 1 and the count itself is the last valid one. Every field of the
      // grammar is tried on every node, those it does not have included.
      for (TSFieldId f = 1; f <= fields; ++f) {
        Node x = a.child_by_field_id(f);
        EXPECT_TRUE(same(x, b.child_by_field_id(f))) << f;
        if (x) {
          // A child found by field must carry its table number, or later questions to it would
          // have to look its place up first.
          EXPECT_NE(x.index(), detail::kNoIndex);
        }
      }
      // A node made of the runtime's own node is placed in the table before it answers.
      Node made(a.raw(), t.get());
      // The wrapped node itself keeps no number, but the nodes it leads to come with theirs. Code
      // that gets a raw node from the runtime can thus return to the table by one step.
      EXPECT_EQ(made.index(), detail::kNoIndex);
      EXPECT_EQ(made.parent().index(), a.parent().index());
      EXPECT_EQ(made.next_sibling().index(), a.next_sibling().index());
      EXPECT_EQ(made.child(0).index(), a.child(0).index());
      std::vector<uint32_t> made_kids;
      made.for_each_child([&](const Node& n) { made_kids.push_back(n.index()); });
      EXPECT_EQ(made_kids.size(), ak.size());
    }
  }
}

}  // namespace
}  // namespace core
