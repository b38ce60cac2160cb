"""Name resolution: the ladder of rules, the line locator and the front door."""
import unittest

from murvik import CodeIndex

from _artifacts import artifact, file, item

X = "src/x.py"
RUN = f"{X}::Widget#Class.run#Method1"


def ladder():
    return CodeIndex(artifact(
        file(X,
             item("Widget#Class", "Class", 1, 30, [item("Widget#Class.run#Method1", "Method", 2, 9)]),
             item("Outer#Class", "Class", 31, 60, [
                 item("Outer#Class.Widget#Class", "Class", 32, 59, [
                     item("Outer#Class.Widget#Class.run#Method1", "Method", 33, 40)])]),
             item("run_all#Function0", start=61, end=62),
             item("run_after#Function0", start=63, end=64)),
        file("src/app.py",
             item("outer#Function0", start=40, end=80, children=[
                 item("outer#Function0.inner#Function0", start=50, end=60)]),
             item("Same#Class", "Class", 90, 95, [item("Same#Class.only#Method1", "Method", 90, 95)]),
             line_count=120),
        file("lib/app.py"),
        file("cases.py", item("run#Function0", start=1, end=2), item("Run#Function0", start=3, end=4),
             item("RUN#Function0", start=5, end=6))))


class Ladder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ix = ladder()

    def test_rules(self):
        outer_run = f"{X}::Outer#Class.Widget#Class.run#Method1"
        cases = [
            (RUN, [RUN]),                                          # exact id
            ("x.py::Widget.run", [RUN]),                           # id-shaped, tag-free
            ("SRC\\X.PY::widget#class", [f"{X}::Widget#Class"]),   # case and separators
            ("py::Widget.run", []),                                # no "/" boundary
            ("run", [RUN, outer_run, "cases.py::run#Function0", "cases.py::Run#Function0",
                     "cases.py::RUN#Function0"]),                  # exact label beats substring
            ("run_a", [f"{X}::run_all#Function0", f"{X}::run_after#Function0"]),
            ("Widget.run", [RUN, outer_run]),                      # qualified suffix
            ("widget.RUN", [RUN, outer_run]),
            ("Outer.Widget.run", [outer_run]),
            ("Widget#Class.run#Method1", [RUN, outer_run]),        # tagged tail
            ("app.py", ["src/app.py::<module>", "lib/app.py::<module>"]),
            ("src/app.py", ["src/app.py::<module>"]),             # file path
            ("src\\app.py", ["src/app.py::<module>"]),
            ("src/app.py:53", ["src/app.py::outer#Function0.inner#Function0"]),
            ("nothing_like_it", []),
        ]
        for text, ids in cases:
            self.assertEqual(self.ix._resolve(text), ids, text)

    def test_line_locator(self):
        cases = {
            "src/app.py:53": "src/app.py::outer#Function0.inner#Function0",
            "src/app.py:45": "src/app.py::outer#Function0",
            "src/app.py:2": "src/app.py::<module>",
            "src/app.py:0": "src/app.py::<module>",
            "src/app.py:92": "src/app.py::Same#Class",  # equal spans: the earlier node
            "src/app.py:x": None,
            "src/app.py:": None,
            "src/app.py": None,
            "nowhere.py:3": None,
        }
        for text, found in cases.items():
            self.assertEqual(self.ix._resolve_line_locator(text), found, text)

    def test_front_door(self):
        ix = self.ix
        self.assertIsNone(ix._resolve_one("nothing_like_it"))
        self.assertEqual(ix._resolve_one(RUN), ix._brief(RUN))
        self.assertEqual(ix._resolve_one("run"),
                         {"ambiguous": [ix._brief(i) for i in ix._resolve("run")]})
        everything = ix._resolve_one("")
        self.assertEqual(len(ix._resolve("")), len(ix.nodes))
        self.assertEqual([b["id"] for b in everything["ambiguous"]], list(ix.nodes)[:20])

    def test_ambiguity_is_cut_at_twenty(self):
        ix = CodeIndex(artifact(file("m.py", *[item(f"f{i}#Function0", name="same", start=i + 1)
                                               for i in range(25)])))
        self.assertEqual([b["id"] for b in ix._resolve_one("same")["ambiguous"]],
                         [f"m.py::f{i}#Function0" for i in range(20)])

    def test_an_exact_id_resolves_to_itself_alone(self):
        ix = CodeIndex(artifact(file("a.py", item("f#Function0")), file("b/a.py", item("f#Function0"))))
        self.assertEqual(ix._resolve("a.py::f#Function0"), ["a.py::f#Function0"])
        self.assertEqual(ix._resolve("a.py::f"), ["a.py::f#Function0", "b/a.py::f#Function0"])


if __name__ == "__main__":
    unittest.main()
