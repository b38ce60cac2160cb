"""C++ declaration trees read straight off the syntax tree."""
import unittest

from _analysis import analyze, outline


def tree(source):
    return outline(analyze(source, "m.cpp")["structure"])


class CppStructureTest(unittest.TestCase):
    def test_shapes(self):
        cases = [
            ("namespace a { namespace b { class X { void f(); }; } }\n", "X#Class(X#Class.f#Method0)"),
            ("#ifdef A\nclass X {};\n#endif\n", "X#Class"),
            ("template <typename T> class Box { T get() const { return v; } T v; };\n",
             "Box#Class(Box#Class.get#Method0)"),
            ("class Fwd;\nenum Color { Red, Green };\n", "Color#Enum"),
            ("typedef int Count;\nusing Alias = Other;\n", "Count#TypeAlias, Alias#TypeAlias"),
            ("typedef void (*fp)(int);\n", ""),
            ("typedef struct Node { int v; } NodeT;\n", "NodeT#TypeAlias"),
            ("bool operator==(const A& a, const A& b) { return true; }\n", "operator==#Function$"),
            ("class A { ~A() {} int count; int *find(int key); };\n", "A#Class(A#Class.~A#Method0, A#Class.find#Method$"),
            ("void C::m() {}\nvoid N::f() {}\n", "C::m#Method0, N::f#Method0"),
            # Members of an anonymous record at namespace level stand at that level.
            ("struct { void g(); } anon;\nnamespace { struct { int h() { return 0; } }; }\n", "h#Method0"),
            ("class O { struct In { void i(); }; struct { int q; } anon; };\n", "O#Class(O#Class.In#Struct(O#Class.In#Struct.i#Method0))"),
            ('extern "C" { int c_fn(void) { return 0; } }\n', "c_fn#Function$"),
            ("union U { int a; float b; };\nstruct S : Base {};\n", "U#Union, S#Struct"),
        ]
        for source, expected in cases:
            got = tree(source)
            if expected.endswith("$"):
                self.assertTrue(got.startswith(expected), (source, got))
            else:
                self.assertEqual(got, expected, source)

    def test_error_regions_are_transparent(self):
        self.assertIn("X#Class", tree("int x = ;\n) class X { void f() {} };\n"))

    def test_item_facts(self):
        r = analyze("/// Box of things.\nclass Box : public Base<int, long> {\n  int size;\n"
                    "  static int make(int n = 1) { return n; }\n};\n", "m.cpp")
        box = r["structure"][0]
        self.assertEqual((box["extends"], box["fields"], box["docstring"]), (["Base<int, long>"], ["int size"],
                                                                            "Box of things."))
        make = box["children"][0]
        self.assertEqual((make["parameters"], make["signature"], make["param_defaults"], make["returns"]),
                         (["n"], "(int n = 1)", {"n": "1"}, "int"))
        self.assertEqual(r["_static_fns"], [make["qualified_name"]])
        self.assertNotIn("name_inferred", make)

    def test_a_name_deeper_than_the_chain_bound_is_not_found(self):
        deep = "int " + "(" * 16 + "f" + ")" * 16 + "(void) { return 0; }\n"
        less = "int " + "(" * 14 + "f" + ")" * 14 + "(void) { return 0; }\n"
        self.assertEqual(tree(deep), "")
        self.assertEqual(tree(less), "f#Function$" + tree(less)[len("f#Function$"):])


if __name__ == "__main__":
    unittest.main()
