"""The backward origin walk: expression shapes, field writes and name origins."""
import unittest

from _query_fixtures import Tree

P = "a.py"
MOD = f"{P}::<module>"
BIG = 1000000000


def kinds(records):
    return [(r["kind"], r["detail"]) for r in records]


class Shapes(unittest.TestCase):
    def test_classify(self):
        ix = Tree().index()
        cases = {
            "": "expr", "  ": "expr", "None": "literal", "nil": "literal", "null": "literal",
            "true": "literal", "NULL": "name", "x": "name", " x ": "name", "é": "expr",
            "xé": "name", "42": "literal", "'s'": "literal", "-1": "literal", "(a)": "literal",
            "[1]": "literal", "{}": "literal", "x[0].y": "subscript", "a.b[0]": "attribute",
            "f(x).y": "call", "a.b.c(x)": "call", "len(x) + 1": "call", "x + len(y)": "expr",
            "a + b": "expr", "@x.y": "expr", "@count": "attribute", "self.n + 1": "attribute",
            "obj.f(x) + 1": "call",
        }
        for expr, shape in cases.items():
            self.assertEqual(ix._classify_expr(expr), shape, expr)

    def test_nearest_def(self):
        seq = [{"line": 3, "rhs": "a"}, {"line": 9, "rhs": "b"}]
        from murvik import CodeIndex
        for line, rhs in ((5, "a"), (12, "b"), (2, "b"), (3, "b"), (4, "a")):
            self.assertIs(CodeIndex._nearest_def(seq, line), seq[0 if rhs == "a" else 1])
        self.assertIsNone(CodeIndex._nearest_def([], 5))

    def test_enclosing_container(self):
        t = Tree()
        k = t.cls(P, "K")
        m = t.fn(P, "m", ("self",), parent=k)
        inner = t.fn(P, "inner", parent=m)
        top = t.fn(P, "top", start=30)
        deep = t.fn(P, "d0", start=40)
        for i in range(1, 51):
            deep = t.fn(P, f"d{i}", start=40, parent=deep)
        ix = t.index()
        for scope, container in ((k, k), (m, k), (inner, k), (top, MOD), (deep, None),
                                 ("nowhere", None)):
            self.assertEqual(ix._enclosing_container(scope), container, scope)


class Expressions(unittest.TestCase):
    def setUp(self):
        t = Tree()
        self.k = t.cls(P, "K", start=1, end=20)
        self.m = t.fn(P, "m", ("self",), start=2, parent=self.k)
        self.load = t.fn(P, "load", ("p",), start=30)
        self.f = t.fn(P, "f", start=40)
        t.call(self.f, self.load, 41)
        t.call(self.f, t.fn(P, "run", ("self",), start=5, parent=self.k), 42)
        t.assign(self.k, "x", 3, "7", "literal", scope="K#Class.m#Method1")
        t.assign(self.f, "y", 40, "y0 + 1", "expr")
        t.assign(self.k, "count", 4, "0", "literal", scope="K#Class.m#Method1")
        self.ix = t.index()

    def walk(self, expr, scope, depth=6, line=BIG):
        return self.ix._origins_of_expr(expr, scope, line, depth, set(), ["start"])

    def test_leaves(self):
        f, m = self.f, self.m
        cases = [
            ("42", f, 0, [("depth_cap", "42")]),
            ("42", f, 6, [("literal", "42")]),
            ("load(path)", f, 6, [("call_return", f"return of {self.load}")]),
            ("x.load(path)", f, 6, [("call_return", f"return of {self.load}")]),
            ("self.load(path)", m, 6, [("external_return", "return of self.load(...)")]),
            ("run(1)", f, 6, [("external_return", "return of run(...)")]),  # a method: never
            ("load(x)", None, 6, [("external_return", "return of load(...)")]),
            ("len(x) + 1", f, 6, [("external_return", "return of len(...)")]),
            ("obj.x", m, 6, [("attribute", "obj.x")]),
            ("self.x", None, 6, [("attribute", "self.x")]),
            ("x[0]", f, 6, [("subscript", "x[0]")]),
            ("1 + 2", f, 6, [("literal", "1 + 2")]),
            ("+1", f, 6, [("expr", "+1")]),
            ("self.x", m, 6, [("literal", "7")]),
            ("this.x.y", m, 6, [("literal", "7")]),
            ("cls.x", m, 6, [("literal", "7")]),
            ("@count", m, 6, [("literal", "0")]),
            ("self.n + 1", m, 6, [("field_unknown", f"{self.k}::n + 1")]),
        ]
        for expr, scope, depth, expected in cases:
            with self.subTest(expr=expr):
                self.assertEqual(kinds(self.walk(expr, scope, depth)), expected)
        rec = self.walk("obj.x", m)[0]
        self.assertEqual(list(rec), ["kind", "detail", "note", "via"])
        self.assertEqual(rec["note"], "origin not statically provable past this")
        self.assertEqual(self.walk("self.x", m)[0]["via"],
                         ["start", "self.x", "x@K#Class <- 7 (line 3)"])
        self.assertEqual(self.walk("@count", m)[0]["via"][1], "@count")

    def test_compound_expressions(self):
        records = self.walk("g + a + b + c + d + e + f_", self.f)
        self.assertEqual([r["detail"] for r in records], ["a", "b", "c", "d", "e", "f_"])
        self.assertEqual(records[0]["via"], ["start", "g + a + b + c + d + e + f_"])
        self.assertEqual([r["detail"] for r in self.walk("a + Z", self.f)], ["Z", "a"])
        self.assertEqual([r["detail"] for r in self.walk('f"{a} {len(b)}"', self.f)],
                         ["a", "b"])
        # one unit per identifier, one per definition followed; tested on entry only
        self.assertEqual(kinds(self.walk("y + 1", self.f, depth=2)), [("depth_cap", "y0 + 1")])
        self.assertEqual(kinds(self.walk("y + 1", self.f, depth=3)), [("unknown_name", "y0")])


