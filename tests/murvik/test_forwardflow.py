"""Forward data flow: consumers of a return, and the sinks walk of a name."""
import unittest

from _query_fixtures import Tree

P = "s.py"
LEAF_NOTE = "not passed on, stored, or returned that static can follow"
INLINE = "return is only used inline at every caller (never caught in a variable)"


def kinds(records):
    return [(r["kind"], r["detail"]) for r in records]


class Sinks(unittest.TestCase):
    def tree(self):
        t = Tree()
        k = t.cls(P, "K", start=1, end=60)
        use = t.fn(P, "use", ("self",), start=10, end=30, parent=k)
        sink = t.fn(P, "sink", ("p", "q=0"), start=70)
        bare = t.fn(P, "bare", start=80)
        t.call(use, sink, (14, "v, q=v"), (10, "v"), (15, "v=1"))
        t.call(use, bare, (16, "1, v"))
        t.external(use, "print", 17, "v")
        t.external(use, "log", 9, "v")
        t.assign(use, "v", 11, "load()", "call")
        t.assign(use, "w", 12, "v + 1", "expr")
        t.assign(use, "y", 12, "wrap(v)", "call")
        t.assign(use, "z", 13, "wrap(v, g())", "call")
        t.assign(use, "v", 18, "v + 1", "expr")
        t.assign(k, "cache", 19, "v", "name", scope="K#Class.use#Method1")
        t.assign(k, "other", 19, "v", "name", scope="K#Class.elsewhere#Method1")
        t.flow_line(use, 20, "if v:")
        t.flow_line(use, 21, "    return v")
        t.flow_line(use, 22, "return v")
        t.flow_line(sink, 71, "return p")
        return t, dict(k=k, use=use, sink=sink, bare=bare)

    def walk(self, ix, name, scope, line, depth=6, seen=(), via=("start",)):
        return ix._sinks_of_name(name, scope, line, depth, set(seen), list(via))

    def test_rules_in_order(self):
        t, n = self.tree()
        ix = t.index()
        got = kinds(self.walk(ix, "v", n["use"], 11))
        self.assertEqual(got, [
            ("into_param", f"param p of {n['sink']}"),      # line 14: lands on p first
            ("returned", "returned by sink#Function2"),      # p walked in sink from line 0
            ("into_call", f"an argument to {n['sink']}"),    # line 15: only a keyword name
            ("into_param", f"param #1 of {n['bare']}"),
            ("leaf", "#1"),
            ("into_external", "an argument to print(...)"),
            ("assigned", "v = v + 1"),                       # names in the defs map's order
            ("cycle", "v"),
            ("assigned", "w = v + 1"),
            ("leaf", "w"),
            ("assigned", "z = wrap(v, g())"),                # y = wrap(v) is no alias
            ("leaf", "z"),
            ("into_field", "K#Class.cache"),
            ("returned", "returned by K#Class.use#Method1"),
        ])
        records = self.walk(ix, "v", n["use"], 11)
        self.assertEqual(records[0]["via"], ["start", "v -> sink#Function2(...) @ "
                                                      "K#Class.use#Method1:14"])
        self.assertEqual(records[1]["via"][-1], "return p")
        self.assertEqual(records[5]["via"][-1], "v -> print(...) @ line 17")
        self.assertEqual(records[8]["via"][-1], "w = v + 1 (line 12)")
        self.assertEqual(records[12]["via"][-1], "K#Class.cache = v")
        self.assertEqual(records[13]["via"][-1], "return v")   # the first return line only
        leaf = records[4]
        self.assertEqual(list(leaf), ["kind", "detail", "note", "via"])
        self.assertEqual(leaf["note"], LEAF_NOTE)
        # a call or a field write on the starting line counts, an assignment does not
        self.assertNotIn(("assigned", "v = v + 1"), kinds(self.walk(ix, "v", n["use"], 18)))
        self.assertIn(("into_field", "K#Class.cache"), kinds(self.walk(ix, "v", n["use"], 19)))
        self.assertIn(("into_call", f"an argument to {n['sink']}"),
                      kinds(self.walk(ix, "v", n["use"], 15)))

    def test_guards(self):
        t, n = self.tree()
        ix = t.index()
        use = n["use"]
        self.assertEqual(kinds(self.walk(ix, "v", use, 0, depth=0, seen={(use, "v")})),
                         [("cycle", "v")])
        self.assertEqual(kinds(self.walk(ix, "v", use, 0, depth=0)), [("depth_cap", "v")])
        self.assertEqual(self.walk(ix, "v", use, 0, depth=0)[0],
                         {"kind": "depth_cap", "detail": "v", "via": ["start"]})
        shallow = kinds(self.walk(ix, "v", use, 11, depth=1))
        self.assertEqual(shallow[:2], [("into_param", f"param p of {n['sink']}"),
                                       ("depth_cap", "p")])
        self.assertEqual(kinds(self.walk(ix, "nothing", use, 0)), [("leaf", "nothing")])

    def test_return_fan_out(self):
        t = Tree()
        src = t.fn(P, "src", start=1)
        t.flow_line(src, 2, "return v")
        t.flow_line(src, 3, "return v")
        for i in range(5):
            caller = t.fn(P, f"c{i}", start=10 * i + 10)
            t.call(caller, src, *[10 * i + 11 + s for s in range(3)])
            for s in range(3):
                t.assign(caller, f"r{s}", 10 * i + 11 + s, "src()", "call")
        inline = t.fn(P, "inl", start=90)
        t.call(inline, src, 91)
        records = self.walk(t.index(), "v", src, 0)
        self.assertEqual(kinds(records), [("returned", "returned by src#Function0")] +
                         [("leaf", f"r{s}") for i in range(4) for s in range(2)])
        self.assertEqual(records[1]["via"], ["start", "return of src#Function0 -> r0 @ "
                                                      "c0#Function0:11"])

    def test_receiver(self):
        t = Tree()
        caller = t.fn(P, "caller", start=1)
        load = t.fn(P, "load", start=20)
        t.assign(caller, "a", 2, "load()", "call")
        t.assign(caller, "b", 2, "load()", "call")
        t.assign(caller, "x", 3, "wrap(load())", "call")
        t.assign(caller, "y", 4, "reload()", "call")
        ix = t.index()
        self.assertEqual([ix._receiver_at(caller, load, line) for line in (2, 3, 4, 5, None)],
                         ["a", "x", "y", None, None])


