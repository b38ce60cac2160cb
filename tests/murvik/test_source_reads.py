"""Source slices, paged outlines and the one-level file listing, on trees written here."""
import os
import unittest

import strelka2
from murvik import CodeIndex, READ_SOURCE_MAX_CHARS

from _artifacts import artifact, file, item
from _live import Tree

APP = "src/app.py"
APP_TEXT = "".join(f"line{n}\n" for n in range(1, 21))  # 21 lines as the map counts them


def app_index(test, extra_files=None, **tables):
    """An index over hand-made symbols of src/app.py, with the file on disk."""
    files = {APP: APP_TEXT}
    files.update(extra_files or {})
    tree = Tree(test, files)
    data = artifact(
        file(APP,
             item("Box#Class", "Class", 5, 12, [item("Box#Class.put#Method1", "Method", 6, 8)]),
             item("one#Function0", start=15),
             item("back#Function0", start=17, end=16),
             line_count=21),
        **tables)
    return tree, CodeIndex(data, tree.root)


class ReadSource(unittest.TestCase):
    def test_windows(self):
        tree, ix = app_index(self)
        box = f"{APP}::Box#Class"
        clamp = "window clamped to the symbol's span; showing lines {}-{} (symbol spans 5-12)"
        cases = [
            # (start, end) -> (start_line, end_line, window_note)
            ((None, None), (5, 12, None)),
            ((6, 9), (6, 9, None)),
            ((None, 7), (5, 7, None)),
            ((0, 7), (5, 7, clamp.format(5, 7))),
            ((10, 99), (10, 12, clamp.format(10, 12))),
            ((9, 6), (5, 12, "ignored window [9, 6] (start after end); showing the whole symbol, "
                             "lines 5-12")),
            ((1, 3), (5, 12, "requested window [1, 3] is outside the symbol's span (5-12); "
                             "showing the whole symbol")),
            ((13, None), (5, 12, "ignored window [13, 12] (start after end); showing the whole "
                                 "symbol, lines 5-12")),
        ]
        for (lo, hi), (start, end, note) in cases:
            r = ix.read_source(box, lo, hi)
            self.assertEqual((r["start_line"], r["end_line"], r.get("window_note")),
                             (start, end, note), (lo, hi))
            self.assertEqual(r["source"], "\n".join(f"line{n}" for n in range(start, end + 1)))
        r = ix.read_source(box)
        self.assertEqual(list(r)[:7], ["id", "label", "symbolKind", "path", "line_span",
                                       "called_by", "refs"])
        self.assertEqual(list(r)[7:], ["start_line", "end_line", "source"])

    def test_spans_of_odd_nodes_and_whole_files(self):
        tree, ix = app_index(self)
        for name in ("one", "back"):  # no end line; an end before the start
            r = ix.read_source(name)
            self.assertEqual(r["start_line"], r["end_line"], name)
        whole = ix.read_source(APP)
        self.assertEqual((whole["start_line"], whole["end_line"]), (1, 21))
        self.assertEqual(whole["source"], APP_TEXT)  # every line, the last one empty
        tree.write(APP, "")
        empty = ix.read_source(APP)
        self.assertEqual((empty["start_line"], empty["end_line"], empty["source"]), (1, 1, ""))

    def test_lines_break_at_line_feeds_only(self):
        # A form feed, a vertical tab, U+2028 and a lone CR stay inside their line, so the
        # map's line numbers address the same text; the CR of a CR LF ends the line.
        text = "a\x0cb\nc\x0bd\u2028e\nf\rg\r\nh\n"
        tree = Tree(self, {"t.py": text})
        ix = CodeIndex(artifact(file("t.py", item("h#Function0", start=4, end=4), line_count=5)),
                       tree.root)
        self.assertEqual(ix.read_source("h")["source"], "h")
        self.assertEqual(ix.read_source("t.py", 2, 3)["source"], "c\x0bd\u2028e\nf\rg")

    def test_cap(self):
        tree, ix = app_index(self)
        text = ix.read_source("Box", max_chars=None)["source"]
        exact = ix.read_source("Box", max_chars=len(text))
        self.assertEqual(exact["source"], text)
        self.assertNotIn("truncated", exact)
        cut = ix.read_source("Box", max_chars=len(text) - 1)
        self.assertEqual(cut["source"], text[:-1])
        self.assertEqual(cut["truncated"], f"showing the first {len(text) - 1} characters of a "
                         f"{len(text)}-character span -- narrow the line window (or read a smaller "
                         "symbol) for the rest")

    def test_errors_and_fallbacks(self):
        tree, ix = app_index(self, {"docs/guide.md": "g1\ng2\ng3\ng4\ng5\ng6\ng7\ng8\ng9\ng10",
                                    "b": "not me", "on": "not me"})
        self.assertIn("ambiguous", ix.read_source("b"))  # "Box", "back": never read raw
        self.assertEqual(ix.read_source("on")["label"], "one")  # a label substring wins
        for name in ("docs/guide.md", "/docs/guide.md", "docs\\guide.md", " docs/guide.md "):
            r = ix.read_source(name)
            self.assertEqual((r["id"], r["path"], r["kind"], r["not_indexed"]),
                             ("docs/guide.md", "docs/guide.md", "file", True), name)
        past = ix.read_source("docs/guide.md", 50, 60)
        self.assertEqual((past["start_line"], past["end_line"], past["source"]), (50, 10, ""))
        self.assertNotIn("window_note", past)
        inverted = ix.read_source("docs/guide.md", 50)
        self.assertEqual(inverted["window_note"],
                         "ignored window [50, 10] (start after end); showing the whole file")
        self.assertEqual(ix.read_source("nope.md"), {"error": "no symbol or file matching 'nope.md'"})
        os.remove(tree.path(APP))
        gone = ix.read_source("Box")
        self.assertEqual(gone["error"], f"source file not available at {tree.root}/{APP}")
        self.assertEqual(gone["id"], f"{APP}::Box#Class")
        with self.assertRaises(TypeError):
            ix.read_source("Box", "3")

    def test_raw_cap_holds_without_a_cap(self):
        tree, ix = app_index(self, {"big.txt": "x" * (READ_SOURCE_MAX_CHARS + 5)})
        r = ix.read_source("big.txt", max_chars=None)
        self.assertEqual(len(r["source"]), READ_SOURCE_MAX_CHARS)
        self.assertEqual(r["truncated"], f"showing the first 20000 characters of a 20005-character "
                         "file -- narrow with start_line/end_line")

    def test_reads_stay_inside_the_root(self):
        outer = Tree(self, {"secret.txt": "secret\n", "mod.py": "secret = 1\n"})
        tree = Tree(self, {"src/ok.py": "x = 1\n"})
        os.symlink(outer.path("secret.txt"), tree.path("link.txt"))
        os.symlink(outer.path("mod.py"), tree.path("src/linked.py"))
        rel_out = os.path.relpath(outer.path("mod.py"), tree.root)
        ix = CodeIndex(artifact(file("src/linked.py", item("secret_fn#Function0", start=1, end=1)),
                                file(rel_out, item("outside_fn#Function0", start=1, end=1))),
                       tree.root)
        for name in ("link.txt", os.path.relpath(outer.path("secret.txt"), tree.root)):
            self.assertEqual(ix.read_source(name)["error"],
                             f"no symbol or file matching {name!r}", name)
        for name in ("secret_fn", "outside_fn"):
            r = ix.read_source(name)
            self.assertNotIn("source", r)
            self.assertIn("resolves outside the project root", r["error"])


