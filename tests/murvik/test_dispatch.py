"""Overrides, dispatch callers, hubs and candidate edges derived at construction."""
import unittest

from murvik import CodeIndex

from _artifacts import artifact, edge, file, item, klass, method_id as M, class_id as C

P = "h.py"


def inherit(*pairs):
    return [{"subclass": C(P, sub), "base": C(P, base)} for sub, base in pairs]


def index(classes, pairs, edges=(), extra_items=()):
    items = [klass(P, name, *methods, start=10 * i + 1, end=10 * i + 9)
             for i, (name, methods) in enumerate(classes)]
    return CodeIndex(artifact(file(P, *items, *extra_items), edges=list(edges),
                              inheritance=inherit(*pairs)))


class Overrides(unittest.TestCase):
    def test_chain(self):
        ix = index([("A", ["m"]), ("B", ["m"]), ("C", ["m"])], [("B", "A"), ("C", "B")])
        self.assertEqual(ix.overridden_by, {M(P, "A", "m"): [M(P, "B", "m"), M(P, "C", "m")],
                                            M(P, "B", "m"): [M(P, "C", "m")]})
        self.assertEqual(ix.dispatch_bases_of[M(P, "C", "m")], [M(P, "A", "m"), M(P, "B", "m")])

    def test_a_class_between_without_the_method_is_passed_over(self):
        ix = index([("A", ["m"]), ("B", ["x"]), ("C", ["m"])], [("B", "A"), ("C", "B")])
        self.assertEqual(ix.overridden_by, {M(P, "A", "m"): [M(P, "C", "m")]})
        self.assertEqual(ix.dispatch_bases_of[M(P, "C", "m")], [M(P, "A", "m")])

    def test_last_listed_subclass_first(self):
        ix = index([("A", ["m"]), ("B", ["m"]), ("C", ["m"]), ("D", ["m"])],
                   [("B", "A"), ("C", "A"), ("D", "C")])
        self.assertEqual(ix.overridden_by[M(P, "A", "m")],
                         [M(P, "C", "m"), M(P, "D", "m"), M(P, "B", "m")])

    def test_constructors_and_class_labelled_methods_never_take_part(self):
        labels = ["__init__", "__new__", "constructor", "new", "initialize"]
        ix = index([("A", labels + ["A", "B"]), ("B", labels + ["A", "B"])], [("B", "A")])
        # only the label "B" on A is a method of A; on B it is the class's own label
        self.assertEqual(ix.overridden_by, {})
        ix = index([("A", labels + ["B", "A"]), ("B", labels + ["A"])], [("B", "A")])
        self.assertEqual(ix.overridden_by, {})

    def test_cycle_ends(self):
        ix = index([("A", ["m"]), ("B", ["m"])], [("A", "B"), ("B", "A")])
        self.assertEqual(ix.overridden_by, {M(P, "B", "m"): [M(P, "A", "m")],
                                            M(P, "A", "m"): [M(P, "B", "m")]})


class Dispatch(unittest.TestCase):
    X = f"{P}::x#Function0"

    def base_and_override(self, extra_edges=(), extra_items=()):
        x = item("x#Function0", "Function", 90, 95)
        return index([("A", ["m"]), ("B", ["m"])], [("B", "A")],
                     [edge(self.X, M(P, "A", "m"), 91, 93), *extra_edges], [x, *extra_items])

    def test_a_caller_of_the_base_reaches_the_override(self):
        ix = self.base_and_override()
        self.assertEqual(ix.dispatch_callers_of, {M(P, "B", "m"): [self.X]})
        self.assertEqual(ix.dispatch_callees_of, {self.X: [M(P, "B", "m")]})
        [cand] = ix.candidate_edges
        self.assertEqual(list(cand), ["caller", "callee_name", "candidates", "sites"])
        self.assertEqual((cand["caller"], cand["callee_name"], cand["candidates"]),
                         (self.X, "m", [M(P, "B", "m")]))
        self.assertEqual([s["line"] for s in cand["sites"]], [91, 93])
        self.assertIs(ix.candidates_by_caller[self.X][0], cand)
        self.assertEqual(ix.candidate_callers_of, {M(P, "B", "m"): [self.X]})
        self.assertIs(ix.enriched["candidate_edges"], ix.candidate_edges)

    def test_a_direct_caller_of_the_override_keeps_its_candidate_edge(self):
        ix = self.base_and_override([edge(self.X, M(P, "B", "m"), 94)])
        self.assertEqual(ix.dispatch_callers_of, {})
        self.assertEqual(len(ix.candidate_edges), 1)

    def test_code_of_an_overriding_class_is_left_out(self):
        ix = self.base_and_override([edge(M(P, "B", "m"), M(P, "A", "m"), 15)])
        self.assertNotIn(M(P, "B", "m"), ix.dispatch_callees_of)
        self.assertEqual([c["caller"] for c in ix.candidate_edges], [self.X])

    def test_a_function_nested_in_an_overriding_method_is_not(self):
        nested = f"{P}::B#Class.m#Method1.inner#Function0"
        b = klass(P, "B", start=11, end=19)
        b["children"] = [item("B#Class.m#Method1", "Method", 12, 18,
                              [item("B#Class.m#Method1.inner#Function0", "Function", 13, 14)])]
        ix = CodeIndex(artifact(file(P, klass(P, "A", "m", start=1, end=9), b),
                                edges=[edge(nested, M(P, "A", "m"), 13)],
                                inheritance=inherit(("B", "A"))))
        self.assertEqual(ix.dispatch_callees_of, {nested: [M(P, "B", "m")]})

    def test_hub_limits(self):
        def ix_with(callers, overrides):
            classes = [("A", ["m"])] + [(f"S{i}", ["m"]) for i in range(overrides)]
            pairs = [(f"S{i}", "A") for i in range(overrides)]
            edges = [edge(f"{P}::f{i}#Function0", M(P, "A", "m"), 1) for i in range(callers)]
            return index(classes, pairs, edges)

        for callers, overrides, hub, propagates in [(25, 25, False, True), (26, 1, True, False),
                                                    (1, 26, True, False), (0, 40, False, False)]:
            ix = ix_with(callers, overrides)
            self.assertEqual(M(P, "A", "m") in ix.dispatch_hubs, hub, (callers, overrides))
            self.assertEqual(bool(ix.candidate_edges), propagates, (callers, overrides))
            self.assertEqual(bool(ix.dispatch_callers_of), propagates, (callers, overrides))


if __name__ == "__main__":
    unittest.main()
