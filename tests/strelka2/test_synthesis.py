"""Items the passes add or move: synthesized types and function expressions, constructors,
Go receiver methods, Rust impls and trait signatures, Ruby accessors, re-nesting."""
import unittest

from _analysis import analyze, flat, item, outline


class TypeSynthesisTest(unittest.TestCase):
    def test_c_types_and_macros(self):
        cases = [
            ("struct Foo;\nstruct Foo *p;\n", ""),
            ("struct Foo { int x; };\n", "Foo#Struct"),
            ("typedef struct { int x; } Point;\n", "Point#Struct"),
            ("typedef struct Node { int v; } Node_t;\n", "Node#Struct"),
            ("typedef struct Node Node_t;\n", ""),
            ("typedef struct { int x; } *PPoint;\n", "PPoint#Struct"),
            ("typedef enum { RED, GREEN } Color;\n", "Color#Enum"),
            ("union U { int i; float f; };\n", "U#Union"),
            ("struct { int a; } g;\n", ""),
            ("struct Out { struct In { int a; } in; };\n", "Out#Struct(Out#Struct.In#Struct)"),
            ("typedef unsigned long ulong_t;\n", "ulong_t#TypeAlias"),
            # This grammar parses size_t as a primitive type, which ends no declarator chain.
            ("typedef unsigned long size_t;\n", ""),
            ("typedef int (*handler_t)(int);\n", "handler_t#TypeAlias"),
            ("#define MAX 10\n#define SQ(x) ((x)*(x))\n", "MAX#Macro, SQ#Function"),
        ]
        for source, expected in cases:
            self.assertEqual(outline(analyze(source, "m.c")["structure"]), expected, source)

    def test_unnamed_typedef_struct_spans_the_typedef(self):
        r = analyze("/* A point. */\ntypedef struct {\n  int x;\n} Point;\n", "m.c")
        p = r["structure"][0]
        self.assertEqual((p["start_line"], p["end_line"], p["fields"], p["docstring"]), (2, 4, ["int x"], "A point."))
        self.assertNotIn("parameters", item(analyze("#define SQ(x) x\n", "m.c"), "SQ#Function"))

    def test_macros_are_the_only_cpp_syntheses(self):
        r = analyze("#define N 1\nstruct S { int a; };\ntypedef int T;\n", "m.cpp")
        self.assertEqual(outline(r["structure"]), "N#Macro, S#Struct, T#TypeAlias")

    def test_other_languages(self):
        cases = [
            ("m.go", "package p\ntype Server struct { Base\n name string }\ntype Reader interface { Read() }\n"
                     "type ID int\ntype A = B\ntype T = struct { x int }\ntype (\n\tX int\n\tY struct{}\n)\n",
             "Server#Struct, Reader#Interface, ID#TypeAlias, A#TypeAlias, T#Struct, X#TypeAlias, Y#Struct"),
            ("m.ts", "type Id = string;\n", "Id#TypeAlias"),
            ("m.rs", "type Result<T> = std::result::Result<T, E>;\n", "Result#TypeAlias"),
            ("P.java", "record Point(int x, int y) {\n  static int z;\n  int sum() { return x + y; }\n}\n",
             "Point#Record(Point#Record.sum#Method0)"),
            ("m.cs", "record R(int X);\n", "R#Record"),
        ]
        for name, source, expected in cases:
            self.assertEqual(outline(analyze(source, name)["structure"]), expected, name)
        go = analyze("package p\ntype Server struct { Base\n name string }\n", "m.go")["structure"][0]
        self.assertEqual((go["fields"], go["extends"]), (["Base", "name string"], ["Base"]))
        java = analyze("record Point(int x, int y) {\n  static int z;\n}\n", "P.java")["structure"][0]
        self.assertEqual(java["fields"], ["static int z"])
        self.assertNotIn("fields", analyze("record R(int X);\n", "m.cs")["structure"][0])

    def test_languages_without_type_rules(self):
        for name, source in [("m.py", "x: int = 1\n"), ("m.js", "const a = 1;\n"), ("m.rb", "A = 1\n")]:
            self.assertEqual(analyze(source, name)["structure"], [], name)


