"""Declaration facts read off the syntax tree: parameters, signatures, defaults, return
types, docstrings, decorators, bases and fields."""
import unittest

from _analysis import analyze, flat


def first(source, name, kind=None):
    items = flat(analyze(source, name)["structure"])
    if kind:
        items = [it for it in items if it["type"] == kind]
    return items[0]


NO = object()  # the key is absent


class CallableFactsTest(unittest.TestCase):
    def check(self, cases):
        for name, source, key, expected in cases:
            with self.subTest(source=source, key=key):
                it = first(source, name, kind=None)
                if expected is NO:
                    self.assertNotIn(key, it)
                else:
                    self.assertEqual(it.get(key, NO), expected)

    def test_parameters(self):
        self.check([
            ("m.py", "def f(): pass\n", "parameters", []),
            ("m.py", "def f(self, a, *, b, **kw): pass\n", "parameters", ["self", "a", "b", "kw"]),
            ("m.py", "def f(a, b=1, *args, c: int = 2, **kw): pass\n", "parameters", ["a", "b", "args", "c", "kw"]),
            ("m.rb", "def f\nend\n", "parameters", NO),
            ("m.c", "int f(void) { return 0; }\n", "parameters", []),
            ("m.c", "int *f(struct Foo *p, int n) { return 0; }\n", "parameters", ["p", "n"]),
            ("m.go", "package p\nfunc f(a, b int, c string) {}\n", "parameters", ["a", "c"]),
            ("m.go", "package p\ntype T struct{}\nfunc (t T) m(x int) {}\n", "parameters", NO),
        ])
        go = analyze("package p\ntype T struct{}\nfunc (t T) m(x int) {}\n", "m.go")
        self.assertEqual(go["structure"][0]["children"][0]["parameters"], ["x"])

    def test_signature_only_when_it_says_more(self):
        self.check([
            ("m.py", "def f(a, b): pass\n", "signature", NO),
            ("m.py", "def f(a,b): pass\n", "signature", NO),
            ("m.py", "def f(): pass\n", "signature", NO),
            ("m.py", "def f(a: int, b): pass\n", "signature", "(a: int, b)"),
            ("m.py", "def f(a,\n      b=1): pass\n", "signature", "(a, b=1)"),
            ("m.c", "int f(void) { return 0; }\n", "signature", "(void)"),
        ])
        long_params = ", ".join(f"p{i:03d}: int" for i in range(30))
        sig = first(f"def f({long_params}): pass\n", "m.py")["signature"]
        self.assertEqual(len(sig), 243)
        self.assertTrue(sig.endswith("..."))

    def test_defaults(self):
        self.check([
            ("m.py", "def f(a, b=1, *args, c: int = 2, **kw): pass\n", "param_defaults", {"b": "1", "c": "2"}),
            ("m.py", "def f(a=[1,\n       2]): pass\n", "param_defaults", {"a": "[1, 2]"}),
            ("m.js", "function f(a, b = 3) {}\n", "param_defaults", {"b": "3"}),
            ("m.ts", "function f(a: number = 4, b?: string) {}\n", "param_defaults", {"a": "4"}),
            ("m.rb", "def f(a, b = 5, c: 6); end\n", "param_defaults", {"b": "5", "c": "6"}),
            ("m.cs", "class C { void M(int a = 7, int b) {} }\n", "param_defaults", NO),
            ("m.cpp", "int f(int a = 8) { return a; }\n", "param_defaults", {"a": "8"}),
            ("m.go", "package p\nfunc f(a int) {}\n", "param_defaults", NO),
            ("M.java", "class M { void f(int a) {} }\n", "param_defaults", NO),
        ])
        cs = analyze("class C { void M(int a = 7, int b) {} }\n", "m.cs")
        self.assertEqual(cs["structure"][0]["children"][0]["param_defaults"], {"a": "7"})

    def test_default_text_cap(self):
        for size, expected in [(60, "x" * 60), (61, "x" * 59 + "…")]:
            text = "x" * size
            self.assertEqual(first(f"def f(a={text}): pass\n", "m.py")["param_defaults"]["a"], expected)

    def test_return_types(self):
        self.check([
            ("m.py", "def f() -> int: pass\n", "returns", "int"),
            ("m.ts", "function f(): string { return '' }\n", "returns", "string"),
            ("m.go", "package p\nfunc f() (int, error) { return 0, nil }\n", "returns", "(int, error)"),
            ("M.java", "class M { List<String> f() { return null; } }\n", "returns", NO),
            ("m.c", "unsigned long f(void) { return 0; }\n", "returns", "unsigned long"),
            ("m.py", "def f(): pass\n", "returns", NO),
        ])
        java = analyze("class M { List<String> f() { return null; } }\n", "M.java")
        self.assertEqual(java["structure"][0]["children"][0]["returns"], "List<String>")

    def test_static_storage(self):
        r = analyze("static int next_id(void) { return 0; }\nextern int g(void) { return 1; }\n", "m.c")
        self.assertEqual(r["_static_fns"], ["next_id#Function"])
        r = analyze("class A { static void f() {} };\nstatic int g() { return 0; }\n", "m.cpp")
        self.assertEqual(r["_static_fns"], ["A#Class.f#Method0", "g#Function0"])


