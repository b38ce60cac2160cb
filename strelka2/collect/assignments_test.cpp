/*
 * Runs find_assignments over short snippets in several languages and compares its records,
 * flattened to text by brief(), with an expected list. Whole lists are compared, so a missing,
 * extra or reordered record fails as well as a wrong one. The dict form, with its key order and
 * line number, is checked separately at the end.
 */
#include "strelka2/collect/assignments.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

// Gives for instance `x=1:literal+aug`. An empty rhs leaves nothing between the signs, as in
// `a=:unknown`.
std::string brief(const Bind& b) {
  return b.name + "=" + b.rhs + ":" + std::string(b.kind) + (b.aug ? "+aug" : "");
}

// "text | bind, bind" and then " | field bind" when the record has a field.
std::string brief(const StatementRecord& r) {
  // The bar is written even without binds, so `obj.x = v |` is a record that binds nothing, and
  // `self.x = v | | field x=v:name` has a field but no names.
  std::string s = r.text + " |";
  for (size_t i = 0; i < r.binds.size(); ++i) s += (i ? ", " : " ") + brief(r.binds[i]);
  if (r.field) s += " | field " + brief(*r.field);
  return s;
}

// An empty records list is a claim of its own: the snippet must give no record at all.
struct AssignCase {
  const char* language;
  std::string source;
  std::vector<std::string> records;
};

class Assignments : public ::testing::TestWithParam<AssignCase> {};

TEST_P(Assignments, RecordsStatementsAndBindings) {
  const AssignCase& c = GetParam();
  auto tree = test::parse(c.language, c.source);
  std::vector<std::string> got;
  for (const StatementRecord& r : find_assignments(tree->root(), c.language)) got.push_back(brief(r));
  EXPECT_EQ(got, c.records) << c.language << ": " << c.source;
}

std::string repeat(char ch, size_t n) { return std::string(n, ch); }

// The last two cases fix the length limit. `x = ` and 97 letters make 101 characters, so the text
// is cut to 100 plus dots, which leaves 96 letters, while the rhs of 97 is kept whole. With 101
// letters the rhs is cut as well, to 100. The two are measured separately, and the kind comes from
// the node, so cutting does not change it.
INSTANTIATE_TEST_SUITE_P(
    Python, Assignments,
    ::testing::Values(
        AssignCase{"python", "x: int\ny: List[int]\n", {}},
        AssignCase{"python", "x: int = 5\n", {"x: int = 5 | x=5:literal"}},
        AssignCase{"python", "a, b = f(), g()\n", {"a, b = f(), g() | a=f(), g():expr, b=f(), g():expr"}},
        AssignCase{"python", "self.x = v\n", {"self.x = v | | field x=v:name"}},
        AssignCase{"python", "obj.x = v\nd[k] = v\n", {"obj.x = v |", "d[k] = v |"}},
        AssignCase{"python", "x += 1\n", {"x += 1 | x=1:literal+aug"}},
        AssignCase{"python", "a = b = 1\n", {"a = b = 1 | a=b = 1:expr", "b = 1 | b=1:literal"}},
        AssignCase{"python", "if (n := len(a)) > 3:\n    pass\n", {"n := len(a) | n=len(a):call"}},
        AssignCase{"python", "for i in x:\n    pass\nimport os\ndef f(a=1):\n    pass\n", {}},
        AssignCase{"python", "match v:\n    case [a, b] | [b, a]:\n        pass\n",
                   {"case [a, b] | [b, a]: pass | a=:unknown, b=:unknown"}},
        AssignCase{"python", "match v:\n    case Color.RED:\n        pass\n    case _:\n        pass\n", {}},
        AssignCase{"python", "x = " + repeat('a', 97) + "\n",
                   {"x = " + repeat('a', 96) + "... | x=" + repeat('a', 97) + ":name"}},
        AssignCase{"python", "x = " + repeat('a', 101) + "\n",
                   {"x = " + repeat('a', 96) + "... | x=" + repeat('a', 100) + "...:name"}}));

