"""CodeIndex construction: the tables, their sharing, defaults and missing keys."""
import copy
import json
import os
import tempfile
import unittest
from pathlib import Path

import murvik
import selvane
import strelka2
from murvik import CodeIndex

from _artifacts import artifact, edge, file, item


def sample():
    return artifact(
        file("app/models.py",
             item("Model#Class", "Class", 3, 40, [
                 item("Model#Class.save#Method1", "Method", 10, 20)]),
             item("helper#Function0", "Function", 42, 42),
             imports=[{"source": "import os"}], line_count=60, docstring="models"),
        file("app/views.py", line_count=None),
        file("a/b.py", language=""),
        edges=[edge("app/views.py::<module>", "app/models.py::helper#Function0", 3),
               edge("app/views.py::<module>", "app/models.py::helper#Function0", 7, 8),
               edge("app/models.py::Model#Class.save#Method1",
                    "app/models.py::helper#Function0", 12)],
        references=[{"scope": "app/views.py::<module>", "symbol": "app/models.py::Model#Class",
                     "kind": "name", "sites": [1, 2]}],
        external_calls={"app/models.py::<module>": [
            {"name": "self.db.save", "line": 5, "indent": 0, "kind": "unresolved"},
            {"name": "print", "line": 6, "indent": 0},
            {"name": "x.y", "line": 7, "indent": 0, "kind": "external"},
            {"name": "pick", "line": 8, "indent": 0, "kind": "unresolved",
             "reason": "name_collision", "supposed": "pick", "candidates": ["p::a", "q::a"]}]},
        defs={"a/b.py::<module>": {"MAX": [{"line": 1, "rhs": "3", "kind": "literal", "indent": 0}],
                                   "alpha": [{"line": 2, "rhs": "1", "kind": "literal",
                                              "indent": 0}]},
              "app/models.py::Model#Class.save#Method1": {
                  "n": [{"line": 11, "rhs": "0", "kind": "literal", "indent": 8}]}},
        unindexed=None, skipped_dirs=[])


class Sharing(unittest.TestCase):
    def test_views_share_as_the_tables_do(self):
        data = sample()
        ix = CodeIndex(data)
        self.assertIs(ix.raw, data)
        self.assertIs(ix.nodes, ix.enriched["symbols"])
        self.assertIs(ix.candidate_edges, ix.enriched["candidate_edges"])
        self.assertIs(ix.defs, ix.enriched["defs"])
        self.assertIs(ix.module_defs["a/b.py"], ix.defs["a/b.py::<module>"])
        self.assertIs(ix.bindings["a/b.py::MAX"]["seq"], ix.defs["a/b.py::<module>"]["MAX"])
        row = ix.references[0]
        self.assertIs(ix.referenced_by["app/models.py::Model#Class"][0], row)
        self.assertIs(ix.references_out["app/views.py::<module>"][0], row)
        pair = ("app/views.py::<module>", "app/models.py::helper#Function0")
        self.assertIs(ix.edge_sites[pair], ix.enriched["edges"][1]["sites"])
        self.assertIsNone(ix._markup)
        self.assertFalse(hasattr(ix, "_all_files_cache"))
        with self.assertRaises(AttributeError):
            ix.no_such_table

    def test_the_artifact_is_not_written(self):
        data = sample()
        before = copy.deepcopy(data)
        ix = CodeIndex(data)
        ix.apply_observed({"collapsed": [{"callee": "app/models.py::helper#Function0"}]})
        ix.nodes  # views made
        self.assertEqual(data, before)

    def test_source_root(self):
        data = sample()
        self.assertIsNone(CodeIndex(data).source_root)
        data["root"] = "/srv/proj/"
        self.assertEqual(CodeIndex(data).source_root, Path("/srv/proj"))
        self.assertEqual(CodeIndex(data, "/elsewhere").source_root, Path("/elsewhere"))
        self.assertEqual(CodeIndex(data, "").source_root, Path(""))
        self.assertEqual(CodeIndex(data, Path("rel/x")).source_root, Path("rel/x"))
        del data["root"]
        self.assertIsNone(CodeIndex(data).source_root)


