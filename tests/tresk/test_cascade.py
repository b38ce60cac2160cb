import random
import re
import unittest

import tresk


def element(n, tag="div", id=None, classes=(), attrs=None):
    return {"n": n, "tag": tag, "id": id, "classes": list(classes), "attrs": dict(attrs or {}),
            "inline_style": {}, "parent": None, "start_line": n + 1, "end_line": n + 1}


def rule(selector, decls, line, at=None):
    return {"selector": selector, "targets": tresk.parse_selector(selector), "declarations": dict(decls),
            "specificity": None, "at_context": at, "start_line": line, "end_line": line}


def ir(path, elements=(), rules=()):
    return {"path": path, "source": "html", "elements": list(elements), "rules": list(rules), "js_refs": []}


def reference_cascade(files):
    # The cascade as stated, without any index, over the module's own group and match
    # functions: the oracle for the indexed native one.
    entries = []
    for path, w in files.items():
        for r in w["rules"]:
            if r.get("at_context"):
                continue
            entries.append((f"css::{path}:{r['start_line']}", r["declarations"], len(entries),
                            tresk._cascade_groups(r["selector"])))
    out = {}
    for path, w in files.items():
        for i, el in enumerate(w["elements"]):
            if not el.get("id") and not el["classes"]:
                continue
            winners = {}
            for uid, decls, order, groups in entries:
                best = None
                for g in groups:
                    if g["has_state"] or g["has_context"] or g["universal"]:
                        continue
                    if tresk._matches(g["subject"], el) and (best is None or g["spec"] > best):
                        best = g["spec"]
                if best is None:
                    continue
                for prop, val in decls.items():
                    key = (best, order)
                    if prop not in winners or key > winners[prop][0]:
                        winners[prop] = (key, uid, val)
            if winners:
                out[(path, i)] = {p: {"uid": u, "value": v} for p, (_, u, v) in winners.items()}
    return out


class SpecificityTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            (["#a", ".b", "div"], (1, 1, 1)),
            (["::before", ":hover", ":not(.x)", "[x]"], (0, 3, 1)),
            ([">", "+", "~", "*"], (0, 0, 0)),
            (["a", "b"], (0, 0, 2)),
        ]
        for tokens, expected in cases:
            self.assertEqual(tresk._specificity(tokens), expected)
        self.assertIsInstance(tresk._specificity([]), tuple)


class CascadeGroupsTest(unittest.TestCase):
    def test_groups(self):
        got = tresk._cascade_groups("#x, .nav > .item:hover, > .item, *, a::before ,, ")
        self.assertEqual(got, [
            {"subject": ["#x"], "spec": (1, 0, 0), "has_state": False, "has_context": False, "universal": False},
            {"subject": [".item", ":hover"], "spec": (0, 3, 0), "has_state": True, "has_context": True,
             "universal": False},
            {"subject": [".item"], "spec": (0, 1, 0), "has_state": False, "has_context": False,
             "universal": False},
            {"subject": ["*"], "spec": (0, 0, 0), "has_state": False, "has_context": False, "universal": True},
            {"subject": ["a", "::before"], "spec": (0, 0, 2), "has_state": True, "has_context": False,
             "universal": False},
        ])

    def test_commas_inside_brackets_and_parentheses_do_not_split(self):
        got = tresk._cascade_groups('input[value="x,p"], :is(.a, .b), [t="]"], p')
        self.assertEqual([g["subject"] for g in got],
                         [["input", '[value="x,p"]'], [".b"], ['[t="]'], ["p"]])
        self.assertEqual([g["has_context"] for g in got], [False, True, False, False])

    def test_blank_inside_brackets_splits_compounds(self):
        [g] = tresk._cascade_groups("[data-x='a b']")
        self.assertTrue(g["has_context"])


class MatchesTest(unittest.TestCase):
    def test_cases(self):
        el = element(0, tag="input", id="x", classes=["a", "b"], attrs={"type": "text"})
        cases = [
            (["input", "[type=radio]"], True),
            (["*", ".a"], True),
            (["#x", ".b", "[ type ]", "[]"], True),
            (["INPUT"], False),
            ([".c"], False),
            (["[name]"], False),
            ([":hover"], False),
            (["#y"], False),
            ([], True),
        ]
        for subject, expected in cases:
            with self.subTest(subject=subject):
                self.assertIs(tresk._matches(subject, el), expected)
        self.assertFalse(tresk._matches(["#x"], element(1)))


