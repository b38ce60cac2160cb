"""Definition cards, editing dossiers, callers and class hierarchies on hand-made maps."""
import unittest

from _query_fixtures import Tree, ids

P = "h.py"


def quoted_error(text):
    return {"error": "no symbol matching " + repr(text)}


class Definition(unittest.TestCase):
    def test_module_card(self):
        t = Tree()
        f = t.fn(P, "f")
        t.import_(P, "import os")
        t.import_(P, "from pkg import *", resolved=["pkg/__init__.py"], is_wildcard=True)
        card = t.index().get_definition(P)
        self.assertEqual(card["id"], f"{P}::<module>")
        self.assertIsNone(card["parent"])
        self.assertEqual(ids(card["children"]), [f])
        self.assertEqual(card["imports"], [
            {"source": "import os", "is_wildcard": False, "resolved": []},
            {"source": "from pkg import *", "is_wildcard": True, "resolved": ["pkg/__init__.py"]}])
        self.assertNotIn("declarations", card)

    def test_function_card_keys(self):
        t = Tree()
        f = t.fn(P, "f", params=(), docstring="Does f.", decorators=[])
        t.holder(f"{P}::<module>", f, sites=[1, 2, 3, 4, 5, 6, 7])
        for i in range(8):
            t.holder(f"{P}::g{i}", f, "attribute")
        card = t.index().get_definition("f")
        self.assertEqual(list(card), ["id", "label", "symbolKind", "path", "line_span", "called_by",
                                      "refs", "parent", "children", "parameters", "decorators",
                                      "docstring", "referenced_by", "referenced_by_more"])
        self.assertEqual(card["parameters"], [])
        self.assertEqual(card["referenced_by"][0],
                         {"scope": f"{P}::<module>", "kind": "name", "lines": [1, 2, 3, 4, 5]})
        self.assertEqual(len(card["referenced_by"]), 8)
        self.assertEqual(card["referenced_by_more"], 1)

    def test_style_declarations(self):
        t = Tree()
        rule = t.item("s.css", ".btn", "CssRule")
        t.assign(rule, "color", 2, "red", "css")
        t.assign(rule, "color", 3, "blue", "css")
        t.defs[rule]["margin"] = []
        card = t.index().get_definition(rule)
        self.assertEqual(card["declarations"], {"color": "blue"})

    def test_dispatch_tier(self):
        t = Tree()
        a, b, c = (t.cls(P, n, start=10 * i + 1) for i, n in enumerate("ABC"))
        am, bm, cm = (t.fn(P, "m", ("self",), start=10 * i + 2, parent=k)
                      for i, k in enumerate((a, b, c)))
        t.inherit(b, a)
        t.inherit(c, b)
        x = t.fn(P, "x", start=50)
        t.call(x, am, 51, 52, 53, 54, 55, 56)
        t.call(x, bm, 57)
        ix = t.index()
        card = ix.get_definition(x)
        self.assertEqual([(e["name"], ids(e["candidates"]), e["lines"]) for e in card["might_call"]],
                         [("m", [bm, cm], [51, 52, 53, 54, 55]), ("m", [cm], [57])])
        # x reaches C's m through two base methods: listed once
        self.assertEqual(ids(ix.get_definition(cm)["might_be_called_by"]), [x])
        self.assertNotIn("might_call", ix.get_definition(cm))

    def test_binding_fallback(self):
        t = Tree()
        store = t.cls(P, "Store")
        t.fn(P, "load", ("self",), parent=store)
        t.assign(store, "cache", 3, "{}", "literal")
        t.assign(f"{P}::<module>", "cachedir", 1, "'/tmp'", "literal")
        t.assign(f"{P}::other#Function0", "cachedir", 9, "x", "name")
        ix = t.index()
        self.assertEqual(ix.get_definition("cache")["id"], f"{P}::Store#Class::cache")
        self.assertEqual(ix.get_definition("Store.cache")["symbolKind"], "Binding")
        amb = ix.get_definition("CACHEDIR")
        self.assertEqual([b["id"] for b in amb["ambiguous"]],
                         [f"{P}::cachedir", f"{P}::other#Function0::cachedir"])
        self.assertEqual(amb["ambiguous"][0]["symbolKind"], "Binding")
        # the exact binding id wins even when a symbol would match its text
        t.fn(P, "cachedir")
        ix = t.index()
        self.assertEqual(ix.get_definition("cachedir")["symbolKind"], "Function")
        self.assertEqual(ix.get_definition(f"{P}::other#Function0::cachedir")["label"], "cachedir")

    def test_no_match_and_ambiguity(self):
        t = Tree()
        t.fn(P, "run", start=1)
        t.fn(P, "Run", start=5)
        ix = t.index()
        for text in ("nothing", "it's", 'say "x"', "it's \"x\"", "tab\there"):
            self.assertEqual(ix.get_definition(text), quoted_error(text))
        self.assertEqual(len(ix.get_definition("run")["ambiguous"]), 2)


