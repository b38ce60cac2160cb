"""The regular-expression search: universe, hits, records, notes and the repair ladder."""
import os
import unittest

import strelka2
from murvik import CodeIndex, _repair_unbalanced

from _artifacts import artifact, file, item
from _live import Tree


def code_tree(test, files):
    tree = Tree(test, files)
    return tree, CodeIndex(strelka2.analyze_directory(tree.root), tree.root)


class Hits(unittest.TestCase):
    def test_line_and_multiline_hits(self):
        tree, ix = code_tree(self, {"a.py": "x = 'foo foo foo'\n\ndef f():\n    return 'foo'\n",
                                    "b.py": "start\nmiddle\nend\n"})
        line = ix.grep("foo")
        self.assertEqual(line["count"], 2)
        self.assertEqual([(m["line"], m.get("end_line")) for m in line["matches"]],
                         [(1, None), (4, None)])
        self.assertEqual(line["matches"][1], {"path": "a.py", "line": 4, "text": "return 'foo'",
                                              "in": "a.py::f#Function"})
        self.assertEqual(line["matches"][0]["in"], "a.py::<module>")
        multi = ix.grep("foo", multiline=True)
        self.assertEqual(multi["count"], 4)
        self.assertEqual([m["line"] for m in multi["matches"]], [1, 1, 1, 4])
        span = ix.grep("start.*end\n", multiline=True)["matches"]
        self.assertEqual([(m["path"], m["line"], m["end_line"], m["text"]) for m in span],
                         [("b.py", 1, 3, "start\nmiddle\nend")])
        self.assertEqual(ix.grep("^x", multiline=True)["count"], 1)
        self.assertEqual(ix.grep("^middle", multiline=True)["count"], 0)
        empty = ix.grep("(?=middle)", multiline=True)["matches"]
        self.assertEqual([(m["line"], "end_line" in m) for m in empty], [(2, False)])

    def test_carriage_returns_read_as_line_feeds(self):
        tree, ix = code_tree(self, {"w.py": "a = 1\r\nb = 2\r\nc = 3\rd = 4\r\n"})
        self.assertEqual([(m["line"], m["end_line"], m["text"])
                          for m in ix.grep("1\nb", multiline=True)["matches"]],
                         [(1, 2, "a = 1\nb = 2")])
        self.assertEqual([m["line"] for m in ix.grep("^d")["matches"]], [4])

    def test_context(self):
        tree, ix = code_tree(self, {"c.py": "".join(f"v{n} = {n}\n" for n in range(1, 8))})
        r = ix.grep("v2 =", context=3)["matches"][0]["context"]
        self.assertEqual(r, {"first_line": 1, "lines": [f"v{n} = {n}" for n in range(1, 6)]})
        for context in ("abc", None, 0, -4):
            self.assertNotIn("context", ix.grep("v2 =", context=context)["matches"][0], context)
        self.assertEqual(ix.grep("v2 =", context="3"), ix.grep("v2 =", context=3))
        self.assertEqual(ix.grep("v2 =", context=2.7), ix.grep("v2 =", context=2))
        wide = ix.grep("v4 =", context=100)["matches"][0]["context"]
        self.assertEqual((wide["first_line"], len(wide["lines"])), (1, 8))  # the last line is ""

    def test_cap_and_notes(self):
        tree, ix = code_tree(self, {"many.py": "hit = 1\n" * 1500})
        r = ix.grep("hit")
        self.assertEqual((len(r["matches"]), r["count"]), (1000, 1500))
        self.assertEqual(r["note"], "1500 matches total; first 1000 shown -- narrow the pattern or "
                                    "pass `path` for the rest")
        cases = {
            "xyz": "no matches",
            "a.b": "no matches",
            "x+y": "no matches -- `pattern` is a REGEX; if you meant that as literal text, "
                   "re-run with `x\\+y`",
        }
        for pattern, note in cases.items():
            self.assertEqual(ix.grep(pattern), {"matches": [], "count": 0, "note": note}, pattern)

    def test_repair_ladder(self):
        tree, ix = code_tree(self, {"p.py": "s.pipe(x)\ny = '*foo'\n" + "z.pop( 1)\n" * 1001})
        pipe = ix.grep(".pipe(")
        self.assertEqual((pipe["count"], pipe["pattern_used"]), (1, ".pipe\\("))
        self.assertTrue(pipe["note"].startswith('".pipe(" is not a valid regex ('))
        self.assertTrue(pipe["note"].endswith(") -- searched for `.pipe\\(` instead, escaping the "
                                              "part that would not compile so it reads as literal "
                                              "text. Re-run with a corrected regex if you meant "
                                              "something else."))
        self.assertEqual(list(pipe), ["matches", "count", "note", "pattern_used"])
        star = ix.grep("*foo")  # the repair changes nothing: only the escaped form runs
        self.assertEqual((star["count"], star["pattern_used"]), (1, "\\*foo"))
        none = ix.grep("(nothing")
        self.assertEqual((none["count"], none["pattern_used"]), (0, "\\(nothing"))
        self.assertTrue(none["note"].endswith(" (no matches for that either)"))
        capped = ix.grep("pop(.*1")
        self.assertEqual((capped["count"], capped["pattern_used"]), (1001, "pop\\(.*1"))
        self.assertTrue(capped["note"].endswith(" (1001 matches total; first 1000 shown -- narrow "
                                                "the pattern or pass `path` for the rest)"))
        # Refusals of the dialect translation are compile failures too.
        self.assertEqual(ix.grep("\\N{DIGIT ONE}")["pattern_used"], "\\\\N\\{DIGIT\\ ONE\\}")

    def test_repair_unbalanced(self):
        cases = {".pipe(": ".pipe\\(", "a)b": "a\\)b", "((a)": "\\((a)", "[abc": "\\[abc",
                 "(a|b": "\\(a|b", "[(]": "[(]", "\\(": "\\(", "[]a]": "[]a]", "[]": "[]", "[^]": "[^]", "[^": "\\[^",
                 "a]b": "a]b", "x\\": "x\\", "(?:a": "\\(?:a"}
        for pattern, repaired in cases.items():
            self.assertEqual(_repair_unbalanced(pattern), repaired, pattern)

    def test_runaway_match_is_an_error(self):
        tree, ix = code_tree(self, {"r.py": "x = '" + "a" * 30 + "!'\n"})
        r = ix.grep("(a+)+$")
        self.assertEqual(list(r), ["error"])
        self.assertIn("abandoned in r.py", r["error"])


