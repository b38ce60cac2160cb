"""The first half of cross-file resolution through the strelka2 module's names."""
import pathlib
import tempfile
import unittest

try:
    import strelka2
except ImportError:  # the module is not built yet
    strelka2 = None

WIRED = strelka2 is not None and hasattr(strelka2, "resolve_imports")

TREE = {
    "app/main.py": "from . import util\nfrom .models import Base as B\nimport tools as t\n\n"
    "class Sub(B):\n    def go(self):\n        pass\n",
    "app/util.py": "def helper():\n    pass\n",
    "app/models.py": "class Base:\n    def run(self):\n        pass\n",
    "tools.py": "def tool():\n    pass\n",
    "web/app.js": "import React, { a as b } from './util';\nconst { x } = require('./lib');\n",
    "web/util.ts": "export function a() {}\n",
    "web/lib.js": "module.exports = {}\n",
    "c/a.c": '#include "inc/x.h"\n#include <stdio.h>\n',
    "c/inc/x.h": "int x(void);\n",
    "src/main.rs": "mod foo;\nuse crate::foo::Bar;\n",
    "src/foo.rs": "pub struct Bar;\n",
    "rs/point.rs": "pub struct Point { x: i32 }\n",
    "rs/ops.rs": "impl Point {\n    pub fn norm(&self) -> i32 { 0 }\n}\n",
    "rb/w1.rb": "require_relative 'w2'\nclass Widget\n  def a; end\nend\n",
    "rb/w2.rb": "class Widget\n  def b; end\nend\n",
    "main.go": 'package main\nimport "example.com/m/internal/util"\n',
    "internal/util/u.go": "package util\n",
    "java/App.java": "import com.acme.Widget;\nclass App extends Widget {}\n",
    "java/Widget.java": "class Widget {}\n",
    "cpp/owner.hpp": "class Owner {\n public:\n  void m();\n};\n",
    "cpp/owner.cpp": '#include "owner.hpp"\nvoid Owner::m() {}\n',
}


def analyze_tree(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for rel, text in files.items():
            p = root / rel
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)
        return [strelka2.analyze_file(root / rel, root) for rel in files]


def by_path(results):
    return {r["path"]: r for r in results}


@unittest.skipUnless(WIRED, "strelka2 does not offer the resolution names yet")
class ImportResolution(unittest.TestCase):
    def test_records_change_in_place(self):
        results = analyze_tree(TREE)
        main = by_path(results)["app/main.py"]
        first_import = main["imports"][0]
        self.assertIsNone(strelka2.resolve_imports(results))
        self.assertIs(main["imports"][0], first_import)
        self.assertEqual(list(first_import), ["source", "is_wildcard", "resolved", "local_intent"])
        got = {r["path"]: [(i["resolved"], i["local_intent"]) for i in r["imports"]] for r in results}
        self.assertEqual(got["app/main.py"],
                         [(["app/util.py"], True), (["app/models.py"], True), (["tools.py"], False)])
        self.assertEqual(got["web/app.js"], [(["web/util.ts"], True), (["web/lib.js"], True)])
        self.assertEqual(got["c/a.c"], [(["c/inc/x.h"], True), ([], False)])
        self.assertEqual(sorted(got["src/main.rs"]), [([], True), (["src/foo.rs"], True)])
        self.assertEqual(got["rb/w1.rb"], [(["rb/w2.rb"], True)])
        self.assertEqual(got["main.go"], [(["internal/util/u.go"], False)])
        self.assertEqual(got["java/App.java"], [(["java/Widget.java"], False)])

    def test_one_file_against_host_maps(self):
        results = analyze_tree(TREE)
        strelka2.resolve_imports(results)
        expected = [dict(i) for i in by_path(results)["app/main.py"]["imports"]]
        paths = [r["path"] for r in results]
        stems, dirs = {}, {}
        for p in paths:
            name = p.rsplit("/", 1)[-1]
            stems.setdefault(name.rsplit(".", 1)[0], []).append(p)
            dirs.setdefault(p.rsplit("/", 1)[0] if "/" in p else "", []).append(p)
        main = by_path(results)["app/main.py"]
        for imp in main["imports"]:
            imp["resolved"], imp["local_intent"] = ["stale"], None
        strelka2._resolve_imports_one(main, set(paths), stems, dirs)
        self.assertEqual(main["imports"], expected)

    def test_record_defects_raise_as_the_host_would(self):
        with self.assertRaises(KeyError):
            strelka2.resolve_imports([{"path": "a.py", "language": "python"}])
        with self.assertRaises(TypeError):
            strelka2.resolve_imports([{"path": "a.py", "language": "python", "imports": [{"source": 3}]}])


