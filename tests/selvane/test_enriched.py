"""parse, build_nodes, load_call_edges and build_candidate_edges on hand-made artifacts."""

import copy
import os
import unittest

import selvane

KEYS = ["schema", "root", "symbols", "edges", "candidate_edges", "references", "external_calls",
        "inheritance", "defs", "flow", "third_party", "other_files", "unindexed", "skipped_dirs", "files"]


def item(qn, name, type_, start, children=(), **extra):
    return dict({"qualified_name": qn, "name": name, "type": type_, "start_line": start,
                 "children": list(children)}, **extra)


def artifact():
    method = item("Box#Class.get#Method", "get", "Method", 3, end_line=4, parameters=["self", "k=1"],
                  param_defaults={"k": "1"}, signature="(self, k=1)", returns=None, docstring="",
                  name_inferred=True, decorators=[])
    return {
        "schema": 3,
        "root": "/proj",
        "files": [
            {"path": "pkg/box.py", "language": "python", "line_count": 9, "docstring": "Boxes.",
             "structure": [item("Box#Class", "Box", "Class", 1, [method], end_line=8, extends=["Base"],
                                fields=["items"]),
                           item("helper#Function", "helper", "Function", 9)]},
            {"path": "web/site.css", "structure": [item(".nav#CssRule", ".nav", "CssRule", 2)]},
        ],
        "edges": [{"caller": "pkg/box.py::helper#Function", "callee": "pkg/box.py::Box#Class",
                   "sites": [{"line": 9, "indent": 4, "args": ""}]}],
        "references": [{"scope": "a", "symbol": "b", "kind": "name", "sites": [1]}],
        "external_calls": {"pkg/box.py::<module>": [{"name": "print", "line": 1, "indent": 0}]},
        "inheritance": [{"subclass": "x", "base": "y"}],
        "defs": {"pkg/box.py::<module>": {"X": [{"line": 1, "rhs": "1", "kind": "literal", "indent": 0}]}},
        "flow": {},
        "third_party": {"imports": []},
        "other_files": [{"path": "README.md"}],
        "unindexed": [],
        "skipped_dirs": ["node_modules"],
        "unindexed_total": 7,
    }


class ParseTest(unittest.TestCase):
    def test_empty_artifact(self):
        out = selvane.parse({})
        self.assertEqual(list(out), KEYS)
        self.assertEqual(out, {"schema": None, "root": "", "symbols": {}, "edges": [],
                               "candidate_edges": [], "references": [], "external_calls": {},
                               "inheritance": [], "defs": {}, "flow": {}, "third_party": {},
                               "other_files": [], "unindexed": [], "skipped_dirs": [], "files": []})

    def test_tables_pass_through(self):
        data = artifact()
        before = copy.deepcopy(data)
        out = selvane.parse(data)
        self.assertEqual(data, before)
        self.assertEqual(list(out), KEYS)
        for key in KEYS:
            if key not in ("symbols", "candidate_edges"):
                self.assertEqual(out[key], data[key], key)
        self.assertEqual(out["symbols"], selvane.build_nodes(data))
        self.assertNotIn("unindexed_total", out)
        # present keys pass through whatever they hold; defaults only replace absent keys
        self.assertEqual(selvane.parse({"root": None, "edges": None, "files": []})["root"], None)
        self.assertIsNone(selvane.parse({"edges": None})["edges"])

    def test_symbols(self):
        nodes = selvane.parse(artifact())["symbols"]
        self.assertEqual(list(nodes), [
            "pkg/box.py::<module>", "pkg/box.py::Box#Class", "pkg/box.py::Box#Class.get#Method",
            "pkg/box.py::helper#Function", "web/site.css::<module>", "web/site.css::.nav#CssRule"])
        module = nodes["pkg/box.py::<module>"]
        self.assertEqual(list(module.items()), [
            ("id", "pkg/box.py::<module>"), ("label", "box.py"), ("path", "pkg/box.py"),
            ("start_line", 0), ("symbolKind", "Module"), ("UI_category", "module"),
            ("graph_role", "class"), ("group", None), ("docstring", "Boxes.")])
        self.assertNotIn("docstring", nodes["web/site.css::<module>"])
        cls = nodes["pkg/box.py::Box#Class"]
        self.assertEqual(list(cls.items()), [
            ("id", "pkg/box.py::Box#Class"), ("label", "Box"), ("path", "pkg/box.py"), ("start_line", 1),
            ("end_line", 8), ("symbolKind", "Class"), ("UI_category", "class"), ("graph_role", "class"),
            ("group", "pkg/box.py::<module>"), ("extends", ["Base"]), ("fields", ["items"])])
        method = nodes["pkg/box.py::Box#Class.get#Method"]
        self.assertEqual(list(method)[8:], ["group", "parameters", "param_defaults", "signature",
                                            "returns", "decorators", "docstring"])
        self.assertEqual(method["group"], "pkg/box.py::Box#Class")
        self.assertEqual(method["UI_category"], "function")
        self.assertIsNone(method["returns"])
        self.assertEqual(method["docstring"], "")
        helper = nodes["pkg/box.py::helper#Function"]
        self.assertEqual(helper["end_line"], 9)
        self.assertNotIn("parameters", helper)
        css = nodes["web/site.css::.nav#CssRule"]
        self.assertEqual((css["UI_category"], css["graph_role"]), ("style", "style"))

    def test_module_only_record(self):
        self.assertEqual(selvane.build_nodes({"files": [{"path": "pkg/mod.py"}]}), {
            "pkg/mod.py::<module>": {"id": "pkg/mod.py::<module>", "label": "mod.py", "path": "pkg/mod.py",
                                     "start_line": 0, "symbolKind": "Module", "UI_category": "module",
                                     "graph_role": "class", "group": None}})
        self.assertEqual(selvane.build_nodes({"files": [{"path": "top.py", "docstring": ""}]})
                         ["top.py::<module>"]["docstring"], "")

    def test_duplicate_ids_keep_first_place_with_later_values(self):
        data = {"files": [
            {"path": "a.py", "structure": [item("f#Function", "f", "Function", 1, parameters=["x"]),
                                           item("g#Function", "g", "Function", 5),
                                           item("f#Function", "f", "Function", 9)]},
            {"path": "a.py", "docstring": "again"}]}
        nodes = selvane.build_nodes(data)
        self.assertEqual(list(nodes), ["a.py::<module>", "a.py::f#Function", "a.py::g#Function"])
        self.assertEqual(nodes["a.py::f#Function"]["start_line"], 9)
        self.assertNotIn("parameters", nodes["a.py::f#Function"])
        self.assertEqual(nodes["a.py::<module>"]["docstring"], "again")

    def test_deep_nesting(self):
        root = node = item("n0#Class", "n0", "Class", 1)
        for i in range(1, 3000):
            child = item(f"n{i}#Class", f"n{i}", "Class", i + 1)
            node["children"].append(child)
            node = child
        nodes = selvane.build_nodes({"files": [{"path": "deep.py", "structure": [root]}]})
        self.assertEqual(len(nodes), 3001)
        last = list(nodes.values())[-1]
        self.assertEqual(last["label"], "n2999")
        self.assertEqual(last["group"], list(nodes)[-2])

    def test_missing_keys(self):
        full = item("f#Function", "f", "Function", 1)
        cases = [({"files": [{}]}, "path")]
        for key in ("qualified_name", "name", "start_line", "type", "children"):
            broken = dict(full)
            del broken[key]
            cases.append(({"files": [{"path": "a.py", "structure": [broken]}]}, key))
        for data, key in cases:
            with self.subTest(key=key):
                for fn in (selvane.parse, selvane.build_nodes):
                    with self.assertRaises(KeyError) as cm:
                        fn(data)
                    self.assertEqual(cm.exception.args, (key,))

    def test_wrong_types(self):
        for data in ({"files": {}}, {"files": [{"path": "a", "structure": None}]},
                     {"files": [{"path": "a", "structure": [dict(item("f", "f", "Function", 1), children=None)]}]},
                     [], "artifact"):
            with self.subTest(data=data):
                with self.assertRaises(TypeError):
                    selvane.parse(data)


