/*
 * Checks which call records come out of small sources, in what order and with which fields. The
 * table test reduces each record to a short string and compares the full list, so a missing, extra
 * or misplaced record fails. The remaining tests look at what that string leaves out, such as
 * positions and dictionary keys, and at the C++ declaration test on its own.
 */
#include "strelka2/collect/calls.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

// One record as "path", then " !" when the receiver was dropped, then " (args)".
std::string brief(const CallRecord& r) {
  // Position and argument count are not part of the string, so a table row cannot catch a mistake
  // in them.
  std::string s = r.callee_path;
  if (r.recv_dropped) s += " !";
  if (r.args) s += " (" + *r.args + ")";
  return s;
}

struct CallCase {
  const char* language;
  const char* source;
  std::vector<std::string> records;
};

class CallSites : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallSites, ListsEveryCallInPreOrder) {
  const CallCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  std::vector<std::string> got;
  for (const CallRecord& r : find_calls(tree->root(), c.language)) got.push_back(brief(r));
  EXPECT_EQ(got, c.records) << c.language << ": " << c.source;
}

// The C++ rows mark the border of construction by declaration: `Widget a, b;` gives one record for
// the whole declaration, while a builtin type, a pointer and a qualified type give none. The last
// row runs the same `Widget w;` as C, where a declaration is not a call site. For nested calls the
// outer one comes first, as in `f(g(x))`.
INSTANTIATE_TEST_SUITE_P(
    Languages, CallSites,
    ::testing::Values(
        CallCase{"python", "obj.method(x)\n", {"obj.method (x)"}},
        CallCase{"python", "f(g(x))\n", {"f (g(x))", "g (x)"}},
        CallCase{"python", "a().b()\n", {"b !", "a"}},
        CallCase{"python", "f()()\n", {"f"}},
        CallCase{"python", "rows[0].strip()\n", {"strip !"}},
        CallCase{"python", "run(lambda: go(1))\n", {"run (lambda: go(1))", "go (1)"}},
        CallCase{"python", "Widget(1)\n", {"Widget (1)"}},
        CallCase{"ruby", "obj.name = v\n", {"obj.name="}},
        CallCase{"ruby", "self.name = v\n", {"self.name="}},
        CallCase{"ruby", "obj.name += 1\n", {"obj.name"}},
        CallCase{"ruby", "def m\n  super\nend\n", {"super"}},
        CallCase{"ruby", "def m\n  super(x)\nend\n", {"super (x)"}},
        CallCase{"javascript", "new Foo(1);", {"Foo (1)"}},
        CallCase{"javascript", "a.b(c.d(1)).e();", {"e !", "a.b (c.d(1))", "c.d (1)"}},
        CallCase{"java", "class A { void m() { Object o = new Foo<Bar>(x); } }", {"Foo (x)"}},
        CallCase{"java", "class A { A() { this(1); } }", {"this (1)"}},
        CallCase{"go", "package p\nfunc f() { pkg.Run(a, b) }\n", {"pkg.Run (a, b)"}},
        CallCase{"rust", "fn f() { let v = vec![1, 2]; }", {"vec"}},
        CallCase{"cpp", "void f() { Widget w; }", {"Widget"}},
        CallCase{"cpp", "void f() { Widget w(1); }", {"Widget"}},
        CallCase{"cpp", "void f() { Widget w{1}; }", {"Widget"}},
        CallCase{"cpp", "void f() { Widget w = {1, 2}; }", {"Widget"}},
        CallCase{"cpp", "void f() { Widget w = Widget(1); }", {"Widget (1)"}},
        CallCase{"cpp", "void f() { Widget a, b; }", {"Widget"}},
        CallCase{"cpp", "void f() { int n; Widget *p; ns::Widget q; }", {}},
        CallCase{"cpp", "struct A : B { A() : b_(2) {} int b_; };", {"b_ (2)"}},
        CallCase{"c", "void f() { Widget w; }", {}}));

// The tree is valid Python both times, so the empty result comes from the language name alone,
// which must match in case too.
TEST(CallSites, UnknownLanguageYieldsNothing) {
  auto tree = test::parse("python", "f(x)\n");
  EXPECT_TRUE(find_calls(tree->root(), "cobol").empty());
  EXPECT_TRUE(find_calls(tree->root(), "Python").empty());
}

TEST(CallSites, RecordKeysAndLines) {
  auto tree = test::parse("python", "x = 1\nobj.run(a)\nrows[0].strip()\nf()\n");
  std::vector<CallRecord> calls = find_calls(tree->root(), "python");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].start_byte, 6u);
  EXPECT_EQ(calls[0].line, 2u);
  core::Value v = to_value(calls[0]);
  std::vector<std::string> keys;
  for (const auto& item : v.as_dict()) keys.push_back(item.first);
  // Compares the keys as a sequence, so the order in which `to_value` writes them matters as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"callee_path", "start_byte", "line", "args"}));
  EXPECT_EQ(to_value(calls[1]).as_dict().size(), 4u);  // _recv_dropped, no args
  EXPECT_TRUE(to_value(calls[1]).get("_recv_dropped")->as_bool());
  EXPECT_EQ(to_value(calls[2]).as_dict().size(), 3u);  // neither key when absent
}

// Parameters have the same type and declarator fields as declarations. `Widget* p` fails because
// its declarator is not a bare identifier, `int n` because its type is a builtin one.
TEST(CallSites, DefaultConstructionShape) {
  auto tree = test::parse("cpp", "void f(Widget w, Widget* p, int n);");
  std::vector<bool> got;
  core::walk(tree->root(), [&](const core::Node& n, size_t) {
    if (n.type() == "parameter_declaration") got.push_back(_cpp_default_ctor(n));
    return true;
  });
  EXPECT_EQ(got, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace strelka2
