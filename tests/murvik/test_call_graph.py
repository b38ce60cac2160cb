"""Call trees and call paths over hand-made call graphs."""
import unittest

from _query_fixtures import Tree, ids

P = "h.py"


def rows(result):
    return [(r["label"], r["depth"], r.get("leaf", False), r.get("via")) for r in result["reached"]]


class CallTree(unittest.TestCase):
    def chain(self):
        t = Tree()
        a, b, c, d = (t.fn(P, n, start=10 * i + 1) for i, n in enumerate("abcd"))
        t.call(a, b, 2)
        t.call(b, c, 12)
        t.call(b, d, 13)
        t.call(d, b, 32)   # mutual recursion
        t.call(c, a, 22)   # back to the target
        return t, (a, b, c, d)

    def test_forward_and_reverse(self):
        t, (a, b, c, d) = self.chain()
        ix = t.index()
        fwd = ix.call_tree("a")
        self.assertEqual(list(fwd), ["target", "direction", "count", "max_depth", "reached"])
        # c and d call only ids seen before: not leaves
        self.assertEqual(rows(fwd), [("b", 1, False, None), ("c", 2, False, None),
                                     ("d", 2, False, None)])
        self.assertEqual((fwd["count"], fwd["max_depth"]), (3, 2))
        t2 = Tree()
        x, y, z = (t2.fn(P, n, start=10 * i + 1) for i, n in enumerate("xyz"))
        t2.call(x, y, 2)
        t2.call(y, z, 12)
        ix2 = t2.index()
        self.assertEqual(rows(ix2.call_tree("x")), [("y", 1, False, None), ("z", 2, True, None)])
        self.assertEqual(rows(ix2.call_tree("z", "reverse")),
                         [("y", 1, False, None), ("x", 2, True, None)])
        sink = ix2.call_tree("z")
        self.assertEqual((sink["count"], sink["max_depth"], sink["reached"], sink["note"]),
                         (0, 0, [], "nothing here calls out to in-repo code (a sink)"))
        self.assertEqual(ix2.call_tree("x", "reverse")["note"],
                         "nothing in-repo calls this (an entry point / dead code)")

    def test_errors_in_order(self):
        t, _ = self.chain()
        t.fn(P, "b", start=90, end=95, kind="Method")
        ix = t.index()
        self.assertEqual(ix.call_tree("nope", "sideways"),
                         {"error": "no symbol matching 'nope'"})
        self.assertIn("ambiguous", ix.call_tree("b", "sideways"))
        for direction in ("Forward", "up", ""):
            self.assertEqual(ix.call_tree("a", direction),
                             {"error": "direction must be 'forward' (callees) or 'reverse' "
                                       "(callers)"})

    def test_cap_and_ids_without_nodes(self):
        t = Tree()
        hub = t.fn(P, "hub")
        for i in range(300):
            t.call(hub, t.fn(P, f"f{i:03}", start=10 + i), 2)
        r = t.index().call_tree("hub")
        self.assertEqual((r["count"], r["truncated"]), (250, True))
        self.assertEqual(r["note"], "stopped at 250 nodes -- the real closure is larger")
        self.assertEqual(r["reached"][-1]["label"], "f249")

        t = Tree()
        a, b = t.fn(P, "a"), t.fn(P, "b", start=20)
        ghost = f"{P}::ghost#Function0"
        t.call(a, ghost, 2)
        t.call(ghost, b, 5)
        r = t.index().call_tree("a")
        self.assertEqual((r["count"], r["max_depth"]), (1, 2))
        self.assertEqual(rows(r), [("b", 2, True, None)])

    def dispatch(self):
        t = Tree()
        a, b = t.cls(P, "A"), t.cls(P, "B", start=10)
        am = t.fn(P, "m", ("self",), start=2, parent=a)
        bm = t.fn(P, "m", ("self",), start=12, parent=b)
        t.inherit(b, a)
        x = t.fn(P, "x", start=30)
        h = t.fn(P, "h", start=40)
        t.call(x, am, 31)
        t.call(bm, h, 13)
        return t, (am, bm, x, h)

    def test_candidate_tier(self):
        t, (am, bm, x, h) = self.dispatch()
        ix = t.index()
        self.assertEqual(rows(ix.call_tree("x", include_candidates=True)),
                         [("m", 1, True, None), ("m", 1, False, "candidate"),
                          ("h", 2, True, "candidate")])
        self.assertEqual(rows(ix.call_tree("h", "reverse")), [("m", 1, True, None)])
        self.assertEqual(rows(ix.call_tree("h", "reverse", True)),
                         [("m", 1, False, None), ("x", 2, True, "candidate")])
        plain, _ = self.chain()
        pix = plain.index()
        self.assertEqual(pix.call_tree("a", "forward", True), pix.call_tree("a"))


