"""Name resolution: the ladder of rules, the line locator and the front door."""
import types
import unittest

import strelka2
from murvik import CodeIndex

from _artifacts import artifact, file, item
from _live import Tree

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


# A package that re-exports by name, by star and by submodule, a package under a source
# root, a star-import cycle, and two texts an earlier rule or a binding answers.
MODULE_TREE = {
    "pkg/__init__.py": ("from .report import render_balance as balance\n"
                        "from .queues import *\n"
                        "from . import tools\n"
                        "import pkg.deep as inner\n"
                        "def top():\n    pass\n"),
    "pkg/report.py": ("class Report:\n    def render(self):\n        render_balance()\n\n"
                      "def render_balance():\n    pass\n"),
    "pkg/queues.py": "class Queue:\n    def get(self):\n        pass\n",
    "pkg/tools.py": "def helper():\n    pass\n",
    "pkg/deep.py": "def leaf():\n    pass\n",
    "src/app/__init__.py": "",
    "src/app/core.py": "def run():\n    pass\n",
    "cyc/__init__.py": "from .a import *\n",
    "cyc/a.py": "from .b import *\n",
    "cyc/b.py": "from .a import *\n",
    "svc.py": "class pkg:\n    def top(self):\n        pass\n",
    "conf.py": "def limit():\n    pass\n\nclass Conf:\n    limit = 3\n",
    "conf.limit": "a file, not the function\n",
}


class ModulePaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tree = Tree(types.SimpleNamespace(addCleanup=cls.addClassCleanup), MODULE_TREE)
        cls.ix = CodeIndex(strelka2.analyze_directory(tree.root), tree.root)

    def test_dotted_names_through_modules(self):
        cases = [
            ("pkg.top", ["svc.py::pkg#Class.top#Method"]),        # an earlier rule answers
            ("pkg.balance", ["pkg/report.py::render_balance#Function"]),  # named, aliased
            ("PKG.Queue.get", ["pkg/queues.py::Queue#Class.get#Method"]),  # star, any case
            ("pkg.tools.helper", ["pkg/tools.py::helper#Function"]),       # the module itself
            ("pkg.inner.leaf", ["pkg/deep.py::leaf#Function"]),            # module alias
            ("pkg.report.Report.render", ["pkg/report.py::Report#Class.render#Method"]),
            ("pkg.report", ["pkg/report.py::<module>"]),
            ("app.core.run", ["src/app/core.py::run#Function"]),           # a source root
            ("src.app.core.run", ["src/app/core.py::run#Function"]),
            ("cyc.nothing", []),                                           # a cycle ends
            ("pkg.nothing", []),
            ("pkg..top", []),
            ("nowhere.top", []),
        ]
        for text, ids in cases:
            self.assertEqual(self.ix._resolve(text), ids, text)

    def test_queries_take_the_rung(self):
        ix = self.ix
        self.assertEqual(ix.get_definition("pkg.balance")["id"],
                         "pkg/report.py::render_balance#Function")
        self.assertEqual([b["id"] for b in ix.get_callers("pkg.balance")["callers"]],
                         ["pkg/report.py::Report#Class.render#Method"])
        self.assertEqual(ix.read_source("pkg.tools.helper")["source"].splitlines()[0],
                         "def helper():")
        # A binding answers before the last rung: Conf.limit is the class's field, though
        # conf.limit through the module conf names the function.
        self.assertEqual(ix._resolve("Conf.limit"), ["conf.py::limit#Function"])
        self.assertEqual(ix.get_definition("Conf.limit")["symbolKind"], "Binding")
        # and a file of that name reads before it
        self.assertTrue(ix.read_source("conf.limit")["not_indexed"])
        self.assertEqual(ix.get_definition("pkg.nothing"),
                         {"error": "no symbol matching 'pkg.nothing'"})


if __name__ == "__main__":
    unittest.main()
