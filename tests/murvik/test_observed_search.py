"""Observed-run stamps and symbol search."""
import unittest

from murvik import CodeIndex

from _artifacts import artifact, file, item

P = "src/app.py"
A, B, C = (f"{P}::{n}#Function0" for n in "abc")


def small():
    return CodeIndex(artifact(file(P, item("a#Function0"), item("b#Function0"), item("c#Function0"))))


class Observed(unittest.TestCase):
    def test_each_run_replaces_the_last(self):
        ix = small()
        nodes = ix.nodes  # the host view, made before the runs
        ix.apply_observed({"collapsed": [{"callee": A}, {"callee": A}, {"callee": "nowhere"}],
                           "dynamic": [{"callee": B}], "confirmed": [{"callee": C}]})
        self.assertEqual(ix._observed_node_ids, {A, B})
        self.assertEqual(nodes[A]["observed"], {"reason": "collapse"})
        self.assertIs(ix.enriched["symbols"][B], nodes[B])
        self.assertEqual(ix._brief(B)["observed"], {"reason": "dynamic"})
        self.assertNotIn("observed", nodes[C])
        ix.apply_observed({"collapsed": [{"callee": B}], "dynamic": [{"callee": B}]})
        self.assertNotIn("observed", nodes[A])
        self.assertNotIn("observed", ix._brief(A))
        self.assertEqual(nodes[B]["observed"], {"reason": "dynamic"})
        ix.apply_observed({})
        self.assertEqual(ix._observed_node_ids, set())
        self.assertFalse(any("observed" in meta for meta in nodes.values()))

    def test_stamps_show_in_views_made_later(self):
        ix = small()
        ix.apply_observed({"dynamic": [{"callee": C}]})
        self.assertEqual(ix.nodes[C]["observed"], {"reason": "dynamic"})
        self.assertEqual(ix._observed_node_ids, {C})

    def test_failures_keep_what_was_stamped(self):
        ix = small()
        with self.assertRaises(KeyError):
            ix.apply_observed({"collapsed": [{"callee": A}, {"to": B}]})
        self.assertEqual(ix._observed_node_ids, {A})
        with self.assertRaises(TypeError):
            ix.apply_observed([])
        self.assertNotIn("observed", ix._brief(A))


def searchable():
    items = [item("pack#Function0", start=1), item("build_pack#Function0", start=2),
             item("repack#Function0", start=3)]
    items += [item(f"Init{i}#Class", "Class", 10 + i, name="init") for i in range(35)]
    return CodeIndex(artifact(
        file(P, *items),
        defs={"src/m.py::<module>": {"pack": [{"line": 4, "rhs": "[]", "kind": "literal",
                                               "indent": 0}],
                                     "init": [], "packing": []}}))


class Search(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ix = searchable()

    def ids(self, query):
        return [row["id"] for row in self.ix.search_symbols(query)]

    def test_tiers(self):
        self.assertEqual(self.ids("pack"), [f"{P}::pack#Function0", "src/m.py::pack",
                                            f"{P}::build_pack#Function0", f"{P}::repack#Function0",
                                            "src/m.py::packing"])
        self.assertEqual(self.ids("PACK"), self.ids("pack"))
        self.assertEqual(self.ids("init"), [f"{P}::Init{i}#Class" for i in range(30)])
        self.assertEqual(self.ids("nothing"), [])
        self.assertEqual(self.ids(""), list(self.ix.nodes)[:30])
        self.assertEqual(self.ix.search_symbols("pack")[1]["symbolKind"], "Binding")

    def test_ids_paths_and_locators_go_through_resolution(self):
        self.assertEqual(self.ids("src/app.py:2"), [f"{P}::build_pack#Function0"])
        self.assertEqual(self.ids("app.py::pack"), [f"{P}::pack#Function0"])
        self.assertEqual(self.ids("src/m.py::pack"), [])

    def test_lists(self):
        result = self.ix.search_symbols(["repack", "pack", "repack"])
        self.assertEqual(list(result), ["repack", "pack"])
        self.assertEqual(result["pack"], self.ix._search_one("pack"))
        with self.assertRaises(TypeError):
            self.ix.search_symbols(["pack", 3])
        with self.assertRaises(TypeError):
            self.ix.search_symbols(3)


if __name__ == "__main__":
    unittest.main()