class SkimSource(unittest.TestCase):
    def test_pages(self):
        body = "".join(f"    v{n} = g({n})\n" for n in range(95))
        tree = Tree(self, {"m.py": "def g(n):\n    pass\n\ndef f():\n" + body})
        ix = CodeIndex(strelka2.analyze_directory(tree.root), tree.root)
        first = ix.skim_source("f")["skim"].split("\n")
        self.assertEqual((len(first), first[-1]),
                         (41, "[steps 1-40 of 95 -- call again with offset=40 for the next page]"))
        self.assertEqual(ix.skim_source("f", 40)["skim"].split("\n")[-1],
                         "[steps 41-80 of 95 -- call again with offset=80 for the next page]")
        last = ix.skim_source("f", 80)["skim"].split("\n")
        self.assertEqual((len(last), last[-1]), (16, "[steps 81-95 of 95]"))
        self.assertEqual(ix.skim_source("f", 95)["skim"],
                         "(offset 95 is past the end -- the outline has 95 steps)")
        self.assertEqual(ix.skim_source("f", -3), ix.skim_source("f"))
        self.assertEqual(ix.skim_source("f", "40"), ix.skim_source("f", 40))
        self.assertEqual(ix.skim_source("f", 40.9), ix.skim_source("f", 40))
        self.assertEqual(ix.skim_source("f", None), ix.skim_source("f"))
        with self.assertRaises(ValueError):
            ix.skim_source("f", "forty")
        self.assertIn("ambiguous", ix.skim_source(""))