// The text is that of the node which makes the record: `int *p = 0;` gives `*p = 0`, because the
// init_declarator leaves out the type. `Widget w;` makes a record in C++ but not in C, and a C++
// parameter `Widget w` is treated as a default construction too. Parentheses and braces both end
// up as the same call, `Widget(1, 2)`.
INSTANTIATE_TEST_SUITE_P(
    CFamily, Assignments,
    ::testing::Values(
        AssignCase{"c", "void f() { x += 2; y = 3; }", {"x += 2 | x=2:literal+aug", "y = 3 | y=3:literal"}},
        AssignCase{"c", "void f() { int *p = 0; }", {"*p = 0 | p=0:literal"}},
        AssignCase{"c", "void f() { Widget w; }", {}},
        AssignCase{"cpp", "void f() { Widget w; }", {"Widget w; | w=Widget():call"}},
        AssignCase{"cpp", "void f(Widget w) {}", {"Widget w | w=Widget():call"}},
        AssignCase{"cpp", "void f() { Widget w(1, 2); }", {"w(1, 2) | w=Widget(1, 2):call"}},
        AssignCase{"cpp", "void f() { Widget w{1, 2}; }", {"w{1, 2} | w=Widget(1, 2):call"}},
        AssignCase{"cpp", "void f() { Widget w(f(1)); }", {"w(f(1)) | w=Widget(f(1)):call"}},
        AssignCase{"cpp", "void f() { Widget w{}; }", {"w{} | w=Widget():call"}},
        AssignCase{"cpp", "void f() { int n(5); }", {"n(5) | n=(5):expr"}},
        AssignCase{"cpp", "void A::f() { this->n = 1; }", {"this->n = 1 | | field n=1:literal"}},
        // A default construction keeps its whole text, however long.
        AssignCase{"cpp", "void f() { " + repeat('W', 120) + " w; }",
                   {repeat('W', 120) + " w; | w=" + repeat('W', 120) + "():call"}}));

// A function held in a variable makes no record, yet the assignments in its body do. In Go, `s.n`
// is a field only below a method whose receiver is s: the function literal inside R still counts,
// and the function g after it does not, which shows that the name is dropped once the walk leaves
// the method.
INSTANTIATE_TEST_SUITE_P(
    Others, Assignments,
    ::testing::Values(
        AssignCase{"javascript", "let x;", {"x | x=:unknown"}},
        AssignCase{"javascript", "const f = () => { let y = 2; };", {"y = 2 | y=2:literal"}},
        AssignCase{"javascript", "let a = 1, b = 2;", {"a = 1 | a=1:literal", "b = 2 | b=2:literal"}},
        AssignCase{"javascript", "i++;", {"i++ | i=:unknown+aug"}},
        AssignCase{"javascript", "a = b = 1;", {"a = b = 1 | a=b = 1:expr", "b = 1 | b=1:literal"}},
        AssignCase{"javascript", "class A { m() { this.n = g(); } }", {"this.n = g() | | field n=g():call"}},
        AssignCase{"go", "package p\nfunc (s *Server) Reset() { s.n = 0 }\n", {"s.n = 0 | | field n=0:literal"}},
        AssignCase{"go", "package p\nfunc Reset() { s.n = 0 }\n", {"s.n = 0 |"}},
        AssignCase{"go", "package p\nfunc (srv *Server) Reset() { s.n = 0 }\n", {"s.n = 0 |"}},
        AssignCase{"go", "package p\nfunc (s *Server) R() { go func() { s.n = 1 }() }\nfunc g() { s.n = 2 }\n",
                   {"s.n = 1 | | field n=1:literal", "s.n = 2 |"}},
        AssignCase{"go", "package p\nfunc f() { x += 1 }\n", {"x += 1 | x=1:literal"}},
        AssignCase{"go", "package p\nfunc g() { f := func() { x := 1 }; var h = func() {} }\n",
                   {"x := 1 | x=1:literal"}},
        AssignCase{"go", "package p\nfunc g() { a, b := f(), g() }\n",
                   {"a, b := f(), g() | a=f(), g():expr, b=f(), g():expr"}},
        AssignCase{"ruby", "def m\n  @count = 1\nend\n", {"@count = 1 | | field count=1:literal"}},
        AssignCase{"rust", "fn f() { let mut v = 1; v += 2; }", {"let mut v = 1; | v=1:literal", "v += 2 | v=2:literal+aug"}}));

// Uses a target that is both a field write and an augmented assignment, so that the optional field
// and aug keys both appear.
TEST(Assignments, RecordKeysInOrder) {
  auto tree = test::parse("python", "class A:\n    def f(self):\n        self.x += 1\n");
  std::vector<StatementRecord> got = find_assignments(tree->root(), "python");
  // Ends the test before got[0] is read if the count is wrong.
  ASSERT_EQ(got.size(), 1u);
  core::Value v = to_value(got[0]);
  std::vector<std::string> keys;
  for (const auto& item : v.as_dict()) keys.push_back(item.first);
  // Compared as a list, because the order of the keys is part of the output.
  EXPECT_EQ(keys, (std::vector<std::string>{"start_byte", "line", "text", "binds", "field"}));
  // Lines count from 1: the statement stands on the third line of the snippet.
  EXPECT_EQ(v.get("line")->as_int(), 3);
  // `self.x` binds no plain name, but the key stays, with an empty list.
  EXPECT_TRUE(v.get("binds")->as_list().empty());
  EXPECT_EQ(*v.get("field"), core::Value::new_dict({{"name", "x"}, {"rhs", "1"}, {"kind", "literal"}, {"aug", true}}));
  auto plain = to_value(Bind{"y", "", "unknown", false});
  EXPECT_EQ(plain.as_dict().size(), 3u);  // no aug key when false
}

}  // namespace
}  // namespace strelka2
