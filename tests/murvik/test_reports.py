"""The dependency, unlisted-file and unresolved-call reports on hand-made maps."""
import unittest

from murvik import CodeIndex, _UNRESOLVED_NOTE

from _artifacts import artifact, file
from _query_fixtures import Tree

P = "svc.py"


def dependency_tree():
    t = Tree()
    load = t.fn(P, "load", start=1, end=5)
    dump = t.fn(P, "dump", start=6, end=9)
    k = t.cls(P, "Store", start=10, end=30)
    get = t.fn(P, "get", ("self",), start=11, parent=k)
    t.import_(P, "json")
    t.import_(P, ".missing", local_intent=True)
    t.external(load, "json.loads", 2, kind="library")
    t.external(load, "json.loads", 3, kind="library")
    t.external(dump, "json.dumps", 7, kind="library")
    t.external(get, "json.loads", 12, kind="library")
    return t, dict(load=load, k=k)


class Dependencies(unittest.TestCase):
    def test_scoped(self):
        t, n = dependency_tree()
        ix = t.index()
        r = ix.list_dependencies("load")
        self.assertEqual(list(r), ["target", "third_party", "unresolved_imports"])
        self.assertEqual(r["target"]["id"], n["load"])
        self.assertEqual(r["third_party"], {"imports": ["json"],
                                            "libraries": [{"root": "json", "calls": 2}]})
        self.assertEqual(r["unresolved_imports"], [{"source": ".missing", "file": P,
                                                    "reason": "in_repo_target_not_found"}])
        self.assertEqual(ix.list_dependencies("Store")["third_party"]["libraries"],
                         [{"root": "json", "calls": 1}])  # the methods' calls
        self.assertEqual(ix.list_dependencies(P)["third_party"]["libraries"],
                         [{"root": "json", "calls": 4}])
        self.assertEqual(ix.list_dependencies("nosuchname"),
                         {"error": "no symbol matching 'nosuchname'"})
        self.assertIn("ambiguous", ix.list_dependencies("d"))

    def test_scoped_knows_the_trees_modules(self):
        # os.py is a file of the tree: a dotted import of it and calls through it are
        # no outside library of svc.py, though svc.py alone does not show it.
        t, n = dependency_tree()
        t.file("os.py")
        t.import_(P, "import os.path")
        t.external(n["load"], "os.getcwd", 4)
        r = t.index().list_dependencies("load")
        self.assertEqual(r["third_party"], {"imports": ["json"],
                                            "libraries": [{"root": "json", "calls": 2}]})

    def test_whole_repository(self):
        table = {"imports": ["json"], "libraries": [{"root": "json", "calls": 3}],
                 "unresolved_imports": [{"source": ".x", "file": "a.py",
                                         "reason": "in_repo_target_not_found"}]}
        ix = CodeIndex(artifact(file("a.py"), third_party=table, other_files=["logo.png"]))
        r = ix.list_dependencies()
        self.assertEqual(list(r), ["third_party", "unresolved_imports", "see_also"])
        self.assertEqual(r["third_party"], {k: table[k] for k in ("imports", "libraries")})
        self.assertEqual(ix.list_dependencies(""), r)
        self.assertIn("unresolved_imports", ix.third_party)  # the index's table is untouched
        self.assertEqual(CodeIndex(artifact(file("a.py"))).list_dependencies(),
                         {"note": "no third-party libraries detected"})
        t = Tree()
        t.fn(P, "plain")
        self.assertEqual(t.index().list_dependencies("plain")["note"],
                         "no third-party libraries detected for this target")


