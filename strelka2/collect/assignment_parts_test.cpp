/*
 * Parses short snippets in several languages and checks what the shape readers say about a single
 * statement. Tables of cases feed parameterized tests: a snippet is parsed, the first node of a
 * given type is found, _assign_parts splits it, and the reader under test gets the target or value
 * half. Match patterns and Go receivers skip the split, since they are read from a case clause or
 * a method node.
 */
#include "strelka2/collect/assignment_parts.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

using Strings = std::vector<std::string>;

// The value of the first node of `type`, by its field "value" or "right".
core::Node value_of(const core::Node& root, std::string_view type) {
  // A missing node is reported with its type but does not end the test, because ASSERT_TRUE cannot
  // be used in a function that returns a value. The split below then still runs, on an empty node.
  core::Node n = test::find_first(root, type);
  EXPECT_TRUE(n) << type;
  return _assign_parts(n).second;
}

// statement holds a grammar node type, not source text, and the first such node in the snippet is
// the one examined.
struct KindCase {
  const char* language;
  const char* source;
  const char* statement;
  const char* kind;
};

class RhsKind : public ::testing::TestWithParam<KindCase> {};

// The value goes in with its wrappers still on, so the kind must come from what lies beneath:
// `await g()` in JavaScript and `g()?` in Rust both answer call.
TEST_P(RhsKind, ClassifiesThePeeledValue) {
  const KindCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  EXPECT_EQ(_rhs_kind(value_of(tree->root(), c.statement)), c.kind) << c.source;
}

// The first two Go cases differ only in list length: a list of one is peeled, so `a := f()` is a
// call, while `f(), g()` stays a list and reads as expr.
INSTANTIATE_TEST_SUITE_P(
    Values, RhsKind,
    ::testing::Values(
        KindCase{"go", "package p\nfunc f() { a, b := f(), g() }\n", "short_var_declaration", "expr"},
        KindCase{"go", "package p\nfunc f() { a := f() }\n", "short_var_declaration", "call"},
        KindCase{"typescript", "let y = x!;", "variable_declarator", "name"},
        KindCase{"typescript", "let y = x as T;", "variable_declarator", "name"},
        KindCase{"typescript", "let y = (x satisfies T);", "variable_declarator", "expr"},
        // Eight wrappers peel down to the name; a ninth leaves one wrapper standing.
        KindCase{"typescript", "let y = x as A as B as C as D as E as F as G as H;", "variable_declarator", "name"},
        KindCase{"typescript", "let y = x as A as B as C as D as E as F as G as H as I;", "variable_declarator", "expr"},
        KindCase{"javascript", "async function f() { const y = await g(); }", "variable_declarator", "call"},
        KindCase{"ruby", "x = Foo\n", "assignment", "name"},
        KindCase{"ruby", "x = Foo::Bar\n", "assignment", "attribute"},
        KindCase{"python", "x = a + b\n", "assignment", "expr"},
        KindCase{"python", "x = d[k]\n", "assignment", "subscript"},
        KindCase{"python", "x = 'hi'\n", "assignment", "literal"},
        KindCase{"rust", "fn f() { let v = g()?; }", "let_declaration", "call"}));

// An empty node stands for a statement that has no value, and it gets a kind apart from expr,
// which means a value of no listed shape.
TEST(RhsKind, NoValueIsUnknown) { EXPECT_EQ(_rhs_kind(core::Node()), "unknown"); }

TEST(RhsUnwrap, StopsAfterEightSteps) {
  auto tree = test::parse("typescript", "let y = x as A as B as C as D as E as F as G as H as I;");
  core::Node value = value_of(tree->root(), "variable_declarator");
  core::Node reached = _rhs_unwrap(value);
  EXPECT_EQ(reached.type(), "as_expression");
  EXPECT_EQ(reached.text(), "x as A");
  EXPECT_FALSE(_rhs_unwrap(core::Node()));
}