class TracePath(unittest.TestCase):
    def tree(self):
        t = Tree()
        k = t.cls(P, "K", start=50)
        top = t.fn(P, "top", ("cfg",), start=1)
        mid = t.fn(P, "mid", ("x", "y"), start=10)
        meth = t.fn(P, "run", ("self", "v", "w"), start=51, parent=k)
        other = t.fn(P, "other", ("q",), start=20)
        t.call(top, mid, (2, "cfg, y=3"), (3, "1, 2"))
        t.call(mid, meth, (11, "x"))
        t.call(top, other, (4, "1, 2"))
        return t, (top, mid, meth, other)

    def test_forward_with_binds(self):
        t, (top, mid, meth, other) = self.tree()
        r = t.index().trace_path("top", "run")
        self.assertEqual(list(r), ["path", "hops", "direction"])
        self.assertEqual((ids(r["path"]), r["direction"]), ([top, mid, meth], "forward"))
        first, second = r["hops"]
        self.assertEqual(list(first), ["from", "to", "calls", "binds"])
        self.assertEqual(first["calls"], [{"line": 2, "args": "cfg, y=3"},
                                          {"line": 3, "args": "1, 2"}])
        self.assertEqual(first["binds"], {"x": "cfg", "y": "y=3"})   # positional, first site
        self.assertEqual(second["binds"], {"v": "x"})                 # self dropped

    def test_reverse_undirected_and_none(self):
        t, (top, mid, meth, other) = self.tree()
        lone = t.fn(P, "lone", start=90)
        ix = t.index()
        r = ix.trace_path("run", "top")
        self.assertEqual((ids(r["path"]), r["direction"]), ([top, mid, meth], "reverse"))
        r = ix.trace_path("other", "mid")
        self.assertEqual((ids(r["path"]), r["direction"]), ([other, top, mid], "undirected"))
        self.assertEqual(r["hops"][0]["calls"], [])
        self.assertNotIn("binds", r["hops"][0])
        self.assertEqual(r["hops"][1]["binds"], {"x": "cfg", "y": "y=3"})
        self.assertTrue(r["note"].startswith("no directed call chain in either direction"))
        self.assertEqual(ix.trace_path("top", "top"),
                         {"path": [ix._brief(top)], "hops": [], "direction": "forward"})
        self.assertEqual(ix.trace_path("lone", "top"),
                         {"path": None, "note": "no connecting call chain found"})
        del lone

    def test_binds_need_a_fitting_call(self):
        t = Tree()
        f = t.fn(P, "f", start=1)
        g = t.fn(P, "g", ("a",), start=10)
        h = t.fn(P, "h", start=20, parameters=None)
        e = t.fn(P, "e", (), start=30)
        t.call(f, g, (2, "1, 2"))
        t.call(g, h, (11, "1"))
        t.call(h, e, (21, "1"))
        t.call(f, e, (3, None))
        ix = t.index()
        hops = ix.trace_path("f", "e")["hops"]
        self.assertEqual([("binds" in hop) for hop in hops], [False])
        for target in ("g", "h"):
            self.assertNotIn("binds", ix.trace_path("f", target)["hops"][-1])

    def test_resolution_errors(self):
        t, _ = self.tree()
        t.fn(P, "run2", start=99)
        ix = t.index()
        self.assertEqual(ix.trace_path("nope", "run"), {"error": "no symbol matching 'nope'"})
        self.assertEqual(ix.trace_path("top", "nope"), {"error": "no symbol matching 'nope'"})
        self.assertEqual(list(ix.trace_path("run", "top")), ["path", "hops", "direction"])
        self.assertEqual(list(ix.trace_path("ru", "top")), ["ambiguous_from"])
        self.assertEqual(list(ix.trace_path("top", "ru")), ["ambiguous_to"])
        self.assertEqual(ix.trace_path("nope", "ru"), {"error": "no symbol matching 'nope'"})


if __name__ == "__main__":
    unittest.main()