class Unlisted(unittest.TestCase):
    def test_reports(self):
        rows = [{"path": "a.png", "reason": "no_grammar"},
                {"path": "b.py", "reason": "parse_error", "error": "ValueError: bad"}]
        ix = CodeIndex(artifact(file("c.py"), other_files=["a.png", "b.py"], unindexed=rows,
                                skipped_dirs=["node_modules"]))
        r = ix.list_unlisted_files()
        self.assertEqual(list(r), ["unlisted_files", "reasons", "excluded_dirs", "excluded_note",
                                   "note"])
        self.assertEqual(r["reasons"], {"a.png": "no_grammar",
                                        "b.py": "parse_error (ValueError: bad)"})
        dirs = CodeIndex(artifact(file("c.py"), skipped_dirs=["vendor"])).list_unlisted_files()
        self.assertEqual(list(dirs), ["excluded_dirs", "excluded_note", "note"])
        self.assertEqual(CodeIndex(artifact(file("c.py"))).list_unlisted_files(),
                         {"note": "every repo file was analyzable -- nothing unlisted"})


def unresolved_tree(counts=None):
    t = Tree()
    k = t.cls("src/app.py", "K", start=10, end=40)
    m = t.fn("src/app.py", "m", ("self",), start=11, parent=k)
    quiet = t.fn("src/app.py", "quiet", start=50)
    t.external(m, "self.db.save", 12, kind="unresolved", reason="untyped_local")
    t.external(m, "make().go", 13, kind="unknown", supposed="make::go", reason="opaque_receiver")
    t.external(m, "os.getcwd", 14, kind="library")
    for path, n in (counts or {}).items():
        for i in range(n):
            t.external(f"{path}::<module>", f"x{i}.y", i + 1, kind="unresolved")
    return t, dict(k=k, m=m, quiet=quiet)


class Unresolved(unittest.TestCase):
    def test_summary(self):
        counts = {f"f{i:02}.py": 2 for i in range(44)}
        counts["big.py"] = 75
        t, n = unresolved_tree(counts)
        r = t.index().list_unresolved_calls()
        self.assertEqual(len(r["files"]), 40)
        self.assertEqual(r["files"][:3], [{"path": "big.py", "unresolved_calls": 75},
                                          {"path": "f00.py", "unresolved_calls": 2},
                                          {"path": "f01.py", "unresolved_calls": 2}])
        self.assertEqual(r["total_unresolved"], 75 + 88 + 2)
        big = t.index().list_unresolved_calls("big.py")
        self.assertEqual((big["file"], len(big["unresolved"]), big["truncated"], big["note"]),
                         ("big.py", 60, 15, _UNRESOLVED_NOTE))

    def test_targets(self):
        t, n = unresolved_tree()
        ix = t.index()
        rows = ix.unlisted_calls["src/app.py"]
        self.assertEqual(ix.list_unresolved_calls(" src\\app.py ")["unresolved"], rows)
        module = ix.list_unresolved_calls("src/app.py::<module>")
        self.assertEqual((module["target"]["id"], module["unresolved"]),
                         ("src/app.py::<module>", rows))
        self.assertEqual(ix.list_unresolved_calls("K")["unresolved"], rows)  # its method's rows
        self.assertEqual(ix.list_unresolved_calls("m")["unresolved"][1]["supposed"], "make::go")
        quiet = ix.list_unresolved_calls("quiet")
        self.assertEqual((quiet["unresolved"], quiet["note"]),
                         ([], "no unresolved call sites in this scope"))
        self.assertEqual(ix.list_unresolved_calls("nosuchname"), {
            "error": "no unresolved calls recorded in \"nosuchname\", and no symbol matches "
                     "'nosuchname' either -- call with no argument for the whole-repo per-file "
                     "summary"})
        t.fn("b.py", "other")
        other = t.index().list_unresolved_calls("b.py")
        self.assertEqual(other["note"], "no unresolved call sites in this file")

    def test_nothing_recorded(self):
        self.assertEqual(CodeIndex(artifact(file("a.py"))).list_unresolved_calls("a.py"),
                         {"note": "no calls indexed in this session at all -- nothing here to "
                                  "classify"})
        t = Tree()
        f = t.fn(P, "f")
        t.external(f, "os.getcwd", 2, kind="library")
        self.assertEqual(t.index().list_unresolved_calls(),
                         {"note": "no unresolved call sites -- every non-in-repo call had library "
                                  "evidence (list_dependencies)"})


if __name__ == "__main__":
    unittest.main()
