"""The live re-analysis: dispatch between the incremental and the full path, the verify
mode, the live walk over the parse cache, the inventory and the re-index."""
import json
import os
import random
import unittest

import murvik
import strelka2

from _live import Tree, captured_stderr, env, session, source_of

PREFIX = "[tolvar-incremental]"

SMALL = {
    "pkg/__init__.py": "",
    "pkg/models.py": '"""m1"""\nclass Base:\n    def run(self):\n        return 1\n',
    "pkg/views.py": '"""v1"""\nfrom .models import Base\n\n\nclass View(Base):\n'
                    "    def show(self):\n        return self.run()\n",
    "README.md": "notes\n",
}

# One small project per analysed language, with calls, imports and bases across files.
EVERY_LANGUAGE = {
    "py/models.py": "class Base:\n    def run(self):\n        return helper()\n\n\n"
                    "def helper():\n    return 1\n",
    "py/views.py": "from .models import Base, helper\n\n\nclass View(Base):\n"
                   "    def show(self):\n        self.run()\n        return helper()\n",
    "py/__init__.py": "",
    "web/lib.js": "export function helper() { return 1; }\nexport class Base { run() {} }\n",
    "web/app.js": "import { helper, Base } from './lib.js';\nclass View extends Base {\n"
                  "  show() { this.run(); return helper(); }\n}\n",
    "ts/lib.ts": "export function helper(): number { return 1; }\n",
    "ts/app.ts": "import { helper } from './lib';\nexport function main(): void { helper(); }\n",
    "ui/view.tsx": "import { helper } from '../ts/lib';\n"
                   "export function View() { return <div>{helper()}</div>; }\n",
    "go/util.go": "package main\n\nfunc helper() int { return 1 }\n",
    "go/main.go": "package main\n\nfunc main() { helper() }\n",
    "rs/lib.rs": "pub struct Base;\nimpl Base {\n    pub fn run(&self) {}\n}\n"
                 "pub fn helper() -> i32 { 1 }\n",
    "rs/main.rs": "mod lib;\nuse lib::{Base, helper};\nfn main() {\n    let b = Base;\n"
                  "    b.run();\n    helper();\n}\n",
    "java/Base.java": "class Base {\n    void run() {}\n    static int helper() { return 1; }\n}\n",
    "java/View.java": "class View extends Base {\n    void show() {\n        run();\n"
                      "        Base.helper();\n    }\n}\n",
    "c/util.h": "int helper(void);\n",
    "c/util.c": '#include "util.h"\nint helper(void) { return 1; }\n',
    "c/main.c": '#include "util.h"\nint main(void) { return helper(); }\n',
    "cpp/base.hpp": "class Base {\npublic:\n    void run();\n};\nint helper();\n",
    "cpp/base.cpp": '#include "base.hpp"\nvoid Base::run() { helper(); }\nint helper() { return 1; }\n',
    "cpp/view.cpp": '#include "base.hpp"\nclass View : public Base {\npublic:\n'
                    "    void show() { run(); }\n};\n",
    "rb/base.rb": "class Base\n  def run\n    helper\n  end\n\n  def helper\n    1\n  end\nend\n",
    "rb/view.rb": "require_relative 'base'\nclass View < Base\n  def show\n    run\n  end\nend\n",
    "cs/Base.cs": "namespace App {\n  public class Base {\n    public void Run() { Helper(); }\n"
                  "    public static int Helper() { return 1; }\n  }\n}\n",
    "cs/View.cs": "namespace App {\n  public class View : Base {\n"
                  "    public void Show() { Run(); Base.Helper(); }\n  }\n}\n",
    "docs/README.md": "not code\n",
    # Calls that turn on a header's static function, an overload's arity, a class nested
    # in its caller, a loop name, a literal receiver and two imports of one name.
    "c/sub.h": "static inline int sub_retain(int x) { return x + 1; }\n",
    "c/mid.h": '#include "sub.h"\n',
    "c/parse.c": '#include "mid.h"\nint parse(void) { return sub_retain(1); }\n',
    "java/Objs.java": "class Objs {\n    static int req(int o) { return o; }\n"
                      "    static int req(int o, String m) { return o; }\n}\n",
    "java/Use.java": "class Use {\n    void go() {\n        Objs.req(1);\n        Objs.req(1, \"m\");\n"
                     "        \"JP\".equals(null);\n    }\n}\n",
    "py/nest.py": "from .models import helper\n\ndef go(hooks):\n    class Base:\n        pass\n"
                  "    Base()\n    for helper in hooks:\n        helper()\n    'x'.run()\n",
    "py/posixpath.py": "def split(p):\n    pass\n",
    "py/ntpath.py": "def split(p):\n    pass\n",
    "py/osmod.py": "import sys\nif sys.platform == 'win32':\n    from . import ntpath as path\n"
                   "else:\n    from . import posixpath as path\n\ndef makedirs(p):\n    path.split(p)\n",
    # Names reached through imports: a re-export, a dotted module path and base, super().
    "top/__init__.py": "from .report import helper\nfrom .case import *\n",
    "top/report.py": "def helper():\n    return 1\n",
    "top/case.py": "class Base:\n    def run(self):\n        pass\n",
    "reuse.py": "from top import helper\nimport top.case\nimport top\n\n\n"
                "class View(top.case.Base):\n    def show(self):\n        super().run()\n"
                "        return helper()\n\n\ndef make():\n    return top.Base()\n",
    "web/index.js": "export { helper as aid } from './lib.js';\nexport * from './lib.js';\n",
    "web/use.js": "import { aid, Base } from './index.js';\naid();\nnew Base();\n",
}
NAMES = ("helper", "Helper", "run", "Run", "Base", "show", "View", "sub_retain", "req", "split",
         "ntpath")


