"""Declaration trees of every language: nesting, names, kinds and tags."""
import re
import unittest

import strelka2
from _analysis import analyze, flat, item, outline

# Any tag-shaped text: every tag the builders write must be one that strip_uid_tags removes.
_ANY_TAG = re.compile(r"#[A-Za-z_]+(?:\$[0-9a-f]+|\d*)")


class TreeShapeTest(unittest.TestCase):
    def test_each_language(self):
        cases = [
            ("m.py",
             "class A(B):\n    @dec\n    def m(self):\n        def inner(): pass\n    class In:\n"
             "        def deep(self): pass\ndef top(): pass\n",
             "A#Class(A#Class.m#Method(A#Class.m#Method.inner#Function), "
             "A#Class.In#Class(A#Class.In#Class.deep#Method)), top#Function"),
            ("m.js",
             "class C { m() {} }\nfunction f() { function g() {} }\nfunction* gen() {}\n",
             "C#Class(C#Class.m#Method), f#Function(f#Function.g#Function), gen#Function"),
            ("m.ts",
             "interface I { m(): void; p: number }\nenum E { A, B }\nnamespace N { export function f() {} }\n"
             "abstract class Q { abstract z(): void; }\ntype T = { q(): void };\n",
             "I#Interface(I#Interface.m#Method), E#Enum, N#Module(N#Module.f#Function), "
             "Q#Class(Q#Class.z#Method), T#TypeAlias"),
            ("m.tsx", "export const View = () => <div />;\n", "View#Function"),
            ("m.go",
             "package p\ntype S struct{ n int }\nfunc (s *S) Get() int { return s.n }\nfunc F() {}\n",
             "S#Struct(S#Struct.Get#Method), F#Function"),
            ("m.rs",
             "struct P { x: i32 }\nimpl P { fn new() -> P { P { x: 0 } } }\ntrait T { fn req(&self); }\n"
             "mod inner { fn q() {} }\nfn main() {}\n",
             "P#Struct(P#Struct.new#Method), T#Trait(T#Trait.req#Method), inner#Module(inner#Module.q#Function), "
             "main#Function"),
            ("M.java",
             "class M { M() {} void m() {} class In { void i() {} } }\ninterface I { void f(); }\nenum E { A; }\n",
             "M#Class(M#Class.M#Method0, M#Class.m#Method0, M#Class.In#Class(M#Class.In#Class.i#Method0)), "
             "I#Interface(I#Interface.f#Method0), E#Enum"),
            ("m.c", "struct S { int a; };\nint f(void) { return 0; }\n#define N 3\n",
             "S#Struct, f#Function, N#Macro"),
            ("m.cpp", "namespace a { struct S { void f() {} }; }\nvoid g() {}\n",
             "S#Struct(S#Struct.f#Method0), g#Function0"),
            ("m.rb",
             "module M\n  class Cat < Animal\n    def speak; end\n    def self.make; end\n  end\nend\n",
             "M#Module(M#Module.Cat#Class(M#Module.Cat#Class.speak#Method, M#Module.Cat#Class.make#Method))"),
            ("m.cs",
             "namespace N.M { class C { C() {} void M() {} }\nstruct S { } interface I { void i(); } enum E { A } }\n",
             "C#Class(C#Class.C#Method0, C#Class.M#Method0), S#Struct, I#Interface(I#Interface.i#Method0), E#Enum"),
        ]
        for name, source, expected in cases:
            with self.subTest(name):
                structure = analyze(source, name)["structure"]
                self.assertEqual(outline(structure), expected)
                for it in flat(structure):
                    qn = it["qualified_name"]
                    self.assertEqual(strelka2.strip_uid_tags(qn), _ANY_TAG.sub("", qn), qn)

    def test_top_level_in_source_order_and_spans_from_the_node(self):
        r = analyze("package p\nfunc B() {}\ntype A struct{}\nfunc (a A) M() {}\n", "m.go")
        self.assertEqual([it["name"] for it in r["structure"]], ["B", "A"])
        m = item(r, "A#Struct.M#Method")
        self.assertEqual((m["start_line"], m["end_line"]), (4, 4))

    def test_item_keys_in_order_without_internal_keys(self):
        r = analyze("static int f(int a, int b) { return a; }\n", "m.c")
        f = r["structure"][0]
        self.assertEqual(list(f), ["name", "qualified_name", "type", "start_line", "end_line", "parameters",
                                   "signature", "returns", "children"])
        for it in flat(analyze("impl X { fn f(&self) {} }\n", "m.rs")["structure"]):
            self.assertFalse({"start_byte", "end_byte", "_impl", "_static", "_recv"} & set(it))