class DocTest(unittest.TestCase):
    def doc(self, source, name="m.py"):
        return first(source, name).get("docstring", NO)

    def test_python_docstrings(self):
        cases = [
            ('def f():\n    """Summary.\n\n    Details."""\n', "Summary."),
            ('def f():\n    """Summary\n    on two lines.\n\n    More."""\n', "Summary on two lines."),
            ('def f():\n    """\n    First.\n    Second.\n\n    Third."""\n', "First. Second."),
            ("def f():\n    'single quotes'\n", "single quotes"),
            ('def f():\n    "double quotes"\n', "double quotes"),
            ("def f():\n    r'''raw'''\n", "raw"),
            ('def f():\n    """Return \'a\'"""\n', "Return 'a'"),
            ('def f():\n    # a comment\n    """After comments."""\n', "After comments."),
            ('def f():\n    "a" "b"\n', NO),
            ("def f():\n    x = 1\n", NO),
            ('@dec\nclass C:\n    """Class doc."""\n', "Class doc."),
        ]
        for source, expected in cases:
            self.assertEqual(self.doc(source), expected, source)

    def test_comment_blocks(self):
        cases = [
            ("m.js", "/**\n * Adds.\n *\n * More.\n */\nfunction f() {}\n", "Adds."),
            ("m.go", "package p\n// Upper.\n\n// Lower.\nfunc f() {}\n", "Lower."),
            ("m.go", "package p\n// One.\n// Two.\nfunc f() {}\n", "One. Two."),
            ("m.c", "int x; /* same row */ int f(void) { return 0; }\n", "same row"),
            ("m.cs", "/// <summary>\n/// Does X.\n/// </summary>\nclass C {}\n", "<summary> Does X. </summary>"),
            ("m.rs", "/// Doc.\n#[derive(Debug)]\nstruct S;\n", NO),
            ("m.js", "x();\nfunction f() {}\n", NO),
            # Comments above an export, and above an ungrouped Go type declaration.
            ("m.ts", "/** Exported. */\nexport function f() {}\n", "Exported."),
            ("m.js", "// Exported class.\nexport class K {}\n", "Exported class."),
            ("m.go", "package p\n\n// Server serves.\ntype Server struct{}\n", "Server serves."),
        ]
        for name, source, expected in cases:
            self.assertEqual(self.doc(source, name), expected, (name, source))

    def test_grouped_go_types_keep_their_own_comments(self):
        r = analyze("package p\n// Group.\ntype (\n\t// A doc.\n\tA int\n\tB int\n)\n", "m.go")
        docs = {it["name"]: it.get("docstring", NO) for it in r["structure"]}
        self.assertEqual(docs, {"A": "A doc.", "B": NO})

    def test_caps(self):
        self.assertEqual(len(self.doc('def f():\n    """' + "w" * 301 + '"""\n')), 300)

    def test_module_docstrings(self):
        cases = [
            ("m.py", '#!/usr/bin/env python\n# coding: utf-8\n"""File doc."""\nx = 1\n', "File doc."),
            ("m.py", 'x = 1\n"""Not first."""\n', NO),
            ("m.go", "// Package p does.\npackage p\n", "Package p does."),
            ("m.go", "package p\n// Late.\n", NO),
            ("m.c", "// First.\n\n// Separate.\nint x;\n", "First."),
            ("m.js", "// Head.\nfunction f() {}\n", "Head."),
        ]
        for name, source, expected in cases:
            self.assertEqual(analyze(source, name).get("docstring", NO), expected, (name, source))
        r = analyze("// Head.\nfunction f() {}\n", "m.js")
        self.assertEqual(r["structure"][0]["docstring"], "Head.")