class Forwardflow(unittest.TestCase):
    def test_consumers_and_sinks(self):
        t = Tree()
        load = t.fn(P, "load", start=1)
        a = t.fn(P, "a", start=10)
        b = t.fn("b.py", "b", start=10)
        keep = t.fn(P, "keep", ("x",), start=40)
        t.call(a, load, 11, 12, 11)   # the third site walks the first one's trails again
        t.call(b, load, 13)
        t.call(a, keep, (14, "v"), (15, "v"))
        t.call(b, keep, (16, "v"))
        t.assign(a, "v", 11, "load()", "call")
        t.assign(b, "v", 13, "load()", "call")
        r = t.index().forwardflow("load")
        self.assertEqual(list(r), ["target", "consumers", "sinks"])
        self.assertEqual(r["consumers"], [{"in": "a", "at": "s.py:11", "into": "v"},
                                          {"in": "a", "at": "s.py:12", "inline": True},
                                          {"in": "a", "at": "s.py:11", "into": "v"},
                                          {"in": "b", "at": "b.py:13", "into": "v"}])
        self.assertEqual(r["sinks"][0]["via"], ["v = load(...) @ a:11",
                                                "v -> keep#Function1(...) @ a#Function0:14"])
        # the same places through different trails are listed once per trail
        self.assertEqual(kinds(r["sinks"]), [("into_param", f"param x of {keep}"),
                                             ("leaf", "x")] * 3)

    def test_inline_and_no_callers(self):
        t = Tree()
        load = t.fn(P, "load", start=1)
        t.fn(P, "lonely", start=5)
        a = t.fn(P, "a", start=10)
        t.call(a, load, 11)
        t.call(t.fn(P, "nosites", start=20), t.fn(P, "target2", start=30))
        ix = t.index()
        r = ix.forwardflow("load")
        self.assertEqual(r, {"target": ix._brief(load),
                             "consumers": [{"in": "a", "at": "s.py:11", "inline": True}],
                             "note": INLINE})
        self.assertEqual(ix.forwardflow("target2")["consumers"], [])
        self.assertEqual(ix.forwardflow("target2")["note"], INLINE)
        self.assertEqual(ix.forwardflow("lonely"), {
            "target": ix._brief(f"{P}::lonely#Function0"),
            "note": "no proven callers -- the return goes nowhere the static graph sees (an "
                    "entry point, or only dynamic/untraced callers)"})
        self.assertIn("ambiguous", ix.forwardflow("l"))
        self.assertEqual(ix.forwardflow("zz"), {"error": "no symbol matching 'zz'"})

    def test_sinks_cut_at_ten(self):
        t = Tree()
        load = t.fn(P, "load", start=1)
        a = t.fn(P, "a", start=10)
        t.call(a, load, 11)
        t.assign(a, "v", 11, "load()", "call")
        for i in range(12):
            t.external(a, f"out{i}", 12 + i, "v")
        r = t.index().forwardflow("load")
        self.assertEqual([s["detail"] for s in r["sinks"]],
                         [f"an argument to out{i}(...)" for i in range(10)])
        # a caught value that goes nowhere is one leaf sink, and no inline note
        t = Tree()
        load = t.fn(P, "load", start=1)
        a = t.fn(P, "a", start=10)
        t.call(a, load, 11)
        t.assign(a, "v", 11, "load()", "call")
        r = t.index().forwardflow("load")
        self.assertEqual(kinds(r["sinks"]), [("leaf", "v")])
        self.assertNotIn("note", r)


if __name__ == "__main__":
    unittest.main()
