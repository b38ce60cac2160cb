"""The graph delta between two enriched maps, and the session diff."""

import difflib
import os
import unittest

import editor
from _support import RootCase

NOTE = {"note": "no structural change (edit was within existing bodies)"}


def edges(*pairs):
    return [{"caller": a, "callee": b, "line": i} for i, (a, b) in enumerate(pairs)]


class TestStaticDiff(unittest.TestCase):
    def test_no_change(self):
        m = {"edges": edges(("a.py::f", "a.py::g")), "symbols": {"a.py::<module>": {}},
             "defs": {"a.py::<module>": {"X": [{"rhs": "1"}]}}}
        self.assertEqual(editor.static_diff(m, m), NOTE)
        self.assertIsNot(editor.static_diff(m, m), editor.static_diff(m, m))
        twice = dict(m, edges=m["edges"] * 2)  # call sites are not edges
        self.assertEqual(editor.static_diff(m, twice), NOTE)
        self.assertEqual(editor.static_diff({}, {}), NOTE)

    def test_every_category(self):
        before = {
            "edges": edges(("src/a.py::f", "src/b.py::g"), ("x\\w.py::h", "src/a.py::f")),
            "symbols": {"src/a.py::<module>": {}, "src/a.py::f#1": {}, "src/a.py::old#0": {}},
            "defs": {
                "src/config.py::<module>": {"TIMEOUT": [{"rhs": "10"}], "GONE": [{"rhs": "1"}],
                                            "TWICE": [{"rhs": "a"}, {"rhs": "b"}], "EMPTY": []},
                "src/a.py::f#1": {"local": [{"rhs": "1"}]},
                "s/site.css::css::.btn": {"color": [{"rhs": "red"}]},
            },
        }
        after = {
            "edges": edges(("src/a.py::f", "src/b.py::g"), ("src/a.py::f", "src/c.py::k")),
            "symbols": {"src/a.py::<module>": {}, "src/a.py::f#2": {}, "src/n.py::<module>": {}},
            "defs": {
                "src/config.py::<module>": {"TIMEOUT": [{"rhs": "30"}], "NEW": [{"rhs": ""}],
                                            "TWICE": [{"rhs": "z"}, {"rhs": "b"}], "Q": [{}]},
                "src/a.py::f#1": {"local": [{"rhs": "2"}]},
                "s/site.css::css::.btn": {"color": [{"rhs": "it's\nblue"}]},
            },
        }
        got = editor.static_diff(before, after)
        self.assertEqual(got, {
            "edges_added": ["a.py::f -> c.py::k"],
            "edges_removed": ["w.py::h -> a.py::f"],
            "symbols_added": ["a.py::f#2", "n.py::<module>"],
            "symbols_removed": ["a.py::f#1", "a.py::old#0"],
            "values_changed": ["config.py::TIMEOUT: '10' -> '30'",
                               "site.css::css::.btn::color: 'red' -> \"it's\\nblue\""],
            "constants_added": ["config.py::NEW", "config.py::Q"],
            "constants_removed": ["config.py::GONE"],
        })
        self.assertEqual(list(got), ["edges_added", "edges_removed", "symbols_added",
                                     "symbols_removed", "values_changed", "constants_added",
                                     "constants_removed"])

    def test_helpers(self):
        for text, want in [("src/config.py::TIMEOUT", "config.py::TIMEOUT"), ("plain", "plain"),
                           ("a\\b/c.py::f", "c.py::f"), ("a/b\\c.py::x", "c.py::x"),
                           ("s.css::css::a/b", "b")]:
            self.assertEqual(editor.short(text), want, text)
        defs = {"p.py::<module>": {"A": [{"rhs": "1"}, {"rhs": "2"}], "B": []},
                "p.py::f#0": {"x": [{"rhs": "3"}]}, "s.css::css::a": {"color": [{}]}}
        self.assertEqual(editor.const_values({"defs": defs}),
                         {"p.py::A": "2", "s.css::css::a::color": ""})

    def test_caps_and_orders(self):
        many = edges(*[(f"d{i % 3}/m{i:02}.py::f", "z.py::g") for i in range(12)])
        got = editor.static_diff({"edges": many}, {})
        full = sorted((e["caller"], e["callee"]) for e in many)[:10]
        self.assertEqual(got["edges_removed"],
                         [f"{a.rsplit('/', 1)[1]} -> {b}" for a, b in full])
        self.assertEqual(editor.static_diff({"edges": many}, {}, 0), {"edges_removed": []})
        syms = {f"d/{c}.py::<module>": {} for c in "zyxwvutsrqponm"}
        self.assertEqual(editor.static_diff({}, {"symbols": syms})["symbols_added"],
                         sorted(f"{c}.py::<module>" for c in "zyxwvutsrqponm")[:10])


class TestSessionDiff(RootCase):
    def test_bodies(self):
        a = self.write("b/a.py", "one\ntwo\nthree\n")
        dup = self.write("c/a.py", "x\n")
        new = self.write("a/new.py", "n1\nn2\n")
        same = self.write("same.py", "s\n")
        crlf = self.write("crlf.py", "l1\nl2\n")
        gone = self.path("gone.py")
        touched = {a: "one\n2\nthree\n", dup: "y\n", new: None, same: "s\n",
                   crlf: "l1\r\nl2", gone: "g1\n", self.path("empty.py"): None}
        got = editor.session_diff(touched)
        bodies = got.split("\n\n")
        self.assertEqual(len(bodies), 4)  # a/new.py, b/a.py, c/a.py, gone.py in path order
        want_new = "\n".join(difflib.unified_diff([], ["n1", "n2"], "a/new.py", "b/new.py", lineterm=""))
        self.assertEqual(bodies[0], want_new)
        self.assertTrue(want_new.startswith("--- a/new.py\n+++ b/new.py\n@@ -0,0 +1,2 @@"))
        self.assertEqual(bodies[1], "--- a/a.py\n+++ b/a.py\n@@ -1,3 +1,3 @@\n one\n-2\n+two\n three")
        self.assertEqual(bodies[2], "--- a/a.py\n+++ b/a.py\n@@ -1 +1 @@\n-y\n+x")
        self.assertEqual(bodies[3], "--- a/gone.py\n+++ b/gone.py\n@@ -1 +0,0 @@\n-g1")
        self.assertEqual(editor.session_diff({}), "")
        self.assertEqual(touched[new], None)  # the map is not changed

    def test_undecodable_current_text_raises(self):
        p = self.write("bad.py", b"\xff\n", "wb")
        with self.assertRaises(UnicodeDecodeError):
            editor.session_diff({p: "x\n"})


if __name__ == "__main__":
    unittest.main()
