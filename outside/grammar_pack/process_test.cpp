/*
 * Checks the extraction end to end: short sources are parsed with the real grammars, processed,
 * and turned into one-line texts that are compared with the expected ones. The table of cases
 * covers what each language reports and leaves out, with run doing the parsing and render and
 * imports the flattening. The separate tests at the end cover byte spans, parts not asked for,
 * unknown languages and very deep trees.
 */
#include <gtest/gtest.h>

#include <string>

#include "grammar_pack.h"

namespace {

using grammar_pack::ProcessConfig;
using grammar_pack::ProcessResult;

// Entries as "Kind name(child, child)"; an unnamed entry shows "-".
std::string render(const ProcessResult& r, const std::vector<uint32_t>& level) {
  // Takes a list of indices into r.entries, so the same function serves the top level and, by
  // recursion, each entry's children. Order is kept, so a change in reporting order fails the
  // comparison too.
  std::string out;
  for (size_t i = 0; i < level.size(); ++i) {
    const auto& e = r.entries[level[i]];
    if (i) out += ", ";
    out += e.kind;
    out += ' ';
    out += e.name ? *e.name : std::string("-");
    if (!e.children.empty()) {
      out += '(';
      out += render(r, e.children);
      out += ')';
    }
  }
  return out;
}

// Asks for both structure and imports. The tree dies when this returns, which is fine because the
// result holds its names and import texts as its own strings.
ProcessResult run(const std::string& language, const std::string& source) {
  auto parser = grammar_pack::get_parser(language);
  EXPECT_TRUE(parser.has_value());
  auto tree = parser->parse(source);
  EXPECT_TRUE(tree);
  return grammar_pack::process(*tree, ProcessConfig{language, true, true});
}

// Puts each source in brackets and marks a wildcard with a star after the bracket, as in "[use
// a::*;]*". Needs a result for which imports were asked, since it reads the optional directly.
std::string imports(const ProcessResult& r) {
  std::string out;
  for (const auto& i : *r.imports) out += "[" + i.source + (i.is_wildcard ? "]*" : "]");
  return out;
}

// The last two fields are expected texts in the form that render and imports produce.
struct Case {
  const char* language;
  const char* source;
  const char* structure;
  const char* imports;
};

class ProcessCases : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessCases, ReportsTheContract) {
  const Case& c = GetParam();
  ProcessResult r = run(c.language, c.source);
  // Must be a fatal check, because the next lines read both optionals.
  ASSERT_TRUE(r.structure && r.imports);
  EXPECT_EQ(render(r, *r.structure), c.structure);
  EXPECT_EQ(imports(r), c.imports);
}