def analyze(s, root, **variables):
    """One dispatch call under the given variables; the artifact and what went to stderr."""
    with env(**variables), captured_stderr() as err:
        out = murvik._incremental_analyze(s, root)
    return out, err.getvalue()


def text(artifact):
    return json.dumps(artifact)


def batch(root):
    return strelka2.analyze_directory(root)


class DispatchTest(unittest.TestCase):
    def test_only_exact_values_switch_the_path_and_the_verify_mode(self):
        tree = Tree(self, SMALL)
        rows = [  # (TABLES, VERIFY, v2 ran)
            (None, None, True), ("", None, True), ("false", None, True), ("00", None, True),
            ("1", "true", True), ("0", None, False), ("0", "1", False),
        ]
        for tables, verify, v2 in rows:
            with self.subTest(tables=tables, verify=verify):
                s = session()
                out, err = analyze(s, tree.root, TOLVAR_INCREMENTAL_TABLES=tables,
                                   TOLVAR_INCREMENTAL_VERIFY=verify)
                self.assertEqual(err, "")
                self.assertEqual("v2state" in s._parse_cache, v2)
                self.assertEqual(text(out), text(batch(tree.root)))

    def test_verify_with_equal_texts_serves_v2_and_keeps_the_state(self):
        tree = Tree(self, SMALL)
        s = session(tree.root)
        analyze(s, tree.root)
        tree.write("pkg/models.py", '"""m2"""\nclass Base:\n    def run(self):\n        return 2\n')
        out, err = analyze(s, tree.root, TOLVAR_INCREMENTAL_VERIFY="1")
        self.assertEqual(err, "")
        self.assertTrue(s._parse_cache["v2state"]["meta"])
        self.assertEqual(source_of(out, "pkg/models.py"), "m2")

    def stale_state_session(self, tree, mutate):
        """A session whose incremental state was changed behind the cache's back."""
        s = session()
        analyze(s, tree.root)
        packed = murvik._pack_incremental_cache(s._parse_cache)
        mutate(packed["v2state"])
        s._parse_cache = murvik._unpack_incremental_cache(packed)
        return s

    def test_a_divergence_serves_v1_wipes_the_state_and_the_next_call_starts_cold(self):
        tree = Tree(self, SMALL)
        key = tree.path("pkg/models.py")

        def reorder(state):  # same content, keys in another order
            post = state["post"][key]
            state["post"][key] = dict(reversed(list(post.items())))

        s = self.stale_state_session(tree, reorder)
        out, err = analyze(s, tree.root, TOLVAR_INCREMENTAL_VERIFY="1")
        v1 = len(text(out))
        self.assertEqual(err.splitlines(), [
            f"{PREFIX} VERIFY DIVERGENCE ({v1} vs {v1} chars) -- serving v1, wiping v2 state"])
        self.assertEqual(text(out), text(batch(tree.root)))
        self.assertNotIn("v2state", s._parse_cache)
        out, err = analyze(s, tree.root, TOLVAR_INCREMENTAL_VERIFY="1")
        self.assertEqual(err, "")
        self.assertIn("v2state", s._parse_cache)

    def test_a_v2_failure_falls_back_to_v1(self):
        tree = Tree(self, SMALL)
        key = tree.path("pkg/views.py")
        s = self.stale_state_session(tree, lambda state: state["frag"].pop(key))
        tree.touch("pkg/models.py")
        out, err = analyze(s, tree.root)
        self.assertEqual(len(err.splitlines()), 1)
        self.assertRegex(err, rf"^{PREFIX.replace('[', '[[]')} v2 failed \(\w+Error: .+\) -- "
                              r"falling back to v1, wiping v2 state\n$")
        self.assertEqual(text(out), text(batch(tree.root)))
        self.assertNotIn("v2state", s._parse_cache)

    def test_only_a_v1_error_leaves_the_dispatcher(self):
        tree = Tree(self, SMALL)
        for tables in (None, "0"):
            with self.subTest(tables=tables):
                old = murvik.CodeIndex({"schema": 3, "root": "", "files": [], "edges": []})
                s = session(tree.root, index=old)
                with env(TOLVAR_JOBS="many", TOLVAR_INCREMENTAL_TABLES=tables), \
                        captured_stderr() as err, self.assertRaises(ValueError):
                    murvik._reindex_after_write(s, old, tree.root)
                self.assertIs(s.index, old)
                self.assertEqual(PREFIX in err.getvalue(), tables is None)