// These nodes lack a target field, a value field or both, so the split has to fall back on
// counting the remaining named children.
TEST(AssignParts, FallsBackToNamedChildren) {
  // A var spec with a type and no value: the one other named child is taken as the value.
  auto go = test::parse("go", "package p\nvar x int\n");
  auto [target, value] = _assign_parts(test::find_first(go->root(), "var_spec"));
  EXPECT_EQ(target.text(), "x");
  EXPECT_EQ(value.text(), "int");
  // An increment: target, and no other named child.
  auto js = test::parse("javascript", "i++;");
  auto inc = _assign_parts(test::find_first(js->root(), "update_expression"));
  EXPECT_EQ(inc.first.text(), "i");
  EXPECT_FALSE(inc.second);
  // Neither field: two named children pair up, one or three give nothing.
  auto py = test::parse("python", "a < b\n(a)\na < b < c\n");
  std::vector<core::Node> comparisons;
  core::walk(py->root(), [&](const core::Node& n, size_t) {
    if (n.type() == "comparison_operator" || n.type() == "parenthesized_expression") comparisons.push_back(n);
    return true;
  });
  // Stops the test on a wrong count, so the indexes below stay in range. The three nodes do not
  // nest and come in source order.
  ASSERT_EQ(comparisons.size(), 3u);
  auto two = _assign_parts(comparisons[0]);
  EXPECT_EQ(two.first.text(), "a");
  EXPECT_EQ(two.second.text(), "b");
  EXPECT_FALSE(_assign_parts(comparisons[1]).first);
  EXPECT_FALSE(_assign_parts(comparisons[2]).second);
}

// names is compared as a whole list, so order and repeats count.
struct NamesCase {
  const char* language;
  const char* source;
  const char* statement;
  Strings names;
};

class TargetNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(TargetNames, BindsPlainNames) {
  const NamesCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  core::Node n = test::find_first(tree->root(), c.statement);
  ASSERT_TRUE(n) << c.source;
  EXPECT_EQ(_simple_target_names(_assign_parts(n).first), c.names) << c.source;
}

// Only names that receive a value are listed: `b: c` gives c because b is a key, and `b = 1` gives
// b without its default. Writes such as `self.x` and `d[k]` bind no name. Repeats stay, so `a, a`
// gives a twice, and Ruby's `@@count` keeps its prefix.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetNames,
    ::testing::Values(
        NamesCase{"javascript", "({a, b: c} = obj);", "assignment_expression", {"a", "c"}},
        NamesCase{"javascript", "const {a, b = 1, ...rest} = obj;", "variable_declarator", {"a", "b", "rest"}},
        NamesCase{"javascript", "const [x, [y]] = pair;", "variable_declarator", {"x", "y"}},
        NamesCase{"python", "a, a = 1, 2\n", "assignment", {"a", "a"}},
        NamesCase{"python", "self.x = 1\n", "assignment", {}},
        NamesCase{"python", "d[k] = 1\n", "assignment", {}},
        NamesCase{"c", "void f() { int *p = 0; }", "init_declarator", {"p"}},
        NamesCase{"cpp", "void f() { int &r = x; }", "init_declarator", {"r"}},
        NamesCase{"cpp", "void f() { auto [a, b] = pair; }", "init_declarator", {"a", "b"}},
        NamesCase{"ruby", "@@count = 1\n", "assignment", {"@@count"}},
        NamesCase{"ruby", "a, b = 1, 2\n", "assignment", {"a", "b"}}));

struct CaptureCase {
  const char* pattern;
  Strings names;
};

class CaptureNames : public ::testing::TestWithParam<CaptureCase> {};

// The pattern is the first named child of the clause, the same child the collector passes on.
TEST_P(CaptureNames, ReadsEveryCapture) {
  const CaptureCase& c = GetParam();
  auto tree = test::parse("python", std::string("match v:\n    case ") + c.pattern + ":\n        pass\n");
  core::Node clause = test::find_first(tree->root(), "case_clause");
  ASSERT_TRUE(clause) << c.pattern;
  EXPECT_EQ(_match_case_capture_names(clause.named_child(0)), c.names) << c.pattern;
}