// Each source mixes what must be reported with things that must not be. The Python lambda, the
// TypeScript signature in a type alias, the Go struct and function literal, the Rust "mod m;" and
// required trait function, and the Java constructor and record are all absent from the expected
// text. The Java record's method r shows that a construct left out adds no level: it stands at the
// top, beside the enum. A new language or rule needs its case here.
INSTANTIATE_TEST_SUITE_P(
    Languages, ProcessCases,
    ::testing::Values(
        Case{"python",
             "import os, sys as s\nfrom . import *\nclass A:\n    @dec\n    def m(self):\n"
             "        def inner(): pass\n        f = lambda: 0\n    if X:\n        def n(self): "
             "pass\n"
             "def top(): pass\n",
             "Class A(Method m(Function inner), Method n), Function top",
             "[import os, sys as s][from . import *]*"},
        Case{"javascript",
             "import * as ns from 'x';\nimport d from \"y\";\nclass C { m() { xs.map(x => x); } }\n"
             "const f = function () {};\nconst g = () => 1;\nfunction* gen() {}\nconst K = class { "
             "k() {} };\n",
             "Class C(Method m(Function -)), Function -, Function gen, Class -(Method k)",
             "[import * as ns from 'x';]*[import d from \"y\";]"},
        Case{"typescript",
             "interface I { m(): void; p: number }\ntype T = { q(): void };\nenum E { A }\n"
             "namespace N { export function f() {} }\nabstract class Q { abstract z(): void; }\n",
             "Interface I(Method m), Enum E, Module N(Function f), Class Q(Method z)", ""},
        Case{"go",
             "package p\nimport (\n  f \"fmt\"\n  . \"os\"\n)\nimport \"x\"\ntype S struct{}\n"
             "func (s *S) M() { g := func() {}; _ = g }\nfunc F() {}\n",
             "Method M, Function F",
             "[import (\n  f \"fmt\"\n  . \"os\"\n)][f \"fmt\"][. \"os\"]*[import \"x\"]"},
        Case{"rust",
             "use a::*;\nuse b::{c, d};\nstruct S { x: i32 }\nenum E { A }\nunion U { a: u8 }\n"
             "trait T { fn req(&self); fn def(&self) { fn nested() {} } }\n"
             "impl<X> T for W<X> { fn def(&self) {} }\nmod m;\nmod n { fn q() {} }\ntype A = B;\n",
             "Struct S, Enum E, Union U, Trait T(Method def(Function nested)), Impl W<X>(Method "
             "def), "
             "Module n(Function q)",
             "[use a::*;]*[use b::{c, d};]"},
        Case{"java",
             "import a.b.*;\nimport static x.Y.z;\nclass A { A() {} void m() {} class In { int q() "
             "{ return 1; } } }\n"
             "interface I { void i(); }\n@interface Ann {}\nenum E { X; void e() {} }\n"
             "record R(int x) { void r() {} }\n",
             "Class A(Method m, Class In(Method q)), Interface I(Method i), Interface Ann, "
             "Enum E(Method e), Method r",
             "[import a.b.*;]*[import static x.Y.z;]"},
        Case{"csharp",
             "using System;\nnamespace N.M { class C { C() {} void M() { int L() => 1; } int P { "
             "get; set; } }\n"
             "struct S { void s() {} } interface I { void i(); } enum E { A } record R(int X); }\n",
             "Class C(Method M), Struct S(Method s), Interface I(Method i), Enum E", ""},
        Case{
            "c",
            "#include <x.h>\nstruct S { int a; };\nstatic int f(void) { return 0; }\nint g(int);\n",
            "Function -", ""},
        Case{"cpp", "namespace a { class X { void f(); }; }\nint g() { return 0; }\n", "", ""},
        Case{"ruby",
             "require 'x'\nclass Cat < Animal\n  class << self\n    def make; end\n  end\n"
             "  def self.build; end\n  def speak; l = ->(v) { v }; end\nend\nmodule M; end\n",
             "Class Cat(Class -(Method make), Method build, Method speak), Module M", ""}));

// The two newlines take bytes 0 and 1, so the class starts at byte 2 on row 2. "class A:" is 8
// bytes, the newline 1 and the indented pass 8, which puts the exclusive end at 2 + 17 = 19,
// before the last newline and on row 3.
TEST(Process, SpansAreTheNodesBytesAndZeroBasedRows) {
  ProcessResult r = run("python", "\n\nclass A:\n    pass\n");
  ASSERT_EQ(r.structure->size(), 1u);
  const auto& s = r.entries[(*r.structure)[0]].span;
  EXPECT_EQ(s.start_byte, 2u);
  EXPECT_EQ(s.end_byte, 19u);
  EXPECT_EQ(s.start_line, 2u);
  EXPECT_EQ(s.end_line, 3u);
}

TEST(Process, GivesOnlyWhatIsAsked) {
  auto tree = grammar_pack::get_parser("python")->parse("import os\ndef f(): pass\n");
  // The source does contain a def, so the missing structure comes from the config and not from an
  // empty file.
  ProcessResult r = grammar_pack::process(*tree, ProcessConfig{"python", false, true});
  EXPECT_FALSE(r.structure.has_value());
  ASSERT_TRUE(r.imports.has_value());
  EXPECT_EQ(r.imports->size(), 1u);
}

// Two different kinds of unknown: "cobol" has no grammar and so no parser, while "css" parses but
// has no extraction rules. The second must still give lists that exist and are empty.
TEST(Process, UnknownLanguageGivesNoParserAndEmptyLists) {
  EXPECT_FALSE(grammar_pack::get_parser("cobol").has_value());
  auto tree = grammar_pack::get_parser("css")->parse("a { b: c; }");
  ProcessResult r = grammar_pack::process(*tree, ProcessConfig{"css", true, true});
  EXPECT_TRUE(r.structure && r.structure->empty());
  EXPECT_TRUE(r.imports && r.imports->empty());
}

TEST(Process, DeepNestingIsADepthErrorNotACrash) {
  // Gives a list nested 12000 levels deep, which has to stay above core::kMaxWalkDepth for the
  // test to mean anything. The tree is checked first, so the exception is known to come from
  // process and not from a failed parse.
  std::string src = "x = " + std::string(12000, '[') + std::string(12000, ']') + "\n";
  auto tree = grammar_pack::get_parser("python")->parse(src);
  ASSERT_TRUE(tree);
  EXPECT_THROW(grammar_pack::process(*tree, ProcessConfig{"python", true, true}), core::DepthError);
}

}  // namespace