class CallCountsTest(unittest.TestCase):
    def test_counts(self):
        data = {"edges": [
            {"caller": "a", "callee": "b", "sites": [{"line": 1}, {"line": 2}]},
            {"caller": "a", "callee": "c", "sites": []},
            {"caller": "d", "callee": "b", "sites": [{"line": 3}]},
            {"caller": "a", "callee": "b", "sites": [{"line": 9}]},
        ]}
        out = selvane.load_call_edges(data)
        self.assertEqual(list(out.items()), [(("a", "b"), 1), (("a", "c"), 0), (("d", "b"), 1)])

    def test_errors(self):
        with self.assertRaises(KeyError) as cm:
            selvane.load_call_edges({})
        self.assertEqual(cm.exception.args, ("edges",))
        for key in ("caller", "callee", "sites"):
            row = {"caller": "a", "callee": "b", "sites": []}
            del row[key]
            with self.assertRaises(KeyError) as cm:
                selvane.load_call_edges({"edges": [row]})
            self.assertEqual(cm.exception.args, (key,))

    def test_a_large_table_on_several_threads(self):
        # Each pair has three rows, 1000 apart: the first row's place, the last row's count.
        rows = [{"caller": "c%d" % (r % 1000), "callee": "x", "sites": [{}] * (r // 1000)}
                for r in range(3000)]
        bad_sites = dict(rows[10])
        del bad_sites["sites"]
        old = os.environ.get("TOLVAR_JOBS")
        os.environ["TOLVAR_JOBS"] = "4"
        try:
            out = selvane.load_call_edges({"edges": rows})
            self.assertEqual(list(out.items()), [(("c%d" % k, "x"), 2) for k in range(1000)])
            broken = rows[:10] + [bad_sites] + rows[11:2500] + [{"caller": 1, "callee": "x", "sites": []}]
            with self.assertRaises(KeyError) as cm:
                selvane.load_call_edges({"edges": broken})
            self.assertEqual(cm.exception.args, ("sites",))
            with self.assertRaises(TypeError):
                selvane.load_call_edges({"edges": rows[:2500] + broken[-1:]})
        finally:
            if old is None:
                del os.environ["TOLVAR_JOBS"]
            else:
                os.environ["TOLVAR_JOBS"] = old

    def test_candidate_edges_are_new_lists(self):
        a = selvane.build_candidate_edges({})
        b = selvane.build_candidate_edges(None)
        self.assertEqual((a, b), ([], []))
        self.assertIsNot(a, b)
        self.assertIsNot(selvane.parse({})["candidate_edges"], selvane.parse({})["candidate_edges"])


if __name__ == "__main__":
    unittest.main()