class ComputeCascadesTest(unittest.TestCase):
    def run_cascade(self, files):
        tresk.compute_cascades(files)
        return files

    def test_winners(self):
        a = element(0, classes=["a"])
        files = self.run_cascade({"p.css": ir("p.css", [a], [
            rule(".a", {"color": "red"}, 1),
            rule(".a:hover", {"color": "blue", "background": "x"}, 2),
            rule(".a", {"margin": "0"}, 3, at="@media print"),
            rule(".nav .a, .nav > .a", {"padding": "1"}, 4),
        ])})
        self.assertEqual(files["p.css"]["elements"][0]["effective"], {"color": {"uid": "css::p.css:1", "value": "red"}})
        self.assertIs(files["p.css"]["elements"][0], a)  # changed in place

    def test_weight_order_and_position(self):
        el = element(0, id="x", classes=["y"])
        files = self.run_cascade({
            "a.css": ir("a.css", [el], [
                rule(".y", {"color": "c1", "margin": "m1"}, 1),
                rule("#x, .y", {"color": "c2"}, 2),
                rule(".y", {"color": "c3", "top": "t3"}, 3),
                rule("div", {"margin": "m4"}, 4),
            ]),
            "b.css": ir("b.css", [], [rule("div.y", {"margin": "m5"}, 1), rule("*", {"top": "t6"}, 2)]),
        })
        eff = files["a.css"]["elements"][0]["effective"]
        self.assertEqual(list(eff), ["color", "margin", "top"])
        self.assertEqual(eff, {"color": {"uid": "css::a.css:2", "value": "c2"},
                               "margin": {"uid": "css::b.css:1", "value": "m5"},
                               "top": {"uid": "css::a.css:3", "value": "t3"}})

    def test_elements_without_handles_or_winners(self):
        bare, unmatched = element(0), element(1, tag="p", id="none")
        files = self.run_cascade({"f": ir("f", [bare, unmatched], [rule("div", {"color": "red"}, 1)])})
        self.assertNotIn("effective", bare)
        self.assertNotIn("effective", unmatched)

    def test_same_line_rules_decide_by_order(self):
        el = element(0, classes=["a"])
        self.run_cascade({"f": ir("f", [el], [rule(".a", {"c": "1"}, 7), rule(".a", {"c": "2"}, 7)])})
        self.assertEqual(el["effective"], {"c": {"uid": "css::f:7", "value": "2"}})

    def test_cut_selector_is_evaluated_as_cut(self):
        el = element(0, classes=["x", "a"])
        long_sel = ".x" * 79 + ".a" + ".absent"
        [r] = tresk.scan_css(long_sel + " { color: red }", 0)
        self.run_cascade({"f": ir("f", [el], [r])})
        self.assertEqual(el["effective"], {"color": {"uid": "css::f:1", "value": "red"}})

    def test_index_gives_the_unindexed_result(self):
        rng = random.Random(5)
        tags, names = ["div", "p", "input", "DIV"], ["a", "b", "c", "x"]
        parts = ["#a", "#x", ".a", ".b", ".c", "div", "p", "input", "[type]", "[name]", "*", ":hover",
                 "::before", "[]"]
        for trial in range(60):
            files = {}
            for f in range(3):
                els = [element(i, tag=rng.choice(tags), id=rng.choice([None, "", "a", "x"]),
                               classes=rng.sample(names, rng.randint(0, 3)) * rng.randint(1, 2),
                               attrs={k: "v" for k in rng.sample(["type", "name"], rng.randint(0, 2))})
                       for i in range(6)]
                rules = []
                for i in range(8):
                    groups = []
                    for _ in range(rng.randint(1, 3)):
                        compounds = ["".join(rng.sample(parts, rng.randint(1, 3)))
                                     for _ in range(rng.choice([1, 1, 1, 2]))]
                        groups.append(rng.choice([" ", " > "]).join(compounds))
                    decls = {p: f"{f}.{i}.{p}" for p in rng.sample(["color", "margin", "top", "left"], 2)}
                    rules.append(rule(", ".join(groups), decls, i + 1, at=rng.choice([None] * 5 + ["@media x"])))
                files[f"f{f}.css"] = ir(f"f{f}.css", els, rules)
            expected = reference_cascade(files)
            tresk.compute_cascades(files)
            got = {(p, i): el["effective"] for p, w in files.items()
                   for i, el in enumerate(w["elements"]) if "effective" in el}
            self.assertEqual(got, expected, trial)
            for key in got:
                self.assertEqual(list(got[key]), list(expected[key]))


if __name__ == "__main__":
    unittest.main()
