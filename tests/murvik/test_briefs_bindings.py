"""Briefs, binding cards, binding briefs and owner-qualified binding resolution."""
import unittest

from murvik import CodeIndex

from _artifacts import artifact, edge, file, item

W = "src/w.py"


def assign(line, rhs, kind="literal", **extra):
    return {"line": line, "rhs": rhs, "kind": kind, "indent": 4, **extra}


def holders(n, sites=(1,)):
    return [{"scope": f"{W}::f{i}#Function0", "symbol": f"{W}::Widget#Class::cache",
             "kind": "attribute", "sites": list(sites)} for i in range(n)]


def index(references=(), **defs_extra):
    defs = {
        f"{W}::Widget#Class": {"cache": [assign(3, "{}"), assign(9, "1", aug=True)]},
        f"{W}::Widget#Class.run#Method1": {"count": [assign(6, "0")]},
        f"{W}::prerun#Function0": {"count": [assign(21, "x" * 200, "expr")]},
        f"{W}::<module>": {"MAX": [assign(1, "3")], "empty": []},
        "gone.py::f#Function0": {"v": [assign(2, "g()", "call")]},
    }
    defs.update(defs_extra)
    return CodeIndex(artifact(
        file(W,
             item("Widget#Class", "Class", 2, 12, [item("Widget#Class.run#Method1", "Method", 5, 8)]),
             item("prerun#Function0", start=20, end=22),
             item("bare#Function0", start=30, end=30)),
        edges=[edge(f"{W}::<module>", f"{W}::prerun#Function0", 40),
               edge(f"{W}::Widget#Class.run#Method1", f"{W}::prerun#Function0", 7)],
        references=list(references) + [
            {"scope": f"{W}::<module>", "symbol": f"{W}::prerun#Function0", "kind": "name",
             "sites": [41]}],
        defs=defs))


class Briefs(unittest.TestCase):
    def test_keys_counts_and_stamp(self):
        ix = index()
        brief = ix._brief(f"{W}::prerun#Function0")
        self.assertEqual(brief, {"id": f"{W}::prerun#Function0", "label": "prerun",
                                 "symbolKind": "Function", "path": W, "line_span": "20-22",
                                 "called_by": 2, "refs": 1})
        self.assertEqual(list(brief), ["id", "label", "symbolKind", "path", "line_span",
                                       "called_by", "refs"])
        ix.apply_observed({"dynamic": [{"callee": f"{W}::bare#Function0"}]})
        self.assertEqual(list(ix._brief(f"{W}::bare#Function0"))[-1], "observed")
        self.assertNotIn("observed", ix._brief(f"{W}::prerun#Function0"))
        with self.assertRaises(KeyError):
            ix._brief("src/w.py::nothing")

    def test_a_node_without_kind(self):
        ix = CodeIndex(artifact(file(W, item("f#Function0", type_=None))))
        self.assertIn("symbolKind", ix._brief(f"{W}::f#Function0"))
        self.assertIsNone(ix._brief(f"{W}::f#Function0")["symbolKind"])


class Cards(unittest.TestCase):
    def test_card(self):
        ix = index(holders(3, sites=range(1, 10)))
        card = ix._binding_card(f"{W}::Widget#Class::cache")
        self.assertEqual(list(card), ["id", "label", "symbolKind", "scope", "path", "assignments",
                                      "note", "referenced_by"])
        self.assertEqual(card["assignments"], [
            {"line": 3, "rhs": "{}", "kind": "literal"},
            {"line": 9, "rhs": "1", "kind": "literal", "augmented": True}])
        self.assertEqual((card["label"], card["symbolKind"], card["scope"], card["path"]),
                         ("cache", "Binding", f"{W}::Widget#Class", W))
        self.assertEqual(card["note"], "read_source the scope for context; backflow its function "
                                       "for where these values come from")
        self.assertEqual(card["referenced_by"][0], {"scope": f"{W}::f0#Function0",
                                                    "kind": "attribute", "lines": [1, 2, 3, 4, 5]})

    def test_holder_rows_are_capped_at_eight(self):
        for rows, listed, more in [(0, None, None), (8, 8, None), (11, 8, 3)]:
            card = index(holders(rows))._binding_card(f"{W}::Widget#Class::cache")
            self.assertEqual(len(card["referenced_by"]) if listed else None, listed, rows)
            self.assertEqual(card.get("referenced_by_more"), more, rows)
            if not listed:
                self.assertNotIn("referenced_by", card)

    def test_scope_without_node(self):
        card = index()._binding_card("gone.py::f#Function0::v")
        self.assertEqual(card["path"], "gone.py")

    def test_briefs(self):
        ix = index()
        self.assertEqual(ix._binding_brief(f"{W}::prerun#Function0::count"), {
            "id": f"{W}::prerun#Function0::count", "label": "count", "symbolKind": "Binding",
            "scope": f"{W}::prerun#Function0", "line": 21, "value": "x" * 60})
        empty = ix._binding_brief(f"{W}::empty")
        self.assertEqual((empty["line"], empty["value"]), (None, ""))
        with self.assertRaises(KeyError):
            ix._binding_brief(f"{W}::nothing")


class Resolution(unittest.TestCase):
    def test_owner_qualified_names(self):
        ix = index()
        field = f"{W}::Widget#Class::cache"
        local = f"{W}::Widget#Class.run#Method1::count"
        pre = f"{W}::prerun#Function0::count"
        cases = [
            ("Widget.cache", [field]), ("Widget::cache", [field]), ("WIDGET.CACHE", [field]),
            ("src/w.py::Widget::cache", [field]),
            ("Widget.run.count", [local]), ("run.count", [local, pre]),
            ("cache", []), (".cache", [field]), ("w.py::MAX", []),
        ]
        for text, ids in cases:
            self.assertEqual(ix._resolve_binding(text), ids, text)


if __name__ == "__main__":
    unittest.main()