class EquivalenceTest(unittest.TestCase):
    def test_a_random_edit_sequence_over_every_language_never_diverges(self):
        tree = Tree(self, EVERY_LANGUAGE)
        rng = random.Random(16)
        s = session(tree.root)
        removed = {}
        for step in range(40):
            live = sorted(set(EVERY_LANGUAGE) - set(removed))
            op = rng.random()
            if op < 0.12 and removed:
                rel = rng.choice(sorted(removed))
                tree.write(rel, removed.pop(rel))
            elif op < 0.22:
                rel = rng.choice(live)
                removed[rel] = tree.read(rel)
                tree.remove(rel)
            elif op < 0.3:
                rel = rng.choice(live)
                stem, ext = os.path.splitext(rel)
                tree.write(f"{stem}_copy{step}{ext}", tree.read(rel))
            else:  # rename a name in one file: a definition or a use moves
                rel = rng.choice(live)
                body = tree.read(rel)
                name = rng.choice(NAMES)
                new = name + "2" if rng.random() < 0.6 else name
                body = body.replace(name + "2", name) if new == name else body.replace(name, new)
                tree.write(rel, body)
            tables = "0" if step % 9 == 8 else None  # a full run now and then
            out, err = analyze(s, tree.root, TOLVAR_INCREMENTAL_VERIFY="1",
                               TOLVAR_INCREMENTAL_TABLES=tables)
            self.assertEqual(err, "", f"step {step}")
            if step % 5 == 4:
                self.assertEqual(text(out), text(batch(tree.root)), f"step {step}")