class Tables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ix = CodeIndex(sample())

    def test_files(self):
        ix = self.ix
        self.assertEqual(ix.imports_by_file, {"app/models.py": [{"source": "import os"}],
                                              "app/views.py": [], "a/b.py": []})
        self.assertEqual(ix.file_lines, {"app/models.py": 60, "app/views.py": None, "a/b.py": None})
        self.assertEqual(ix.file_language, {"app/models.py": "python", "app/views.py": "python"})
        self.assertEqual(ix.files_meta, [
            {"path": "app/models.py", "language": "python", "line_count": 60,
             "docstring": "models",
             "symbols": [{"id": "app/models.py::Model#Class", "symbolKind": "Class",
                          "line_span": "3-40"},
                         {"id": "app/models.py::helper#Function0", "symbolKind": "Function",
                          "line_span": "42-"}]},
            {"path": "app/views.py", "language": "python", "line_count": None},
            {"path": "a/b.py", "language": "", "line_count": None, "constants": ["MAX", "alpha"]},
        ])

    def test_edges(self):
        ix = self.ix
        helper = "app/models.py::helper#Function0"
        self.assertEqual(ix.callers_of[helper],
                         ["app/views.py::<module>", "app/models.py::Model#Class.save#Method1"])
        self.assertEqual(ix.callees_of["app/views.py::<module>"], [helper])
        self.assertEqual(ix.edges[("app/views.py::<module>", helper)], 2)
        self.assertEqual([s["line"] for s in ix.edge_sites[("app/views.py::<module>", helper)]],
                         [7, 8])
        self.assertEqual(ix.children_of, {
            "app/models.py::<module>": ["app/models.py::Model#Class", helper],
            "app/models.py::Model#Class": ["app/models.py::Model#Class.save#Method1"]})

    def test_unlisted_calls(self):
        self.assertEqual(self.ix.unlisted_calls, {"app/models.py": [
            {"supposed": "self::db::save", "in": "app/models.py::<module>", "line": 5,
             "reason": "unrecorded"},
            {"supposed": "pick", "in": "app/models.py::<module>", "line": 8,
             "reason": "name_collision", "candidates": ["p::a", "q::a"]}]})

    def test_bindings(self):
        ix = self.ix
        self.assertEqual(list(ix.bindings), ["a/b.py::MAX", "a/b.py::alpha",
                                             "app/models.py::Model#Class.save#Method1::n"])
        self.assertEqual(ix.binding_names["max"], ["a/b.py::MAX"])
        self.assertEqual(ix.bindings["a/b.py::MAX"]["scope"], "a/b.py::<module>")

    def test_defaults(self):
        ix = self.ix
        self.assertEqual(ix.unindexed, [])
        self.assertEqual(ix.skipped_dirs, [])
        self.assertEqual(ix.flow, {})
        self.assertEqual(ix.bases_of, {})
        self.assertEqual(ix.dispatch_hubs, set())
        self.assertEqual(ix._observed_node_ids, set())

    def test_module_ids_by_path(self):
        ix = CodeIndex(artifact(file("pkg/util.py"), file("lib/util.py"), file("src/app.py")))
        self.assertEqual(ix.module_id_by_path, {
            "pkg/util.py": "pkg/util.py::<module>", "pkg\\util.py": "pkg/util.py::<module>",
            "lib/util.py": "lib/util.py::<module>", "lib\\util.py": "lib/util.py::<module>",
            "src/app.py": "src/app.py::<module>", "src\\app.py": "src/app.py::<module>",
            "app.py": "src/app.py::<module>"})

    def test_spans(self):
        ix = CodeIndex(artifact(
            file("big.py", item("f#Function0", start=12, end=40), item("g#Function0", start=7, end=7),
                 line_count=5502),
            file("nolines.py")))
        cases = {"big.py::f#Function0": "12-40", "big.py::g#Function0": "7-",
                 "big.py::<module>": "1-5502", "nolines.py::<module>": "1-"}
        for node_id, span in cases.items():
            self.assertEqual(ix._span(node_id), span, node_id)
        with self.assertRaises(KeyError):
            ix._span("nowhere")


