"""Backward data flow: feeds, unbound and defaulted arguments, dispatch feeds, origins."""
import unittest

from _query_fixtures import Tree

P = "a.py"

NO_CALLERS = ("no proven callers -- an entry point, callback, or dynamically dispatched "
              "target: values enter from outside the static graph (execute_from + real_values "
              "is what sees them)")
NO_DIRECT = ("no proven DIRECT callers, but this overrides a base method -- the via_dispatch "
             "feeds above are the calls that can land here at runtime (execute_from + "
             "real_values confirms which do)")


class Feeds(unittest.TestCase):
    def test_feeds_unbound_and_defaults(self):
        t = Tree()
        f = t.fn(P, "f", ("self", "a", "b", "c"), start=1, param_defaults={"b": "1", "c": "2"})
        g = t.fn("g.rb", "g", start=10)
        t.file("g.rb", language="ruby")
        t.call(g, f, (11, "x, c: 3"), (12, "*args"), (13, "y, verbose: true"))
        t.call(t.fn("h.py", "h", start=1), f, (2, "1, 2, 3, 4"),
               (3, ", ".join(f"k{i}=0" for i in range(12))))
        r = t.index().backflow("f")
        self.assertEqual(list(r), ["target", "parameters", "feeds", "defaulted",
                                   "no_static_feed", "unbound", "origins"])
        self.assertEqual(r["parameters"], ["self", "a", "b", "c"])
        self.assertEqual(r["feeds"], {
            "a": [{"from": "g", "expr": "x", "at": "g.rb:11"},
                  {"from": "g", "expr": "y", "at": "g.rb:13"},
                  {"from": "h", "expr": "1", "at": "h.py:2"}],
            "b": [{"from": "h", "expr": "2", "at": "h.py:2"}],
            "c": [{"from": "g", "expr": "3", "at": "g.rb:11"},
                  {"from": "h", "expr": "3", "at": "h.py:2"}]})
        # the splat site counts no default; the others leave b or c out
        self.assertEqual(r["defaulted"], {"b": {"value": "1", "call_sites": 3},
                                          "c": {"value": "2", "call_sites": 2}})
        self.assertEqual(r["no_static_feed"], ["self"])
        self.assertEqual(r["unbound"][:3], [
            {"from": "g", "expr": "*args", "at": "g.rb:12", "as": "*"},
            {"from": "g", "expr": "true", "at": "g.rb:13", "as": "verbose"},
            {"from": "h", "expr": "4", "at": "h.py:2", "as": "#3"}])
        self.assertEqual(len(r["unbound"]), 10)
        self.assertNotIn("note", r)

    def test_no_parameters_and_no_callers(self):
        t = Tree()
        k = t.cls(P, "K")
        t.fn(P, "f", ("a", "b"), start=10)
        t.fn(P, "none", (), start=20)
        ix = t.index()
        for name in ("K", P, "none"):
            self.assertEqual(ix.backflow(name), {
                "target": ix._brief(ix._resolve(name)[0]),
                "note": "no parameters recorded -- nothing flows in, or not a function"})
        r = ix.backflow("f")
        self.assertEqual((r["feeds"], r["no_static_feed"], r["note"]), ({}, ["a", "b"], NO_CALLERS))
        self.assertEqual(ix.backflow("zz"), {"error": "no symbol matching 'zz'"})
        del k

    def test_dispatch_feeds(self):
        t = Tree()
        a, b = t.cls(P, "A", start=1), t.cls(P, "B", start=10)
        am = t.fn(P, "m", ("self", "v"), start=2, parent=a)
        bm = t.fn(P, "m", ("self", "v", "w"), start=11, parent=b)
        t.inherit(b, a)
        t.call(t.fn(P, "x", start=30), am, (31, "1, w=2, extra=3"))
        r = t.index().backflow(bm)
        self.assertEqual(r["feeds"], {
            "v": [{"from": "x", "expr": "1", "at": "a.py:31", "via_dispatch": "A#Class.m#Method2"}],
            "w": [{"from": "x", "expr": "2", "at": "a.py:31", "via_dispatch": "A#Class.m#Method2"}]})
        self.assertEqual(list(r), ["target", "parameters", "feeds", "no_static_feed", "note"])
        self.assertEqual((r["no_static_feed"], r["note"]), (["self"], NO_DIRECT))


class Origins(unittest.TestCase):
    def test_origins_are_distinct_and_capped(self):
        t = Tree()
        f = t.fn(P, "f", ("a", "b"), start=1)
        g = t.fn(P, "g", start=10)
        t.call(g, f, (11, "1, 9"), (12, "1, 9"), *[(13 + i, f"{i}0, 9") for i in range(9)])
        r = t.index().backflow(f)
        self.assertEqual(len(r["feeds"]["a"]), 11)
        self.assertEqual([o["detail"] for o in r["origins"]["a"]],
                         ["1", "00", "10", "20", "30", "40", "50", "60"])
        self.assertEqual(r["origins"]["b"], [{"kind": "literal", "detail": "9", "via": ["g(9)"]}])

    def test_callers_sharing_a_label_keep_their_own_scope(self):
        t = Tree()
        f = t.fn(P, "f", ("a",), start=1)
        one = t.fn("one.py", "run", start=1)
        two = t.fn("two.py", "run", start=1)
        t.assign(one, "v", 2, "'from one'", "literal")
        t.assign(two, "v", 2, "'from two'", "literal")
        t.call(one, f, (3, "v"))
        t.call(two, f, (3, "v"))
        r = t.index().backflow(f)
        self.assertEqual([o["detail"] for o in r["origins"]["a"]], ["'from one'", "'from two'"])
        self.assertEqual(r["origins"]["a"][1]["via"], ["run(v)", "v@run#Function0 <- 'from two' "
                                                               "(line 2)"])


if __name__ == "__main__":
    unittest.main()