class FunctionExpressionTest(unittest.TestCase):
    def test_bound_expressions_get_items(self):
        cases = [
            ("m.js", "const f = function () {};\n", "f#Function"),
            ("m.js", "const f = function inner() {};\n", "inner#Function"),
            ("m.js", "(function () { const g = function () {}; })();\n", "g#Function"),
            ("m.js", "const a = function () { const b = function () {}; };\n", "a#Function(a#Function.b#Function)"),
            ("m.py", "key = lambda v: v\n", "key#Function"),
            ("m.py", "sorted(xs, key=lambda v: v)\n", ""),
            ("m.py", "d = {'k': lambda: 0}\n", "k#Function"),
            ("m.go", "package p\nfunc F() { g := func() {}; g() }\n", "F#Function(F#Function.g#Function)"),
            ("m.rb", "square = ->(x) { x * x }\n", "square#Function"),
            ("m.cs", "class C { void M() { int L(int q) => q; } }\n", "C#Class(C#Class.M#Method0(C#Class.M#Method0.L#Function$"),
            ("m.rs", "fn f() { let g = |x| x; }\n", "f#Function"),
        ]
        for name, source, expected in cases:
            got = outline(analyze(source, name)["structure"])
            self.assertTrue(got.startswith(expected) if expected.endswith("$") else got == expected, (name, got))

    def test_item_shape(self):
        r = analyze("const f = function (a, b) {};\nconst g = function (a, b = 2) {};\n", "m.js")
        f, g = r["structure"]
        self.assertEqual(list(f), ["name", "qualified_name", "type", "name_inferred", "start_line", "end_line",
                                   "parameters", "children"])
        self.assertEqual((g["signature"], g["param_defaults"]), ("(a, b = 2)", {"b": "2"}))


class ConstructorTest(unittest.TestCase):
    def test_java_constructors(self):
        r = analyze("class Point {\n  void m() {}\n  Point(int x, int y) {}\n  Point() {}\n"
                    "  class In { In(String s) {} }\n}\n", "P.java")
        kids = r["structure"][0]["children"]
        self.assertEqual([k["name"] for k in kids], ["m", "Point", "Point", "In"])
        two = kids[1]
        self.assertEqual((two["qualified_name"][:12], two["parameters"], two["signature"]),
                         ("Point#Class.", ["x", "y"], "(int x, int y)"))
        self.assertEqual((kids[2]["qualified_name"], kids[2]["parameters"]), ("Point#Class.Point#Method0", []))
        self.assertNotIn("signature", kids[2])
        self.assertTrue(outline(kids[3]["children"]).startswith("Point#Class.In#Class.In#Method$"))

    def test_csharp_and_records(self):
        r = analyze("class C { static C() {} public C(int a = 1) {} }\n", "m.cs")
        kids = r["structure"][0]["children"]
        self.assertEqual([k["name"] for k in kids], ["C", "C"])
        self.assertEqual(kids[1]["param_defaults"], {"a": "1"})
        r = analyze("record R(int x) {\n  R {\n  }\n  R(String s) { this(1); }\n}\n", "R.java")
        self.assertEqual([k["name"] for k in r["structure"][0]["children"]], ["R"])

    def test_constructor_without_owner_is_dropped(self):
        self.assertEqual(analyze("Foo() {}\n", "F.java")["structure"], [])


class ReceiverMethodTest(unittest.TestCase):
    def test_methods_move_under_their_types(self):
        src = ("package p\ntype Server struct{}\ntype Client struct{}\nfunc (s *Server) Start() {}\n"
               "func (c Client) Start() {}\nfunc (Server) Stop() {}\nfunc (o *Other) Lost() {}\n"
               "type Box[T any] struct{}\nfunc (b *Box[T]) Get() T { var z T; return z }\n")
        r = analyze(src, "m.go")
        self.assertEqual(outline(r["structure"]),
                         "Server#Struct(Server#Struct.Start#Method, Server#Struct.Stop#Method), "
                         "Client#Struct(Client#Struct.Start#Method), Lost#Method, Box#Struct(Box#Struct.Get#Method)")
        self.assertEqual(r["_recv_scopes"], {
            "Server#Struct.Start#Method": ("s", "Server#Struct"),
            "Client#Struct.Start#Method": ("c", "Client#Struct"),
            "Box#Struct.Get#Method": ("b", "Box#Struct"),
        })

    def test_method_named_like_its_type(self):
        r = analyze("package p\nfunc (t T) T() {}\ntype T struct{}\n", "m.go")
        self.assertEqual(outline(r["structure"]), "T#Struct(T#Struct.T#Method)")