class Profile(unittest.TestCase):
    def test_dossier(self):
        t = Tree()
        f = t.fn(P, "f", ("self", "a", "b"), signature="(self, a, b=1)",
                 decorators=["staticmethod"], docstring="x" * 200 + "\nsecond line")
        g = t.fn("g.py", "g")
        t.call(g, f, (3, "1, 2"))
        for i in range(25):
            t.call(f, t.fn(P, f"c{i:02}", start=100 + i), 5)
        t.call(f, t.fn("o.py", "c00"), 6)  # same qualified name, another file
        for i in range(10):
            t.external(f, "print" if i < 2 else f"ext{i}", 7 + i)
        t.assign(f, "tmp", 5, "1", "literal")
        for i in range(9):
            t.holder(f"{P}::<module>" if i == 0 else f"{P}::h{i}#Function0", f)
        d = t.index().profile(f)
        self.assertEqual(list(d), ["symbol", "does", "affects", "fed_by", "more"])
        self.assertEqual(d["symbol"], {"id": f, "symbolKind": "Function", "line": 1,
                                       "signature": "(self, a, b=1)",
                                       "decorators": ["staticmethod"], "docstring": "x" * 140})
        self.assertEqual(d["does"]["calls"],
                         [f"c{i:02}#Function0" for i in range(25)] + ["print", "print", "ext2",
                                                                      "ext3", "ext4"])
        self.assertEqual(d["does"]["defines"], ["tmp"])
        self.assertEqual(d["affects"]["callers"], ["g#Function0"])
        self.assertEqual(len(d["affects"]["held_by"]), 8)
        self.assertEqual(d["affects"]["held_by"][0], {"scope": "<module>", "kind": "name"})
        self.assertEqual(d["fed_by"], {"a": [{"from": "g", "expr": "1", "at": "g.py:3"}],
                                       "b": [{"from": "g", "expr": "2", "at": "g.py:3"}]})

    def test_bare_symbols(self):
        t = Tree()
        k = t.cls(P, "K")
        f = t.fn(P, "f", ("a",))
        t.call(t.fn(P, "g", start=9), f, 10)  # passes nothing
        ix = t.index()
        self.assertEqual(ix.profile(k), {"symbol": {"id": k, "symbolKind": "Class", "line": 1},
                                         "more": ix.profile(k)["more"]})
        d = ix.profile(f)
        self.assertEqual(d["symbol"]["parameters"], ["a"])
        self.assertNotIn("fed_by", d)
        self.assertNotIn("does", d)
        self.assertEqual(ix.profile("zzz"), quoted_error("zzz"))


