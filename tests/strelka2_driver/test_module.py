"""The map driver through the strelka2 module, as hosts and the agent module call it."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import strelka2

EXE = Path(os.environ.get("TOLVAR_BUILD_DIR", "build")) / "bin" / "strelka2"


def write(root, rel, text=""):
    p = Path(root) / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(text, encoding="utf-8")
    return p


class ModuleCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name).resolve()

    def tearDown(self):
        self._tmp.cleanup()


class AnalyzeDirectoryTest(ModuleCase):
    def test_the_same_artifact_as_the_command_line(self):
        write(self.root, "pkg/a.py", "from .b import g\n\nclass A:\n    def m(self):\n        g()\n")
        write(self.root, "pkg/b.py", "def g():\n    return [x for x in range(3)]\n")
        write(self.root, "web/x.js", "function k() { return fetch('/'); }\nk();\n")
        write(self.root, "README", "")
        write(self.root, "node_modules/m.js", "")
        cli = subprocess.run([str(EXE), str(self.root)], capture_output=True, check=True)
        self.assertEqual(strelka2.analyze_directory(self.root), json.loads(cli.stdout))
        self.assertEqual(strelka2.analyze_directory(str(self.root)), json.loads(cli.stdout))

    def test_progress_is_called_after_every_walked_file(self):
        write(self.root, "a.py", "x = 1\n")
        write(self.root, "b.txt")
        calls = []
        strelka2.analyze_directory(self.root, on_progress=lambda d, t: calls.append((d, t)))
        self.assertEqual(calls, [(1, 2), (2, 2)])
        calls.clear()
        strelka2.analyze_directory(self.root / "empty", on_progress=lambda *a: calls.append(a))
        self.assertEqual(calls, [])

    def test_the_transform_result_is_ignored_and_its_changes_stay(self):
        write(self.root, "m.py", "def f():\n    pass\n\nf()\n")
        seen = []

        def drop_calls(results):
            seen.append([sorted(r) for r in results])
            for r in results:
                r["calls"] = []
            return "ignored"

        doc = strelka2.analyze_directory(self.root, pre_edge_transform=drop_calls)
        self.assertIn("calls", seen[0][0])
        self.assertTrue(all("resolved" in i for r in doc["files"] for i in r["imports"]))
        self.assertEqual(doc["edges"], [])
        self.assertEqual(doc["external_calls"], {})
        self.assertTrue(strelka2.analyze_directory(self.root)["edges"])

    def test_a_callback_error_reaches_the_caller(self):
        write(self.root, "a.py", "x = 1\n")

        def stop(done, total):
            raise KeyError("stop here")

        with self.assertRaises(KeyError):
            strelka2.analyze_directory(self.root, on_progress=stop)

    def test_skip_dirs_replaces_the_defaults(self):
        write(self.root, "node_modules/a.js", "f();\n")
        write(self.root, "Keep/b.py", "x = 1\n")
        paths = lambda doc: sorted(f["path"] for f in doc["files"])
        self.assertEqual(paths(strelka2.analyze_directory(self.root, skip_dirs=set())),
                         ["Keep/b.py", "node_modules/a.js"])
        doc = strelka2.analyze_directory(self.root, skip_dirs={"KEEP"})
        self.assertEqual((paths(doc), doc["skipped_dirs"]), (["node_modules/a.js"], ["Keep"]))

    def test_file_names_that_are_not_utf8_reach_python_escaped(self):
        with open(os.fsencode(str(self.root)) + b"/caf\xe9.py", "wb") as f:
            f.write(b"x = 1\n")
        doc = strelka2.analyze_directory(self.root)
        self.assertEqual([f["path"] for f in doc["files"]], ["caf\udce9.py"])


class WalkTest(ModuleCase):
    def test_iter_files_is_lazy_and_yields_joined_paths(self):
        write(self.root, "keep/a.py")
        write(self.root, "old/b.py")
        walk = strelka2.iter_files(self.root)
        write(self.root, ".tolvarignore", "old\n")  # read only at the first next()
        got = sorted(walk)
        self.assertEqual(got, [self.root / ".tolvarignore", self.root / "keep" / "a.py"])
        self.assertTrue(all(isinstance(p, Path) for p in got))
        cwd = os.getcwd()
        os.chdir(self.root)
        try:
            self.assertEqual(sorted(strelka2.iter_files("keep", skip_dirs=[])),
                             [Path("keep/a.py")])
        finally:
            os.chdir(cwd)

    def test_load_ignore_and_find_skipped_dirs(self):
        write(self.root, ".tolvarignore", "Backups\n# x\n\n bak2 \n\xff\n")
        (self.root / "backups").mkdir()
        (self.root / "a" / "BAK2").mkdir(parents=True)
        self.assertEqual(strelka2.load_ignore(self.root), {"Backups", "bak2", "\xff"})
        self.assertEqual(strelka2.load_ignore(self.root / "nope"), set())
        self.assertEqual(strelka2.find_skipped_dirs(self.root, strelka2.DEFAULT_SKIP_DIRS),
                         ["a/BAK2", "backups"])
        (self.root / ".tolvarignore").write_bytes(b"bad\xffname\n")
        self.assertEqual(strelka2.load_ignore(self.root), {"bad\ufffdname"})

    def test_classify_and_analyze_and_other_files_list(self):
        ok = strelka2.classify_and_analyze(write(self.root, "pkg/m.py", "x = 1\n"), self.root)
        self.assertEqual((ok[0], ok[1]["path"]), ("ok", "pkg/m.py"))
        self.assertEqual(strelka2.classify_and_analyze(write(self.root, "n.md"), self.root),
                         ("no_grammar", None))
        blob = write(self.root, "b.py", "x" * 10001)
        self.assertEqual(strelka2.classify_and_analyze(blob, self.root), ("data_blob", None))
        status, detail = strelka2.classify_and_analyze(self.root / "gone.py", self.root)
        self.assertEqual(status, "parse_error")
        self.assertTrue(detail.startswith("FileNotFoundError: [Errno 2] "), detail)
        names = [f"f{i:03}" for i in range(302)] + ["f000"]
        listed = strelka2.other_files_list(names)
        self.assertEqual((len(listed), listed[0], listed[-1]), (301, "f000", "... (+2 more)"))
        self.assertEqual((strelka2.OTHER_FILES_MAX, strelka2.SKIPPED_DIRS_MAX), (300, 50))

    def test_thinners_return_new_lists_of_the_same_records(self):
        calls = [{"caller": "m", "callee": "f"}, {"caller": "m", "callee": "f"},
                 {"caller": "m", "callee": "g"}, {"caller": "m", "callee": "f"}]
        kept = strelka2.dedupe_calls_by_edge(calls)
        self.assertEqual([c["callee"] for c in kept], ["f", "g"])
        self.assertIs(kept[1], calls[2])
        pruned = strelka2.dedupe_consecutive_calls_by_caller(calls)
        self.assertEqual(len(pruned), 1)
        self.assertIs(pruned[0], calls[0])
        self.assertIsNot(pruned, calls)


class MainTest(ModuleCase):
    def run_main(self, *args):
        code = "import sys, strelka2; sys.argv = sys.argv[1:]; strelka2.main()"
        return subprocess.run([sys.executable, "-c", code, "strelka2", *map(str, args)],
                              capture_output=True, env=os.environ)

    def test_main_runs_the_command_line(self):
        src = self.root / "src"
        write(src, "a.py", "def f():\n    pass\n\nf()\n")
        write(src, "notes.txt")
        out = self.root / "m.json"
        r = self.run_main(src, "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), f"Wrote structure for 1 file(s), 1 resolved call "
                                            f"edge(s) to {out} (1 unindexed)\n")
        self.assertEqual(json.loads(out.read_text()), strelka2.analyze_directory(src))
        r = self.run_main(self.root / "nope")
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, f"error: {self.root / 'nope'} does not exist\n"))
        self.assertEqual(self.run_main("--bogus").returncode, 2)
        self.assertEqual(self.run_main("-h").returncode, 0)


if __name__ == "__main__":
    unittest.main()