class NamingTest(unittest.TestCase):
    def test_javascript_functions_take_their_binding(self):
        cases = [
            ("const handler = () => {};", "handler", True),
            ("const f = (((() => {})));", "f", True),
            ("const f = ((((() => {}))));", "<anonymous>", False),
            ("useEffect(() => {});", "useEffect callback", True),
            ("app.get('/', (req, res) => {});", "get callback", True),
            ("export default () => {};", "default", True),
            ("const g = x ? () => 1 : null;", "<anonymous>", False),
            ("class K { m(cb = () => {}) {} }", "cb", True),
            ("obj.foo = () => {};", "obj.foo", True),
            ("const o = { 'quoted': () => {} };", "quoted", True),
            ("class K { field = () => {}; }", "field", True),
            ("[1].map(x => x);", "map callback", True),
        ]
        for source, name, inferred in cases:
            with self.subTest(source):
                arrows = [it for it in flat(analyze(source, "m.js")["structure"]) if it["type"] == "Function"]
                self.assertEqual(len(arrows), 1)
                self.assertEqual(arrows[0]["name"], name)
                self.assertEqual(arrows[0].get("name_inferred", False), inferred)

    def test_long_or_multiline_targets_and_callees(self):
        long_target = "a." + "b" * 60
        r = analyze(f"{long_target} = () => 1;\n", "m.js")
        self.assertEqual(r["structure"][0]["name"], "a")
        callee40 = "x." + "c" * 40
        callee41 = "x." + "c" * 41
        names = [it["name"] for it in analyze(f"{callee40}(() => 1);\n{callee41}(() => 2);\n", "m.js")["structure"]]
        self.assertEqual(names, ["c" * 40 + " callback", "<anonymous>"])

    def test_c_names_from_the_declarator_chain(self):
        # The chain follows "declarator" fields only; a parenthesised declarator ends it.
        r = analyze("char *name(void) { return 0; }\nint (*pick(int k))(int) { return 0; }\n", "m.c")
        self.assertEqual([it["name"] for it in r["structure"]], ["name", "<anonymous>"])

    def test_ruby_singleton_class(self):
        self.assertEqual(outline(analyze("class A\n  class << self\n  end\nend\n", "m.rb")["structure"]), "A#Class")
        self.assertEqual(outline(analyze("class A\n  class << self\n    def x; end\n  end\nend\n", "m.rb")["structure"]),
                         "A#Class(A#Class.<anonymous>#Class(A#Class.<anonymous>#Class.x#Method))")

    def test_rust_impl_named_by_its_type(self):
        r = analyze("impl<T> fmt::Display for Wrapper<T> { fn fmt(&self) {} }\nimpl Other { }\n", "m.rs")
        w = item(r, "Wrapper#Impl")
        self.assertEqual(w["extends"], ["fmt::Display"])
        self.assertNotIn("extends", item(r, "Other#Impl"))
        self.assertEqual(r["_impl_types"], ["Wrapper#Impl", "Other#Impl"])

    def test_nested_qualified_names(self):
        r = analyze("class A:\n    class B:\n        def m(self): pass\n")
        self.assertEqual(item(r, "A#Class.B#Class.m#Method")["name"], "m")


class TagTest(unittest.TestCase):
    def test_callables_carry_the_kind_alone_outside_overloading_languages(self):
        cases = [
            ("m.py", "def f(a, b): pass\n", "f#Function"),
            ("m.js", "function f(a) {}\n", "f#Function"),
            ("m.ts", "function f(a: number): void {}\n", "f#Function"),
            ("m.go", "package p\nfunc f(a int) {}\n", "f#Function"),
            ("m.rs", "fn f(a: i32) {}\n", "f#Function"),
            ("m.c", "int f(int a) { return a; }\n", "f#Function"),
            ("m.rb", "def f(a, b); end\n", "f#Method"),
        ]
        for name, source, expected in cases:
            self.assertEqual(outline(analyze(source, name)["structure"]), expected, name)

    def test_overloads_in_java(self):
        r = analyze("class A {\n  void f() {}\n  void g(int a) {}\n  void g(int  a) {}\n  void g(String a) {}\n}\n",
                    "A.java")
        names = [c["qualified_name"] for c in r["structure"][0]["children"]]
        self.assertEqual(names[0], "A#Class.f#Method0")
        self.assertEqual(names[1], names[2])
        self.assertNotEqual(names[1], names[3])
        self.assertRegex(names[3], r"^A#Class\.g#Method\$[0-9a-f]{6}$")

    def test_cpp_callable_without_parameters_ends_in_its_count(self):
        r = analyze("class A { void f(); int g(int x); };\n", "a.cpp")
        kids = [c["qualified_name"] for c in r["structure"][0]["children"]]
        self.assertEqual(kids[0], "A#Class.f#Method0")
        self.assertRegex(kids[1], r"^A#Class\.g#Method\$[0-9a-f]{6}$")

    def test_strip_uid_tags(self):
        import strelka2
        cases = [
            ("pkg/a.py::Foo#Class.bar#Method", "pkg/a.py::Foo.bar"),
            ("A.java::A#Class.g#Method$0a5571", "A.java::A.g"),
            ("x.cpp::C::m#Method0", "x.cpp::C::m"),
            ("a.py::f#Function::x", "a.py::f::x"),
            ("Foo#Method$ABC", "Foo$ABC"),
            ("plain.name", "plain.name"),
        ]
        for tagged, bare in cases:
            self.assertEqual(strelka2.strip_uid_tags(tagged), bare)

    def test_bare_names_stay_untagged(self):
        for it in flat(analyze("class A:\n    def f(self): pass\n")["structure"]):
            self.assertNotIn("#", it["name"])


if __name__ == "__main__":
    unittest.main()