class Failures(unittest.TestCase):
    def test_missing_required_keys_name_the_key(self):
        cases = [
            ("the map has no 'edges' table: CodeIndex needs the map artifact the map compiler "
             "writes", lambda d: d.pop("edges")),
            ("path", lambda d: d["files"].append({"language": "python"})),
            ("caller", lambda d: d["edges"].append({"callee": "x", "sites": []})),
            ("base", lambda d: d.setdefault("inheritance", []).append({"subclass": "x"})),
            ("symbol", lambda d: d["references"].append({"scope": "s", "kind": "name"})),
            ("name", lambda d: d["external_calls"]["x::<module>"].append({"kind": "unknown", "line": 1, "indent": 0})),
        ]
        for key, spoil in cases:
            data = sample()
            data["external_calls"]["x::<module>"] = []
            spoil(data)
            with self.assertRaises(KeyError) as caught:
                CodeIndex(data)
            self.assertEqual(caught.exception.args, (key,))

    def test_not_a_map(self):
        with self.assertRaises(TypeError):
            CodeIndex([])


class RealArtifact(unittest.TestCase):
    def test_an_artifact_of_the_map_compiler(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp).resolve()
            (root / "pkg").mkdir()
            (root / "pkg/shapes.py").write_text(
                "class Shape:\n    def area(self):\n        return 0\n\n"
                "class Square(Shape):\n    def area(self):\n        return 4\n\n"
                "def total(s: Shape):\n    return s.area()\n\n"
                "LIMIT = 10\n", encoding="utf-8")
            (root / "main.py").write_text(
                "from pkg.shapes import total, Square\n\nprint(total(Square()))\n",
                encoding="utf-8")
            data = strelka2.analyze_directory(root)
            ix = CodeIndex(data)
        self.assertEqual(ix.source_root, root)
        self.assertEqual(list(ix.files_meta[i]["path"] for i in range(2)),
                         [f["path"] for f in data["files"]])
        self.assertIn("pkg/shapes.py::LIMIT", ix.bindings)
        area = ix._resolve("Square.area")
        self.assertEqual(len(area), 1)
        self.assertEqual(ix.dispatch_bases_of[area[0]], ix._resolve("Shape.area"))
        brief = ix._resolve_one("total")
        self.assertEqual((brief["label"], brief["path"], brief["called_by"]),
                         ("total", "pkg/shapes.py", 1))
        self.assertEqual(ix._resolve_line_locator("pkg/shapes.py:7"), area[0])
        self.assertEqual(ix.skims_full, selvane.build_skims(data, [], None))


def layered_module(k, classes=10, methods=8, functions=12):
    """One module of a project big enough for the index to build its tables on threads:
    classes that override the previous module's, locals and unresolved calls everywhere."""
    out = ['"""layer %d"""' % k, "import os"]
    if k:
        out.append("from pkg.m%d import %s" % (k - 1, ", ".join("C%d_%d" % (k - 1, c)
                                                               for c in range(classes))))
    out += ["LIMIT_%d = %d" % (k, k), "Name = 'm%d'" % k, ""]
    for c in range(classes):
        out.append("class C%d_%d(%s):" % (k, c, "C%d_%d" % (k - 1, c) if k else "object"))
        for m in range(methods):
            out += ["    def run%d(self, a):" % m, "        local_%d = a + %d" % (m, c),
                    "        return helper_%d_0(local_%d) + missing_%d(a)" % (k, m, m)]
        out.append("")
    for f in range(functions):
        out += ["def helper_%d_%d(a):" % (k, f), "    z = os.sep + str(a)",
                "    C%d_%d.run%d(None, z)" % (k, f % classes, f % methods),
                "    C%d_%d().run%d(z)" % (k, f % classes, (f + 1) % methods),
                "    return unknown_%d(z) + helper_%d_%d(a)" % (f, k, (f + 1) % functions), ""]
    return "\n".join(out) + "\n"