class RustTest(unittest.TestCase):
    def test_impls_merge_into_their_type(self):
        src = ("struct Point { x: i32 }\nimpl Point { fn new() -> Self { Point { x: 0 } } }\n"
               "impl fmt::Display for Point { fn fmt(&self) {} }\nimpl fmt::Display for Point { fn other(&self) {} }\n")
        r = analyze(src, "m.rs")
        self.assertEqual(outline(r["structure"]),
                         "Point#Struct(Point#Struct.new#Method, Point#Struct.fmt#Method, Point#Struct.other#Method)")
        p = r["structure"][0]
        self.assertEqual((p["extends"], p["fields"], p["start_line"], p["end_line"]),
                         (["fmt::Display"], ["x: i32"], 1, 1))
        self.assertNotIn("_impl_types", r)

    def test_orphan_impls(self):
        r = analyze("impl Display for Foreign { fn a(&self) {} }\nimpl Foreign { fn b(&self) {} }\nfn Foreign() {}\n",
                    "m.rs")
        self.assertEqual(outline(r["structure"]), "Foreign#Impl(Foreign#Impl.a#Method, Foreign#Impl.b#Method), "
                                                  "Foreign#Function")
        self.assertEqual(r["_impl_types"], ["Foreign#Impl"])

    def test_first_of_two_hosts_wins(self):
        r = analyze("struct A;\nenum A { X }\nimpl A { fn f() {} }\n", "m.rs")
        self.assertEqual(outline(r["structure"]), "A#Struct(A#Struct.f#Method), A#Enum")

    def test_trait_signatures(self):
        r = analyze("trait T {\n  fn req(&self, a: i32);\n  fn def(&self) {}\n  fn other();\n  fn def();\n}\n"
                    "extern \"C\" { fn ext(x: i32); }\n", "m.rs")
        self.assertEqual(outline(r["structure"]), "T#Trait(T#Trait.req#Method, T#Trait.def#Method, T#Trait.other#Method)")
        req = r["structure"][0]["children"][0]
        self.assertEqual(list(req), ["name", "qualified_name", "type", "start_line", "end_line", "parameters", "children"])
        self.assertEqual(req["parameters"], ["a"])


class RubyAccessorTest(unittest.TestCase):
    def test_accessors(self):
        src = ("class Cat\n  attr_accessor :mood, :age\n  attr_reader :name, 'str'\n  attr_writer :w\n"
               "  def mood; end\n  attr_reader :age\n  def m\n    attr_reader :inner\n  end\nend\n"
               "attr_reader :top\nmodule M\n  attr_reader :mm\n  attr_reader\nend\n")
        r = analyze(src, "m.rb")
        cat = r["structure"][0]
        # The explicit mood keeps its place; accessors stand at their symbols' positions.
        self.assertEqual([c["name"] for c in cat["children"]], ["mood=", "age", "age=", "name", "w=", "mood", "m"])
        age = cat["children"][1]
        self.assertEqual(list(age), ["name", "qualified_name", "type", "name_inferred", "start_line", "end_line",
                                     "children"])
        self.assertEqual((age["qualified_name"], age["start_line"]), ("Cat#Class.age#Method", 2))
        self.assertEqual(outline(r["structure"][1:]), "M#Module(M#Module.mm#Method)")


class RenestTest(unittest.TestCase):
    def test_lambda_goes_under_the_innermost_item(self):
        r = analyze("class A:\n    def m(self):\n        f = lambda: 0\n")
        self.assertEqual(outline(r["structure"]), "A#Class(A#Class.m#Method(A#Class.m#Method.f#Function))")

    def test_record_members_move_under_the_record(self):
        r = analyze("class Outer {\n  void a() {}\n}\nrecord R(int x) {\n  void m() {\n    Runnable r = () -> {};\n  }\n}\n",
                    "R.java")
        self.assertEqual(outline(r["structure"]), "Outer#Class(Outer#Class.a#Method0), R#Record(R#Record.m#Method0)")

    def test_children_sorted_and_top_level_untouched(self):
        r = analyze("class A {\n  void m() {}\n  A() {}\n}\n", "A.java")
        self.assertEqual([c["name"] for c in r["structure"][0]["children"]], ["m", "A"])
        r = analyze("class A {\n  A() {}\n  void m() {}\n}\n", "A.java")
        self.assertEqual([c["name"] for c in r["structure"][0]["children"]], ["A", "m"])


if __name__ == "__main__":
    unittest.main()
