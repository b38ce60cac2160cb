"""External-call listings and the scope expansion they share with the reports."""
import unittest

from _query_fixtures import Tree

P = "h.py"
MOD = f"{P}::<module>"


def tree():
    t = Tree()
    k = t.cls(P, "K", start=10, end=30)
    m1 = t.fn(P, "m1", ("self",), start=11, parent=k)
    m2 = t.fn(P, "m2", ("self",), start=20, parent=k)
    inner = t.fn(P, "inner", start=21, parent=m2)
    empty = t.cls(P, "Empty", start=40)
    t.fn(P, "e", ("self",), start=41, parent=empty)
    t.external(m1, "os.path.join", 12, "a, b")
    t.external(m2, "print", 11, "")
    t.external(inner, "json.dumps", 22, "x")
    t.external(MOD, "setup", 0)
    t.external(MOD, "self.db.save", 5, kind="unknown")
    t.external("other.py::<module>", "exit", 1)
    return t, dict(k=k, m1=m1, m2=m2, inner=inner, empty=empty)


class ScopeIds(unittest.TestCase):
    def test_expansion(self):
        t, n = tree()
        ix = t.index()
        self.assertEqual(ix._scope_ids_for(MOD), sorted([MOD, n["m1"], n["m2"], n["inner"]]))
        self.assertEqual(ix._scope_ids_for(n["k"]), [n["m1"], n["m2"]])      # one hop
        self.assertEqual(ix._scope_ids_for(n["m2"]), [n["m2"]])              # has entries
        self.assertEqual(ix._scope_ids_for(n["empty"]), [f"{P}::Empty#Class.e#Method1"])
        self.assertEqual(ix._scope_ids_for("nowhere.py::<module>"), [])
        self.assertEqual(ix._scope_ids_for("not-a-node"), ["not-a-node"])


class ExternalCalls(unittest.TestCase):
    def test_class_rows_interleave_by_line(self):
        t, n = tree()
        r = t.index().list_external_calls("K")
        self.assertEqual(list(r), ["external_calls", "count", "target"])
        self.assertEqual(r["external_calls"], [
            {"name": "print", "line": 11, "in": "m2"},
            {"name": "os.path.join", "line": 12, "args": "a, b", "in": "m1"}])
        self.assertEqual(r["count"], 2)
        self.assertEqual(r["target"]["id"], n["k"])

    def test_file_and_unresolved_rows(self):
        t, n = tree()
        r = t.index().list_external_calls(P)
        self.assertEqual([(row["name"], row["in"]) for row in r["external_calls"]],
                         [("setup", P), ("self.db.save", P), ("print", "m2"),
                          ("os.path.join", "m1"), ("json.dumps", "inner")])
        self.assertEqual(r["external_calls"][1], {"name": "self.db.save", "line": 5,
                                                  "kind": "unresolved",
                                                  "supposed": "self::db::save", "in": P})
        self.assertTrue(r["unknown_note"].startswith('kind "unresolved" entries are NOT known'))
        one = t.index().list_external_calls(n["m1"])
        self.assertNotIn("in", one["external_calls"][0])
        self.assertNotIn("unknown_note", one)

    def test_empty_notes(self):
        t, n = tree()
        ix = t.index()
        r = ix.list_external_calls("Empty")
        self.assertEqual((r["external_calls"], r["count"]), ([], 0))
        self.assertEqual(r["note"], "no external/library calls recorded in this scope")
        t.fn("q.py", "f")
        self.assertEqual(t.index().list_external_calls("q.py")["note"],
                         "no external/library calls recorded in this file")
        self.assertEqual(Tree().index().list_external_calls()["note"],
                         "no external/library calls recorded")

    def test_whole_codebase_cap(self):
        t = Tree()
        f = t.fn(P, "f")
        for i in range(249):
            t.external(f, f"call{i}", i + 1)
        t.file("z.py")
        t.external("z.py::<module>", "late", 300, kind="unresolved", reason="opaque_receiver",
                   candidates=["a", "b"])
        ix = t.index()
        r = ix.list_external_calls()
        self.assertEqual(list(r), ["external_calls", "count", "truncated", "note"])
        self.assertEqual((len(r["external_calls"]), r["count"], r["truncated"]), (200, 250, 50))
        self.assertEqual(r["external_calls"][0]["in"], f)
        self.assertEqual(r["note"], "whole-repo call is capped -- narrow to a file or scope for "
                         "the rest, or use list_dependencies for the deduped library view")
        self.assertEqual(ix.list_external_calls(""), r)
        # the unresolved row is cut off, and so is its note; uncapped for a named scope
        named = ix.list_external_calls(f)
        self.assertEqual((len(named["external_calls"]), named["count"]), (249, 249))
        late = ix.list_external_calls("z.py")["external_calls"][0]
        self.assertEqual(late, {"name": "late", "line": 300, "kind": "unresolved",
                                "reason": "opaque_receiver", "supposed": "late",
                                "candidates": ["a", "b"]})

    def test_errors(self):
        t, _ = tree()
        ix = t.index()
        self.assertEqual(ix.list_external_calls("zz'"), {"error": "no symbol matching \"zz'\""})
        self.assertIn("ambiguous", ix.list_external_calls("m"))


if __name__ == "__main__":
    unittest.main()