class Fields(unittest.TestCase):
    def test_writes(self):
        t = Tree()
        k = t.cls(P, "K", start=1, end=40)
        init = t.fn(P, "__init__", ("self", "v"), start=2, parent=k)
        get = t.fn(P, "get", ("self",), start=10, parent=k)
        setter = t.fn(P, "set", ("self", "val"), start=20, parent=k)
        bump = t.fn(P, "bump", ("self",), start=30, parent=k)
        t.call(t.fn(P, "make", start=50), init, (51, "5"))
        t.call(bump, setter, (31, "self.loop"))
        t.assign(k, "one", 3, "v", "name", scope="K#Class.__init__#Method2")
        t.assign(k, "two", 4, "1", "literal", scope="K#Class.__init__#Method2")
        t.assign(k, "two", 21, "'s'", "literal", scope="K#Class.set#Method2")
        for i in range(10):
            t.assign(k, "many", 22 + i, str(i), "literal", scope="K#Class.set#Method2")
        t.assign(k, "loop", 23, "val", "name", scope="K#Class.set#Method2")
        t.assign(k, "alias", 24, "self.other", "attribute", scope="K#Class.set#Method2")
        t.assign(k, "bare", 5, "LIMIT", "name")
        t.assign(MOD, "LIMIT", 1, "9", "literal")
        ix = t.index()

        def walk(field):
            return ix._origins_of_field(k, field, 6, set(), ["start"])

        one = walk("one")
        self.assertEqual(kinds(one), [("literal", "5")])
        self.assertEqual(one[0]["via"], ["start", "one@K#Class <- v (line 3)",
                                         "param v <- 5 @ make#Function0:51"])
        two = walk("two")
        self.assertEqual(kinds(two), [("literal", "1"), ("literal", "'s'")])
        self.assertEqual(two[1]["via"][-1], "two@K#Class <- 's' (line 21) (one of 2 writers)")
        many = walk("many")
        self.assertEqual(len(many), 8)
        self.assertTrue(all(r["via"][-1].endswith("(one of 10 writers)") for r in many))
        self.assertEqual(kinds(walk("loop")), [("cycle", "loop")])
        self.assertEqual(walk("loop")[0]["via"][1:], ["loop@K#Class <- val (line 23)",
                                                     "param val <- self.loop @ "
                                                     "K#Class.bump#Method1:31", "self.loop"])
        self.assertEqual(kinds(walk("alias")), [("attribute", "self.other")])
        self.assertEqual(kinds(walk("bare")), [("constant", f"{P}::LIMIT = 9")])
        self.assertEqual(kinds(walk("nothing")), [("field_unknown", f"{k}::nothing")])
        self.assertEqual(kinds(ix._origins_of_field(k, "one", 6, {("field", k, "one")}, [])),
                         [("cycle", "one")])
        del get