class LiveWalkTest(unittest.TestCase):
    def test_parsing_follows_the_stat_key_not_the_content(self):
        tree = Tree(self, SMALL)
        s = session()
        analyze(s, tree.root)
        tree.rewrite_same_stat("pkg/models.py", SMALL["pkg/models.py"].replace("m1", "mX"))
        for tables in (None, "0"):
            out, _ = analyze(s, tree.root, TOLVAR_INCREMENTAL_TABLES=tables)
            self.assertEqual(source_of(out, "pkg/models.py"), "m1")
        tree.touch("pkg/models.py")
        out, _ = analyze(s, tree.root)
        self.assertEqual(source_of(out, "pkg/models.py"), "mX")

    def test_files_that_leave_the_index_and_the_tree(self):
        tree = Tree(self, SMALL)
        s = session()
        analyze(s, tree.root)
        tree.write("pkg/models.py", "x = '" + "a" * 10001 + "'\n")
        tree.remove("README.md")
        out, _ = analyze(s, tree.root)
        self.assertEqual(out["unindexed"], [{"path": "pkg/models.py", "reason": "data_blob"}])
        self.assertEqual(out["other_files"], ["pkg/models.py"])
        cache = s._parse_cache
        self.assertNotIn(tree.path("pkg/models.py"), cache["results"])
        self.assertNotIn(tree.path("README.md"), cache["sig"])
        self.assertNotIn(tree.path("README.md"), cache["unindexed"])
        self.assertFalse(murvik._signatures_moved(s, tree.root))
        self.assertEqual(text(out), text(batch(tree.root)))

    def test_the_state_directory_is_skipped_and_listed(self):
        tree = Tree(self, {"a.py": "x = 1\n", ".tolvar/incremental_cache.json": "{}",
                           ".tolvar/notes/n.md": "note"})
        out, _ = analyze(None, tree.root)
        self.assertEqual(out["skipped_dirs"], [".tolvar"])
        self.assertNotIn("other_files", out)
        self.assertEqual([f["path"] for f in out["files"]], ["a.py"])

    def test_the_caps_of_the_inventory(self):
        for count in (300, 301):
            with self.subTest(count=count):
                tree = Tree(self, {f"d/f{i:03}.txt": "" for i in range(count)})
                out, _ = analyze(None, tree.root)
                self.assertEqual(len(out["unindexed"]), 300)
                self.assertEqual(out.get("unindexed_total"), 301 if count > 300 else None)
                self.assertEqual(out["other_files"][-1],
                                 "... (+1 more)" if count > 300 else "d/f299.txt")

    def test_a_host_supplied_file_list_stays_listed(self):
        tree = Tree(self, {"a.py": "x = 1\n", "img.png": "png"})
        for listed, expected in ((["z.bin", "... (+4 more)"], ["img.png", "z.bin"]), ([], ["img.png"])):
            prior = murvik.CodeIndex({"schema": 3, "root": tree.root, "files": [], "edges": [],
                                      "other_files": listed, "other_files_from_tree": True})
            out, _ = analyze(session(index=prior), tree.root)
            self.assertEqual(out["other_files"], expected)
            self.assertIs(out["other_files_from_tree"], True)
        tree.remove("img.png")
        prior = murvik.CodeIndex({"schema": 3, "root": tree.root, "files": [], "edges": [],
                                  "other_files": [], "other_files_from_tree": True})
        out, _ = analyze(session(index=prior), tree.root)
        self.assertEqual((out["other_files"], out["other_files_from_tree"]), ([], True))
        self.assertNotIn("unindexed", out)

    def test_an_empty_project(self):
        tree = Tree(self)
        out, _ = analyze(None, tree.root)
        self.assertEqual(list(out), ["schema", "root", "files", "edges", "references",
                                     "inheritance", "external_calls", "defs", "flow",
                                     "third_party"])
        self.assertEqual(out["files"], [])


class ReindexTest(unittest.TestCase):
    def test_the_session_gets_a_new_index_over_the_new_artifact(self):
        tree = Tree(self, SMALL)
        first = murvik._reindex_after_write(None, None, tree.root)
        self.assertEqual(str(first.source_root), first.raw["root"])  # from the artifact
        s = session(tree.root, index=first)
        a = murvik._reindex_after_write(s, first, tree.root)
        b = murvik._reindex_after_write(s, a, tree.root)
        self.assertIs(s.index, b)
        self.assertIsNot(a, b)
        self.assertEqual(a.raw, b.raw)
        tree.write("pkg/views.py", SMALL["pkg/views.py"].replace("v1", "v2"))
        c = murvik._reindex_after_write(s, b, tree.root)
        self.assertEqual(source_of(c.raw, "pkg/views.py"), "v2")
        self.assertEqual(source_of(b.raw, "pkg/views.py"), "v1")
        self.assertIn("pkg/views.py::View#Class", c.nodes)