@unittest.skipUnless(WIRED, "strelka2 does not offer the resolution names yet")
class Tables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = analyze_tree(TREE)
        strelka2.resolve_imports(cls.results)

    def test_bindings(self):
        aliases = strelka2.build_module_aliases(self.results)
        self.assertEqual(aliases["app/main.py"], {"t": "tools.py"})
        self.assertEqual(aliases["src/main.rs"], {"foo": "src/foo.rs"})
        names = strelka2.build_name_bindings(self.results)
        self.assertEqual(names["app/main.py"],
                         {"util": ("app/util.py", "util"), "B": ("app/models.py", "Base")})
        self.assertEqual(names["web/app.js"], {"b": ("web/util.ts", "a"), "x": ("web/lib.js", "x")})
        self.assertNotIn("java/App.java", names)

    def test_symbol_indexes_and_the_per_file_half(self):
        nodes, top, members, classes, statics = strelka2.build_symbol_indexes(self.results)
        self.assertIsNone(nodes["app/main.py::<module>"])
        self.assertEqual(nodes["cpp/owner.cpp::Owner::m#Method0"], "cpp/owner.hpp::Owner#Class")
        self.assertEqual(members[("cpp/owner.hpp::Owner#Class", "m")], "cpp/owner.cpp::Owner::m#Method0")
        self.assertEqual(top["tool"], ["tools.py::tool#Function"])
        self.assertEqual(classes["Widget"], ["rb/w1.rb::Widget#Class", "rb/w2.rb::Widget#Class",
                                             "java/Widget.java::Widget#Class"])
        self.assertNotIn("Point", [k for k, ids in classes.items() if "rs/ops.rs::Point#Impl" in ids])
        self.assertIsInstance(statics, set)
        # The per-file half fills the caller's tables in place with the same entries, but
        # for the re-parenting of out-of-line members that only the batch pass does.
        tables = ({}, {}, {}, {}, set())
        for r in self.results:
            strelka2._index_file_symbols(r, *tables)
        self.assertEqual(tables[1], top)
        self.assertEqual(tables[3], classes)
        self.assertEqual(tables[4], statics)
        self.assertEqual(list(tables[0]), list(nodes))
        self.assertEqual(tables[0]["cpp/owner.cpp::Owner::m#Method0"], "cpp/owner.cpp::<module>")
        owner_m = ("cpp/owner.hpp::Owner#Class", "m")
        self.assertEqual(tables[2][owner_m], "cpp/owner.hpp::Owner#Class.m#Method0")
        self.assertEqual({**tables[2], owner_m: members[owner_m]}, members)

    def test_ancestry_pieces(self):
        _, _, members, classes, _ = strelka2.build_symbol_indexes(self.results)
        names = strelka2.build_name_bindings(self.results)
        class_ids, class_bases, links = strelka2.build_class_ancestry(self.results, classes, names)
        self.assertEqual(class_bases["app/main.py::Sub#Class"], ["app/models.py::Base#Class"])
        self.assertEqual(class_bases["rs/ops.rs::Point#Impl"], ["rs/point.rs::Point#Struct"])
        self.assertIn(("rb/w1.rb::Widget#Class", "rb/w2.rb::Widget#Class"), links)
        self.assertEqual(len(links), 4)

        ids, raw = set(), {}
        for r in self.results:
            strelka2._collect_raw_extends(r, ids, raw)
        self.assertEqual(ids, class_ids)
        self.assertEqual(raw["app/main.py::Sub#Class"], ("app/main.py", ["B"]))
        module_defs = {r["path"]: r.get("_scope_defs", {}).get("<module>", {}) for r in self.results}
        resolve_base = strelka2._make_ancestry_resolver(classes, names, module_defs)
        self.assertEqual(resolve_base("B", "app/main.py"), "app/models.py::Base#Class")
        self.assertIsNone(resolve_base("Nowhere", "app/main.py"))
        bases = {cid: [b for n in raw[cid][1] if (b := resolve_base(n, raw[cid][0], cid))] for cid in raw}
        bases = {k: v for k, v in bases.items() if v}
        merged = strelka2._merge_ancestry_links(self.results, ids, bases, classes)
        self.assertEqual(merged, links)
        self.assertEqual(bases, class_bases)
        self.assertEqual(strelka2._merge_ancestry_links(self.results, ids, bases, classes), set())
        self.assertEqual(bases, class_bases)


# Calls the batch pass keeps off a project definition because of what the file imports
# or binds: an outside import, a built-in name, a loop variable.
GUARDED = {
    "app/use.py": "from json import dumps\nfrom shapes import Thing\n\n"
                  "def f(hooks):\n    dumps(1)\n    len(hooks)\n    t = Thing()\n    t.go()\n",
    "lib/json_tools.py": "def dumps():\n    pass\n\n\ndef len():\n    pass\n",
    "lib/things.py": "class Thing:\n    def go(self):\n        pass\n",
}


def tables_bundle(results):
    """The tables bundle of the per-file halves, built through the module's own names."""
    nodes, top, members, classes, statics = strelka2.build_symbol_indexes(results)
    names = strelka2.build_name_bindings(results)
    class_ids, class_bases, _ = strelka2.build_class_ancestry(results, classes, names)
    ruby = strelka2._ruby_paths(results)
    instance_of = {}
    for r in results:
        instance_of.update(strelka2._instance_types_for_file(r, classes, ruby))
    return {"nodes": nodes, "top_level_by_name": top, "members": members,
            "top_level_classes": classes, "static_ids": statics,
            "module_aliases": strelka2.build_module_aliases(results), "name_bindings": names,
            "class_ids": class_ids, "class_bases": class_bases, "instance_of": instance_of}


@unittest.skipUnless(WIRED, "strelka2 does not offer the resolution names yet")
class PerFileHalves(unittest.TestCase):
    def test_the_per_file_halves_apply_the_batch_rules(self):
        batch = analyze_tree(GUARDED)
        strelka2.resolve_imports(batch)
        edges = strelka2.resolve_call_edges(batch)
        self.assertEqual(edges, [])

        halves = analyze_tree(GUARDED)
        strelka2.resolve_imports(halves)
        T = tables_bundle(halves)
        self.assertNotIn("app/use.py::f#Function", T["instance_of"])
        fragment = {}
        for r in halves:
            fragment.update(strelka2._resolve_calls_for_file(r, T))
        self.assertEqual(fragment, {})
        self.assertEqual([c for r in halves for c in r["calls"]],
                         [c for r in batch for c in r["calls"]])


if __name__ == "__main__":
    unittest.main()