class Universe(unittest.TestCase):
    def test_order_filter_and_skips(self):
        tree = Tree(self, {"src/app.py": "needle = 1\n",
                           "web/page.html": "<div id='needle'></div>\n",
                           "Vendor/lib.js": "document.getElementById('needle')\n",
                           "mine/x.css": "#needle { color: red }\n",
                           ".tolvarignore": "MINE\n",
                           "notes.txt": "needle\n"})
        data = strelka2.analyze_directory(tree.root)
        ix = CodeIndex(data, tree.root)
        self.assertEqual([m["path"] for m in ix.grep("needle")["matches"]],
                         ["src/app.py", "web/page.html"])
        self.assertEqual([m["path"] for m in ix.grep("needle", path="web/")["matches"]],
                         ["web/page.html"])
        self.assertEqual(ix.grep("needle", path=""), ix.grep("needle"))
        # An indexed file is searched wherever it lies, and once.
        data["files"].append({"path": "Vendor/lib.js", "language": "javascript", "line_count": 2})
        ix = CodeIndex(data, tree.root)
        self.assertEqual([m["path"] for m in ix.grep("needle")["matches"]],
                         ["src/app.py", "Vendor/lib.js", "web/page.html"])

    def test_markup_files_are_searched_before_the_web_index_is_built(self):
        tree = Tree(self, {"src/app.py": "needle = 1\n",
                           "z/page.html": "<div id='needle'></div>\n",
                           "a/other.html": "<p class='needle'>x</p>\n",
                           "a/plain.txt": "needle\n",
                           "m/notes.md": "needle\n"})
        ix = CodeIndex(strelka2.analyze_directory(tree.root), tree.root)
        lazy = ix.grep("needle")
        self.assertEqual([m["path"] for m in lazy["matches"]],
                         ["src/app.py"] + list(ix.markup()["files"]))
        self.assertEqual(ix.grep("needle"), lazy)

    def test_raw_tree_when_nothing_is_indexed(self):
        tree = Tree(self, {"a.txt": "needle\n", "site/i.html": "<p class='needle'>x</p>\n",
                           "z/b.md": "needle\n", "bin/c.txt": "needle\n"})
        ix = CodeIndex(artifact(), tree.root)
        paths = [m["path"] for m in ix.grep("needle")["matches"]]
        self.assertEqual(paths[0], "site/i.html")
        self.assertEqual(sorted(paths[1:]), ["a.txt", "z/b.md"])

    def test_missing_unreadable_and_outside_files(self):
        outer = Tree(self, {"o.py": "needle = 2\n"})
        tree = Tree(self, {"in.py": "needle = 1\n"})
        os.symlink(outer.path("o.py"), tree.path("link.py"))
        rel_out = os.path.relpath(outer.path("o.py"), tree.root)
        ix = CodeIndex(artifact(file("gone.py"), file("in.py"), file("link.py"), file(rel_out)),
                       tree.root)
        r = ix.grep("needle")
        self.assertEqual(([m["path"] for m in r["matches"]], r["count"]), (["in.py"], 1))

    def test_no_source_root(self):
        ix = CodeIndex(artifact(file("a.py", item("f#Function0"))))
        for pattern in ("x", "a(b"):
            self.assertEqual(ix.grep(pattern),
                             {"error": "no source root available for a raw text search"})


if __name__ == "__main__":
    unittest.main()