class Names(unittest.TestCase):
    def tree(self):
        t = Tree()
        t.import_(P, "import os.path as osp")
        t.import_(P, "from cfg import SETTINGS", resolved=["cfg.py", "cfg2.py"])
        t.import_(P, "from util import helpers")
        t.assign(MOD, "LIMIT", 1, "3", "literal")
        t.assign(MOD, "LIMIT", 2, "4", "literal")
        t.assign(MOD, "TABLE", 3, "LIMIT", "name")
        k = t.cls(P, "K", start=5, end=9)
        t.fn(P, "meth", ("self",), start=6, parent=k)
        top = t.fn(P, "top", start=10)
        f = t.fn(P, "f", ("a", "b=1", "*rest"), start=20, end=40)
        t.assign(f, "loc", 4, "1", "literal")
        t.assign(f, "loc", 10, "'s'", "literal")
        t.assign(f, "n", 22, "n + 1", "expr")
        t.assign(f, "b", 30, "2", "literal")
        t.assign(f, "inner", 31, "osp.join", "attribute")
        for i in range(7):
            caller = t.fn("c.py", f"c{i}", start=10 * i + 1)
            t.call(caller, f, *[(10 * i + 2 + s, f"{i}{s}") for s in range(4)])
        g = t.fn(P, "g", ("x", "y"), start=70)
        t.call(t.fn("d.py", "d", start=1), g, (2, "*xs"), (3, "y=9"), (4, "z: 1"))
        h = t.fn(P, "h", ("*rest",), start=80)
        t.call(t.fn("d.py", "d2", start=10), h, (11, "rest=5"))
        entry = t.fn(P, "entry", ("p",), start=50)
        spl = t.fn(P, "spl", ("q",), start=60)
        t.call(t.fn("e.py", "e", start=1), spl, (2, "*args"), (3, "other=1"))
        return t.index(), dict(f=f, top=top, entry=entry, spl=spl, g=g, h=h)

    def walk(self, ix, name, scope, line=BIG, seen=()):
        return ix._origins_of_name(name, scope, line, 6, set(seen), ["start"])

    def test_cases(self):
        ix, n = self.tree()
        f = n["f"]
        cases = [
            ("loc", f, 7, [("literal", "1")]),
            ("loc", f, 2, [("literal", "'s'")]),
            ("b", f, BIG, [("literal", "2")]),          # a definition shadows the parameter
            ("LIMIT", f, 1, [("constant", f"{P}::LIMIT = 4")]),
            ("TABLE", f, BIG, [("literal", "4")]),   # LIMIT is read in the module scope
            ("SETTINGS", f, BIG, [("import", "SETTINGS <- cfg.py::SETTINGS")]),
            ("osp", f, BIG, [("external_import", "import os.path as osp")]),
            ("help", f, BIG, [("unknown_name", "help")]),   # only inside a longer word
            ("top", f, BIG, [("symbol", n["top"])]),
            ("meth", f, BIG, [("unknown_name", "meth")]),
            ("inner", f, BIG, [("attribute", "osp.join")]),
            ("p", n["entry"], BIG, [("entry_param", f"param p of {n['entry']}")]),
            ("q", n["spl"], BIG, [("dynamic", "param q")]),
            ("zz", None, BIG, [("unknown_name", "zz")]),
        ]
        for name, scope, line, expected in cases:
            with self.subTest(name=name, line=line):
                self.assertEqual(kinds(self.walk(ix, name, scope, line)), expected)
        self.assertEqual(self.walk(ix, "p", n["entry"])[0]["note"],
                         "no proven callers -- enters from outside the static graph")
        self.assertEqual(self.walk(ix, "q", n["spl"])[0]["note"],
                         "callers exist but no site binds it statically")
        self.assertEqual(self.walk(ix, "zz", None)[0]["note"],
                         "not a local/param/module def/import here")
        imported = self.walk(ix, "SETTINGS", f)[0]
        self.assertEqual(imported["via"], ["start", "imported: from cfg import SETTINGS"])
        self.assertEqual(self.walk(ix, "TABLE", f)[0]["via"][1:], [
            "TABLE <- module def a.py::TABLE = LIMIT (line 3)",
            "LIMIT@<module> <- 4 (line 2)"])

    def test_parameters_fan_out(self):
        ix, n = self.tree()
        a = self.walk(ix, "a", n["f"])
        # 6 of 7 callers, 3 of 4 sites each
        self.assertEqual([r["detail"] for r in a], [f"{i}{s}" for i in range(6) for s in range(3)])
        self.assertEqual(a[0]["via"], ["start", "param a <- 00 @ c0#Function0:2"])
        self.assertEqual(kinds(self.walk(ix, "rest", n["f"])), [("dynamic", "param rest")])
        self.assertEqual(kinds(self.walk(ix, "rest", n["h"])), [("literal", "5")])
        # named arguments only in the name=value form: "z: 1" is positional here
        self.assertEqual(kinds(self.walk(ix, "y", n["g"])), [("literal", "9")])
        self.assertEqual(kinds(self.walk(ix, "x", n["g"])), [("unknown_name", "z")])

    def test_cycles(self):
        ix, n = self.tree()
        f = n["f"]
        rec = self.walk(ix, "n", f)
        self.assertEqual(kinds(rec), [("cycle", "n")])
        self.assertEqual(rec[0]["via"], ["start", "n@f#Function3 <- n + 1 (line 22)", "n + 1"])
        self.assertEqual(kinds(self.walk(ix, "loc", f, seen={(f, "loc")})), [("cycle", "loc")])
        self.assertEqual(kinds(self.walk(ix, "zz", None, seen={(None, "zz")})),
                         [("cycle", "zz")])


if __name__ == "__main__":
    unittest.main()