class Threads(unittest.TestCase):
    """The tables, and what the queries read of them, are the same on any number of threads,
    for a project past the size at which their parts are built side by side."""

    TABLES = ("enriched", "skims_full", "nodes", "edges", "imports_by_file", "callers_of",
              "callees_of", "edge_sites", "candidate_edges", "candidates_by_caller",
              "candidate_callers_of", "bases_of", "subclasses_of", "references", "referenced_by",
              "references_out", "children_of", "overridden_by", "dispatch_bases_of",
              "dispatch_hubs", "dispatch_callers_of", "dispatch_callees_of", "defs",
              "external_calls", "unlisted_calls", "module_defs", "bindings", "binding_names",
              "file_lines", "file_language", "files_meta", "module_id_by_path", "mention_index")

    @staticmethod
    def text(v):
        if isinstance(v, dict) and v and isinstance(next(iter(v)), tuple):
            v = [[list(key), value] for key, value in v.items()]
        return json.dumps(v, default=list)

    def built(self, data, jobs):
        old = os.environ.get("TOLVAR_JOBS")
        os.environ["TOLVAR_JOBS"] = str(jobs)
        try:
            ix = CodeIndex(data)
        finally:
            if old is None:
                del os.environ["TOLVAR_JOBS"]
            else:
                os.environ["TOLVAR_JOBS"] = old
        tables = {name: self.text(getattr(ix, name)) for name in self.TABLES}
        ids = list(ix.nodes)[::37]
        names = [ix.nodes[i]["label"] for i in ids] + list(ix.binding_names)[::23]
        queries = [(q, ix._resolve(q), ix._resolve_one(q), ix._search_one(q),
                    ix._resolve_binding(q)) for q in ids + names + ["run3", "C4_2.run1", "m7"]]
        return ix, tables, json.dumps(queries, default=list)

    def test_same_index_on_one_thread_and_on_many(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp).resolve()
            (root / "pkg").mkdir()
            (root / "pkg/__init__.py").write_text("", encoding="utf-8")
            for k in range(45):
                (root / ("pkg/m%d.py" % k)).write_text(layered_module(k), encoding="utf-8")
            data = strelka2.analyze_directory(root)
        one, tables_one, queries_one = self.built(data, 1)
        # Past every size at which a part of the build goes to threads.
        self.assertGreater(len(one.nodes), 4096)
        self.assertGreater(len(one.defs), 4096)
        self.assertGreater(len(one.external_calls), 4096)
        self.assertGreater(len(one.overridden_by), 256)
        self.assertTrue(one.unlisted_calls and one.binding_names and one.dispatch_callers_of)
        for jobs in (3, 8):
            _, tables, queries = self.built(data, jobs)
            for name in self.TABLES:
                self.assertEqual(tables[name], tables_one[name], "%s on %d threads" % (name, jobs))
            self.assertEqual(queries, queries_one, "queries on %d threads" % jobs)


class StartUp(unittest.TestCase):
    def test_selvane_names_are_selvane_objects(self):
        for name in ("build_nodes", "load_call_edges", "build_skims", "_split_top_level_args",
                     "dir_node_id", "PATH_SPLIT_RE", "ENRICHMENT_FIELDS", "SKIM_MAX_STEPS",
                     "parse"):
            self.assertIs(getattr(murvik, name), getattr(selvane, name), name)

    def test_deliverables_and_outside_modules_are_loaded(self):
        import sys
        for name in ("toon", "tracer", "memory", "cipher", "strelka2", "editor", "languages",
                     "tresk"):
            self.assertIs(getattr(murvik, name), sys.modules[name], name)


if __name__ == "__main__":
    unittest.main()