class UnchangedInputsTest(unittest.TestCase):
    """A re-analysis that finds the files as the live index was built for keeps that index
    (or its artifact's core, when only the inventory moved); what it serves is still what
    a re-analysis from nothing gives."""

    def assert_current(self, ix, root):
        self.assertEqual(text(ix.raw), text(analyze(None, root)[0]))
        fresh = murvik.CodeIndex(json.loads(text(ix.raw)), root)
        for table in ("nodes", "callers_of", "other_files", "unindexed", "skipped_dirs"):
            self.assertEqual(getattr(ix, table), getattr(fresh, table), table)

    def test_moved_stats_new_other_files_and_skipped_dirs(self):
        tree = Tree(self, dict(SMALL, **{"web/page.html": "<p id='one'>x</p>\n"}))
        s = session(tree.root)
        ix = murvik._reindex_after_write(s, None, tree.root)
        ix.markup()
        steps = [
            ("a code file touched", lambda: tree.touch("pkg/models.py")),
            ("a code file written back as it was",
             lambda: tree.write("pkg/views.py", SMALL["pkg/views.py"])),
            ("markup that changed", lambda: tree.write("web/page.html", "<p id='two'>x</p>\n")),
            ("a new file the map does not index", lambda: tree.write("notes.txt", "n\n")),
            ("a skipped directory", lambda: tree.write(".tolvar/ledger.jsonl", "")),
            ("a code file that changed",
             lambda: tree.write("pkg/models.py", SMALL["pkg/models.py"].replace("m1", "m2"))),
            ("a code file removed", lambda: tree.remove("pkg/views.py")),
        ]
        anchor = "#one"
        for label, change in steps:
            with self.subTest(label):
                change()
                if label == "markup that changed":
                    anchor = "#two"
                ix = murvik._reindex_after_write(s, ix, tree.root)
                self.assert_current(ix, tree.root)
                self.assertEqual(sorted(ix.markup()["anchors"]), [anchor, "p"])

    def test_a_stamped_index_is_not_kept(self):
        tree = Tree(self, SMALL)
        s = session(tree.root)
        ix = murvik._reindex_after_write(s, None, tree.root)
        ix.apply_observed({"collapsed": [{"callee": "pkg/models.py::Base#Class.run#Method"}],
                           "dynamic": []})
        self.assertTrue(ix._observed_node_ids)
        tree.touch("pkg/models.py")
        again = murvik._reindex_after_write(s, ix, tree.root)
        self.assertEqual(again._observed_node_ids, set())
        self.assert_current(again, tree.root)


class HostThreadTest(unittest.TestCase):
    def test_a_host_thread_reads_and_saves_the_cache_while_it_is_updated(self):
        import threading
        tree = Tree(self, SMALL)
        s = session()
        analyze(s, tree.root)
        cache, stop, seen = s._parse_cache, threading.Event(), []

        def poll():
            while not stop.is_set():
                seen.append(len(cache["results"]) + len(murvik._pack_incremental_cache(cache)))

        reader = threading.Thread(target=poll)
        reader.start()
        try:
            for i in range(15):
                tree.write(f"pkg/extra{i}.py", f"def f{i}():\n    return {i}\n")
                out, err = analyze(s, tree.root)
                self.assertEqual(err, "")
        finally:
            stop.set()
            reader.join()
        self.assertTrue(seen)
        self.assertEqual(len(cache["results"]), len(out["files"]))


class SignatureTest(unittest.TestCase):
    def expected(self, tree, rels):
        import hashlib
        lines = []
        for rel in rels:
            st = os.stat(tree.path(rel))
            lines.append(f"{rel}:{st.st_mtime_ns}:{st.st_size}")
        return hashlib.sha1("\n".join(sorted(lines)).encode()).hexdigest()

    def test_the_signature_is_the_hash_of_the_sorted_stat_lines(self):
        tree = Tree(self)
        self.assertEqual(murvik._project_signature(tree.root), self.expected(tree, []))
        files = {"a.py": "x = 1\n", "b/c.txt": "c", "b/d.png": "d"}
        for rel, body in files.items():
            tree.write(rel, body)
        self.assertEqual(murvik._project_signature(tree.root), self.expected(tree, files))

    def test_what_moves_the_signature_and_the_sweep(self):
        tree = Tree(self, {"a.py": "x = 1\n", "README": "r", ".tolvarignore": "gen\n"})
        s = session()
        analyze(s, tree.root)
        base = murvik._project_signature(tree.root)
        self.assertFalse(murvik._signatures_moved(s, tree.root))
        quiet = [".tolvar/incremental_cache.json", ".git/HEAD", "node_modules/x.js",
                 "gen/out.py", "sub/Vendor/lib.py"]
        for rel in quiet:
            tree.write(rel, "x")
        self.assertEqual(murvik._project_signature(tree.root), base)
        self.assertFalse(murvik._signatures_moved(s, tree.root))
        for change in ("touch", "add", "remove"):
            with self.subTest(change=change):
                if change == "touch":
                    tree.touch("README")
                elif change == "add":
                    tree.write("image.png", "p")
                else:
                    tree.remove("a.py")
                self.assertNotEqual(murvik._project_signature(tree.root), base)
                self.assertTrue(murvik._signatures_moved(s, tree.root))
                analyze(s, tree.root)
                self.assertFalse(murvik._signatures_moved(s, tree.root))
                base = murvik._project_signature(tree.root)

    def test_a_session_without_a_cache_has_moved(self):
        tree = Tree(self, {"a.py": "x = 1\n"})
        self.assertTrue(murvik._signatures_moved(session(), tree.root))


if __name__ == "__main__":
    unittest.main()