class SkimOnARealMap(unittest.TestCase):
    def test_shapes(self):
        body = "".join(f"    v{n} = g({n})\n" for n in range(30))
        tree = Tree(self, {"m.py": "import os\nos.getcwd()\n\ndef f():\n" + body +
                           "\nclass K:\n    def a(self):\n        pass\n    def b(self):\n"
                           "        pass\n\nLIMIT = 3\n\ndef empty():\n    pass\n\ndef g(n):\n    pass\n"})
        ix = CodeIndex(strelka2.analyze_directory(tree.root), tree.root)
        f = ix.skim_source("f")
        self.assertEqual(len(f["skim"].split("\n")), 30)  # one page, no tail line
        self.assertNotIn("members", f)
        tail = ix.skim_source("f", 10)["skim"].split("\n")
        self.assertEqual((len(tail), tail[-1]), (21, "[steps 11-30 of 30]"))
        k = ix.skim_source("K")
        self.assertNotIn("skim", k)
        self.assertEqual([m["label"] for m in k["members"]], ["a", "b"])
        module = ix.skim_source("m.py")
        self.assertIn("skim", module)
        self.assertEqual([m["label"] for m in module["members"]], ["f", "K", "empty", "g"])
        e = ix.skim_source("empty")
        self.assertIsNone(e["skim"])
        self.assertEqual(e["note"], "no calls and no members here -- it's declarations/data only; "
                                    "read_source for the actual body")
        self.assertEqual(ix.skim_source("zzz"), {"error": "no symbol matching 'zzz'"})


class ListFiles(unittest.TestCase):
    def test_levels(self):
        data = artifact(file("top.py", item("t#Function0", start=1, end=2), line_count=3),
                        file("src/app.py"), file("src/sub/a.py"), file("src/sub/b.py"),
                        file("lib/x.py"))
        ix = CodeIndex(data)
        root = ix.list_files("")
        self.assertEqual(root["dir"], ".")
        self.assertEqual(root["subdirs"], [{"name": "lib", "files": 1}, {"name": "src", "files": 3}])
        self.assertEqual([f["path"] for f in root["files"]], ["top.py"])
        self.assertEqual(root["files"][0]["symbols"][0]["id"], "top.py::t#Function0")
        for path in ("src", "src/", "/src/", "  /src/ "):
            self.assertEqual(ix.list_files(path)["subdirs"], [{"name": "sub", "files": 2}], path)
        self.assertEqual([f["path"] for f in ix.list_files("src\\sub")["files"]],
                         ["src/sub/a.py", "src/sub/b.py"])
        self.assertEqual(ix.list_files("src")["dir"], "src")
        self.assertEqual(list(ix.list_files("lib")), ["dir", "subdirs", "files"])
        for path in (".", "src/app.py", "Src"):
            r = ix.list_files(path)
            self.assertEqual((r["subdirs"], r["files"]), ([], []), path)
        self.assertEqual(ix.list_files("Src")["note"],
                         'nothing under "Src" -- check the path (root is "").')

    def test_cap(self):
        for n, cut in ((200, False), (250, True)):
            ix = CodeIndex(artifact(*[file(f"d/f{i:03}.py") for i in range(n)]))
            r = ix.list_files("d")
            self.assertEqual(len(r["files"]), 200)
            self.assertEqual(r["files"][-1]["path"], "d/f199.py")
            if cut:
                self.assertEqual((r["files_truncated"], r["files_here_total"], r["note"]),
                                 (True, 250, "250 files directly in this dir; showing 200. "
                                             "(Unusual -- most trees nest deeper.)"))
            else:
                self.assertNotIn("note", r)

    def test_raw_mode(self):
        tree = Tree(self, {"README.md": "r", "docs/a.md": "a", "docs/deep/b.txt": "b",
                           "node_modules/x.js": "x", "Vendor/y.txt": "y", "mine/z.txt": "z",
                           ".tolvarignore": "mine\n"})
        ix = CodeIndex(artifact(), tree.root)
        root = ix.list_files("")
        self.assertEqual(root["subdirs"], [{"name": "docs", "files": 2}])
        self.assertEqual(sorted(f["path"] for f in root["files"]), [".tolvarignore", "README.md"])
        self.assertTrue(all(list(f) == ["path"] for f in root["files"]))
        self.assertIn("unindexed_repo", root)
        first = ix._all_repo_files()
        tree.write("late.md", "new")
        self.assertIs(ix._all_repo_files(), first)
        self.assertNotIn("late.md", first)
        nothing = CodeIndex(artifact()).list_files("")
        self.assertEqual((nothing["dir"], nothing["files"], nothing["note"]),
                         (".", [], 'nothing under "" -- check the path (root is "").'))


if __name__ == "__main__":
    unittest.main()