class DecoratorTest(unittest.TestCase):
    def test_decorators_attributes_annotations(self):
        cases = [
            ("m.py", "@a\n@b.c(1)\ndef f(): pass\n", ["@a", "@b.c(1)"]),
            ("m.py", "def f(): pass\n", NO),
            ("m.cs", "[Serializable]\n[Obsolete(\"x\")]\nclass C {}\n", ["[Serializable]", '[Obsolete("x")]']),
            ("M.java", "@Deprecated\npublic class M { }\n", ["@Deprecated"]),
            ("m.rs", "#[derive(Debug)]\n#[repr(C)]\nstruct S;\n", ["#[derive(Debug)]", "#[repr(C)]"]),
            ("m.ts", "@Component({})\nclass K {}\n", ["@Component({})"]),
        ]
        for name, source, expected in cases:
            it = first(source, name)
            self.assertEqual(it.get("decorators", NO), expected, (name, source))
        java = analyze("class M {\n  @Override\n  public String toString() { return \"\"; }\n}\n", "M.java")
        self.assertEqual(java["structure"][0]["children"][0]["decorators"], ["@Override"])
        long = first("@" + "d" * 130 + "\ndef f(): pass\n", "m.py")["decorators"][0]
        self.assertEqual(len(long), 120)


class BasesTest(unittest.TestCase):
    def test_base_lists(self):
        cases = [
            ("m.py", "class A(B, mod.C, metaclass=M, *rest, **kw): pass\n", ["B", "mod.C"]),
            ("m.py", "@dec\nclass A(B): pass\n", ["B"]),
            ("m.py", "class A(): pass\n", NO),
            ("M.java", "class M extends Animal implements Serializable, Comparable<Animal> {}\n",
             ["Animal", "Serializable", "Comparable<Animal>"]),
            ("m.rb", "class A < Bar\n  include Comparable\n  extend Forwardable\n  def m\n    include Nope\n  end\nend\n",
             ["Bar", "Comparable", "Forwardable"]),
            ("m.js", "class A extends mixin(B, C) {}\n", ["mixin(B, C)"]),
            ("m.ts", "class A extends B<T> implements C, D {}\n", ["B<T>", "C", "D"]),
            ("m.ts", "interface I extends J, K {}\n", ["J", "K"]),
            ("m.cs", "class A : B, IC<X, Y> {}\n", ["B", "IC<X, Y>"]),
            ("m.rs", "trait T: A + B {}\n", ["A + B"]),
            ("m.cpp", "class A : public virtual B, private C {};\n", ["B", "C"]),
            ("m.cpp", "class A : public Pair<int, long> {};\n", ["Pair<int, long>"]),
            ("m.go", "package p\ntype S struct {\n\tAnimal\n\t*pkg.Walker\n\tname string\n}\n", ["Animal", "Walker"]),
            ("m.go", "package p\ntype R interface {\n\tio.Reader\n\tClose() error\n}\n", ["Reader"]),
            ("m.go", "package p\ntype S struct{ n int }\n", NO),
        ]
        for name, source, expected in cases:
            self.assertEqual(first(source, name).get("extends", NO), expected, (name, source))


class FieldsTest(unittest.TestCase):
    def test_field_lists(self):
        cases = [
            ("m.c", "struct S { int port; char *host; };\n", ["int port", "char *host"]),
            ("m.go", "package p\ntype S struct {\n\thost string\n\tport int\n}\n", ["host string", "port int"]),
            ("m.ts", "enum E { CONNECTING, OPEN }\n", ["CONNECTING", "OPEN"]),
            ("M.java", "class M {\n  int a = 1;\n  String b;\n  void m() {}\n}\n", ["int a = 1", "String b"]),
            ("m.cs", "class C { public int P { get; set; } int f; }\n", ["public int P { get; set; }", "int f"]),
            ("m.rs", "enum E { A, B(i32) }\n", ["A", "B(i32)"]),
            ("m.cpp", "class A {\n  int count;\n  void f();\n  int *find(int key);\n  int (*cb)(int);\n};\n",
             ["int count", "int (*cb)(int)"]),
            ("m.c", "struct S {\n  int a,\n      b;\n};\n", ["int a"]),
            ("m.py", "class A:\n    x = 1\n", NO),
        ]
        for name, source, expected in cases:
            self.assertEqual(first(source, name).get("fields", NO), expected, (name, source))

    def test_caps(self):
        long = "struct S { int " + "a" * 200 + "; };\n"
        self.assertEqual(len(first(long, "m.c")["fields"][0]), 120)
        many = "enum E { " + ", ".join(f"V{i}" for i in range(70)) + " };\n"
        self.assertEqual(first(many, "m.c")["fields"], [f"V{i}" for i in range(60)])


if __name__ == "__main__":
    unittest.main()
