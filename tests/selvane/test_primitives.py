"""Classification, ids, path splitting, argument splitting and the module's attributes."""

import re
import unittest

import selvane


class ModuleTest(unittest.TestCase):
    def test_attributes_in_order(self):
        names = ["PATH_SPLIT_RE", "FUNCTION_KINDS", "ENRICHMENT_FIELDS", "SKIM_MAX_STEPS",
                 "UI_category_of", "graph_role_of", "module_graph_role", "dir_node_id",
                 "build_skims", "build_nodes", "load_call_edges", "build_candidate_edges",
                 "parse", "_split_top_level_args", "_main"]
        public = [n for n in vars(selvane) if not n.startswith("__")]
        self.assertEqual(public, names)

    def test_constants(self):
        self.assertEqual(selvane.FUNCTION_KINDS, ("Function", "Method"))
        self.assertEqual(selvane.ENRICHMENT_FIELDS, ("parameters", "param_defaults", "signature", "returns",
                                                     "decorators", "extends", "fields", "docstring"))
        self.assertEqual(selvane.SKIM_MAX_STEPS, 40)
        self.assertIsInstance(selvane.PATH_SPLIT_RE, re.Pattern)
        self.assertEqual(selvane.PATH_SPLIT_RE.pattern, "[\\\\/]+")
        self.assertEqual(selvane.PATH_SPLIT_RE.flags, re.UNICODE)


class ClassifyTest(unittest.TestCase):
    def test_ui_category(self):
        cases = {"Function": "function", "Method": "function", "function": "class", "CssRule": "style",
                 "Class": "class", "Struct": "class", "Enum": "class", "Interface": "class",
                 "Trait": "class", "TypeAlias": "class", "Macro": "class", "Assignment": "class",
                 "": "class", "Function ": "class"}
        for kind, want in cases.items():
            with self.subTest(kind=kind):
                self.assertEqual(selvane.UI_category_of(kind), want)
        for other in (None, 3, ["Function"], b"Function"):
            self.assertEqual(selvane.UI_category_of(other), "class")

    def test_graph_roles(self):
        self.assertEqual(selvane.graph_role_of({"type": "Method", "name": "x"}), "function")
        self.assertEqual(selvane.graph_role_of({"type": "CssRule"}), "style")
        self.assertEqual(selvane.graph_role_of({"type": "Class", "children": []}), "class")
        with self.assertRaises(KeyError) as cm:
            selvane.graph_role_of({"name": "f"})
        self.assertEqual(cm.exception.args, ("type",))
        self.assertEqual(selvane.module_graph_role({}), "class")
        self.assertEqual(selvane.module_graph_role({"structure": [{"type": "Function"}]}), "class")

    def test_dir_node_id(self):
        self.assertEqual(selvane.dir_node_id([]), "dir::")
        self.assertEqual(selvane.dir_node_id(["src"]), "dir::src")
        self.assertEqual(selvane.dir_node_id(["a", "b", "c"]), "dir::a/b/c")
        self.assertEqual(selvane.dir_node_id(("é", "", "x y")), "dir::é//x y")
        with self.assertRaises(TypeError):
            selvane.dir_node_id(["a", 1])

    def test_path_split(self):
        split = selvane.PATH_SPLIT_RE.split
        self.assertEqual(split("src\\app//main.py"), ["src", "app", "main.py"])
        self.assertEqual(split("/a/b"), ["", "a", "b"])
        self.assertEqual(split("a/b/"), ["a", "b", ""])
        self.assertEqual(split("main.py"), ["main.py"])


class SplitArgsTest(unittest.TestCase):
    CASES = [
        ("", []),
        ("   ", []),
        ("a, foo(x, y), [1, 2]", ["a", "foo(x, y)", "[1, 2]"]),
        ("a,,b", ["a", "", "b"]),
        (",a", ["", "a"]),
        ("a,", ["a"]),
        ("a, ", ["a"]),
        ("'x, y', z", ["'x, y'", "z"]),
        ("'it\\'s, ok', b", ["'it\\'s, ok'", "b"]),
        ("'a, b", ["'a, b"]),
        ("a), b", ["a), b"]),
        ("(a, b], c", ["(a, b]", "c"]),
        ("Map<K, V> m, x", ["Map<K", "V> m", "x"]),
        ("key=value, *rest, **kw", ["key=value", "*rest", "**kw"]),
        ("'abc\\", ["'abc\\"]),
        ('"a\'b", `c,d`, e', ['"a\'b"', "`c,d`", "e"]),
        ("x \\, y", ["x \\", "y"]),
        ("\u3000a\u00a0,\x1cb\u2028", ["a", "b"]),
        ("f('é, ü'), 中", ["f('é, ü')", "中"]),
        ("{a: [1, (2, 3)]}, 'q\\é,', z", ["{a: [1, (2, 3)]}", "'q\\é,'", "z"]),
    ]

    def test_cases(self):
        for text, want in self.CASES:
            with self.subTest(text=text):
                self.assertEqual(selvane._split_top_level_args(text), want)

    def test_text_only(self):
        with self.assertRaises(TypeError):
            selvane._split_top_level_args(None)


if __name__ == "__main__":
    unittest.main()