// Dotted names, literals and `_` compare or discard and so capture nothing, and the class name in
// `Point(...)` is not a capture either. Both sides of an alternative are read, which gives a, b,
// b, a; removing repeats is left to the caller.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CaptureNames,
    ::testing::Values(
        CaptureCase{"x", {"x"}}, CaptureCase{"Color.RED", {}}, CaptureCase{"_", {}},
        CaptureCase{"[a, b] | [b, a]", {"a", "b", "b", "a"}},
        CaptureCase{"Point(a, [first, *rest])", {"a", "first", "rest"}},
        // This grammar gives a keyword pattern no "value" field, so it captures nothing.
        CaptureCase{"Point(x=px)", {}},
        CaptureCase{"{'k': value, **others}", {"value", "others"}},
        CaptureCase{"[a, b] as whole", {"a", "b", "whole"}},
        CaptureCase{"42 | 'text'", {}}));

TEST(CaptureNames, NoValueGivesNothing) { EXPECT_TRUE(_match_case_capture_names(core::Node()).empty()); }

// recv is the receiver variable of the enclosing Go method; the other languages leave it empty. An
// empty field means the target is no write to the instance.
struct FieldCase {
  const char* language;
  const char* source;
  const char* statement;
  std::optional<std::string> recv;
  std::optional<std::string> field;
};

class SelfFieldWrite : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SelfFieldWrite, NamesTheInstanceField) {
  const FieldCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  core::Node n = test::find_first(tree->root(), c.statement);
  ASSERT_TRUE(n) << c.source;
  EXPECT_EQ(_self_field_write(_assign_parts(n).first, c.language, c.recv), c.field) << c.source;
}

// Go has no fixed word for the instance, so `s.n` counts only when recv is s; with srv or no
// receiver it does not. Ruby's `@n` loses its prefix. The same `this->n` is a field write in C++
// but not in C, so the language decides as well as the text.
INSTANTIATE_TEST_SUITE_P(
    Languages, SelfFieldWrite,
    ::testing::Values(
        FieldCase{"python", "self.x = 1\n", "assignment", std::nullopt, "x"},
        FieldCase{"python", "cls.count = 0\n", "assignment", std::nullopt, "count"},
        FieldCase{"python", "other.x = 1\n", "assignment", std::nullopt, std::nullopt},
        FieldCase{"javascript", "this.n = 1;", "assignment_expression", std::nullopt, "n"},
        FieldCase{"typescript", "this.n = 1;", "assignment_expression", std::nullopt, "n"},
        FieldCase{"go", "package p\nfunc f() { s.n = 1 }\n", "assignment_statement", "s", "n"},
        FieldCase{"go", "package p\nfunc f() { s.n = 1 }\n", "assignment_statement", "srv", std::nullopt},
        FieldCase{"go", "package p\nfunc f() { s.n = 1 }\n", "assignment_statement", std::nullopt, std::nullopt},
        FieldCase{"ruby", "@n = 1\n", "assignment", std::nullopt, "n"},
        FieldCase{"cpp", "void A::f() { this->n = 1; }", "assignment_expression", std::nullopt, "n"},
        FieldCase{"c", "void f() { this->n = 1; }", "assignment_expression", std::nullopt, std::nullopt}));

TEST(ReceiverTypeName, ReadsOwnerTypeAndVariable) {
  auto tree = test::parse("go",
                          "package p\nfunc (s *Server) A() {}\nfunc (Server) B() {}\n"
                          "func (s *Stack[T]) C() {}\n");
  // Each pair holds the type first and the variable second.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> got;
  core::walk(tree->root(), [&](const core::Node& n, size_t) {
    if (n.type() == "method_declaration") got.push_back(_receiver_type_name(n.child_by_field("receiver")));
    return true;
  });
  using P = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // The pointer star and the type parameters are dropped, so `*Server` gives Server and `Stack[T]`
  // gives Stack. A receiver without a variable still has its type.
  EXPECT_EQ(got, (std::vector<P>{{"Server", "s"}, {"Server", std::nullopt}, {"Stack", "s"}}));
  EXPECT_EQ(_receiver_type_name(core::Node()), P());
}

}  // namespace
}  // namespace strelka2