class Callers(unittest.TestCase):
    def dispatch_tree(self, hub_callers=0):
        t = Tree()
        a, b, c = (t.cls(P, n, start=10 * i + 1) for i, n in enumerate("ABC"))
        am = t.fn(P, "m", ("self",), start=2, parent=a)
        an = t.fn(P, "n", ("self",), start=3, parent=a)
        bm = t.fn(P, "m", ("self",), start=12, parent=b)
        bn = t.fn(P, "n", ("self",), start=13, parent=b)
        t.inherit(b, a)
        x = t.fn(P, "x", start=50)
        t.call(x, am, 51)
        for i in range(hub_callers):
            t.call(f"{P}::caller{i}#Function0", an, 60)
        return t, dict(a=a, am=am, an=an, bm=bm, bn=bn, x=x)

    def test_dispatch_callers(self):
        t, n = self.dispatch_tree()
        r = t.index().get_callers(n["bm"])
        self.assertEqual(list(r), ["target", "callers", "possible_callers_via_dispatch",
                                   "dispatch_note"])
        self.assertEqual(r["callers"], [])
        self.assertEqual(ids(r["possible_callers_via_dispatch"]), [n["x"]])
        self.assertEqual(r["dispatch_note"],
                         "these call A#Class.m#Method1 on a base type -- at runtime that can "
                         "dispatch to this override, so treat them as callers for blast radius "
                         "(possible, not proven)")
        base = t.index().get_callers(n["am"])
        self.assertEqual(ids(base["callers"]), [n["x"]])
        self.assertEqual(ids(base["overridden_by"]), [n["bm"]])
        self.assertEqual(base["override_note"], "subclasses override this -- the callers above "
                         "may dispatch to those overrides at runtime instead of this body")

    def test_hub_bases(self):
        def hub(name):
            return (f"NOT computed for {name} -- too many callers/overrides to be individually "
                    "meaningful (a framework-wide lifecycle method); check its callers by hand "
                    "if this specific override matters.")

        t = Tree()
        a, b, c = (t.cls(P, n, start=10 * i + 1) for i, n in enumerate("ABC"))
        an, bn, cn = (t.fn(P, "n", ("self",), start=10 * i + 2, parent=k)
                      for i, k in enumerate((a, b, c)))
        t.inherit(b, a)
        t.inherit(c, b)
        for i in range(26):
            t.call(t.fn(P, f"caller{i}", start=100 + i), an, 100 + i)
        y = t.fn(P, "y", start=70)
        t.call(y, bn, 71)
        ix = t.index()
        only_hub = ix.get_callers(bn)
        self.assertEqual(list(only_hub), ["target", "callers", "dispatch_note", "overridden_by",
                                          "override_note"])
        self.assertEqual(only_hub["dispatch_note"], hub("A#Class.n#Method1"))
        both = ix.get_callers(cn)
        self.assertEqual(ids(both["possible_callers_via_dispatch"]), [y])
        self.assertEqual(both["dispatch_note"],
                         "these call A#Class.n#Method1, B#Class.n#Method1 on a base type -- at "
                         "runtime that can dispatch to this override, so treat them as callers "
                         "for blast radius (possible, not proven) " + hub("A#Class.n#Method1"))
        self.assertEqual(ids(ix.get_callers(an)["overridden_by"]), ix.overridden_by[an])

    def test_overrides_shown_are_the_first_20(self):
        t = Tree()
        base = t.cls(P, "Base")
        m = t.fn(P, "m", ("self",), parent=base)
        for i in range(30):
            sub = t.cls(P, f"S{i:02}", start=100 + 10 * i)
            t.fn(P, "m", ("self",), start=101 + 10 * i, parent=sub)
            t.inherit(sub, base)
        ix = t.index()
        self.assertEqual(ids(ix.get_callers(m)["overridden_by"]), ix.overridden_by[m][:20])


class Hierarchy(unittest.TestCase):
    def test_diamond_overrides_and_flags(self):
        t = Tree()
        a, b, c, d, e = (t.cls(P, n, start=10 * i + 1) for i, n in enumerate("ABCDE"))
        t.fn(P, "run", ("self",), start=2, parent=a)
        t.fn(P, "run", ("self",), start=32, parent=d)
        t.fn(P, "stop", ("self",), start=33, parent=d)
        for sub, base in ((b, a), (c, a), (d, b), (d, c), (e, d)):
            t.inherit(sub, base)
        ix = t.index()
        h = ix.get_hierarchy(d)
        self.assertEqual(ids(h["bases"]), [b, c])
        self.assertEqual(ids(h["ancestry"]), [b, c, a])
        self.assertEqual(h["subclasses"][0]["id"], e)
        self.assertNotIn("overrides", h["subclasses"][0])
        rows = ix.get_hierarchy(b)["subclasses"]
        self.assertEqual(rows[0]["overrides"], ["run"])
        self.assertIs(rows[0]["has_subclasses"], True)
        self.assertNotIn("note", ix.get_hierarchy(e))
        self.assertEqual(ix._method_names(d), {"run", "stop"})

    def test_cycles_missing_bases_and_functions(self):
        t = Tree()
        a, b, x, g = (t.cls(P, n, start=10 * i + 1) for i, n in enumerate("ABXG"))
        t.inherit(a, b)
        t.inherit(b, a)
        t.inherit(x, f"{P}::Ghost#Class")
        t.inherit(f"{P}::Ghost#Class", g)
        f = t.fn(P, "f", start=90)
        ix = t.index()
        self.assertEqual(ids(ix.get_hierarchy(a)["ancestry"]), [b])
        h = ix.get_hierarchy(x)
        self.assertEqual((h["bases"], ids(h["ancestry"])), ([], [g]))
        self.assertIn("note", h)
        h = ix.get_hierarchy(f)
        self.assertEqual(list(h), ["target", "bases", "ancestry", "subclasses", "note"])
        self.assertEqual(h["note"], "no resolved in-repo inheritance -- no base or subclass here "
                         "(or not a class; check get_definition)")


if __name__ == "__main__":
    unittest.main()
