"""The end-of-turn semantic delta check and the Python analyzer check."""

import os
import shutil
import sys
import tempfile
import types
import unittest

import editor
from _support import RootCase


class TestPyflakesErrors(RootCase):
    def test_counted_kinds_only_in_the_analyzer_order(self):
        p = self.write("a.py", "import os\nprint(nope)\nx = 1\nprint(nope)\n")
        self.assertEqual(editor._pyflakes_errors(p),
                         [("undefined name 'nope'", 2), ("undefined name 'nope'", 4)])
        self.assertEqual(editor._pyflakes_errors(self.write("b.py", "import os\n")), [])
        self.assertEqual(editor._pyflakes_errors(self.write("c.py", "def (:\n")), [])
        self.assertIsNone(editor._pyflakes_errors(self.write("d.py", b"\xff", "wb")))
        self.assertIsNone(editor._pyflakes_errors(self.path("missing.py")))
        self.assertEqual(len(editor._PYFLAKES_ERROR_TYPES), 11)

    def with_analyzer(self, api):
        saved = {k: sys.modules.get(k) for k in ("pyflakes", "pyflakes.api")}
        sys.modules["pyflakes.api"] = api
        self.addCleanup(lambda: [sys.modules.pop(k, None) if v is None else
                                 sys.modules.__setitem__(k, v) for k, v in saved.items()])

    def test_reporter_interface(self):
        class UndefinedName:
            message, message_args, lineno = "%s and %s", ("one",), 7  # a template that fails

        class UnusedImport:
            message, message_args, lineno = "%r unused", ("os",), 1

        seen = []

        def check(text, filename, reporter):
            seen.append((text, filename, type(reporter).__name__))
            reporter.syntaxError(filename, "msg", 1, 1, "text")
            reporter.unexpectedError(filename, "msg")
            reporter.flake(UnusedImport())
            reporter.flake(UndefinedName())

        self.with_analyzer(types.SimpleNamespace(check=check))
        p = self.write("e.py", "x\n")
        self.assertEqual(editor._pyflakes_errors(p), [("%s and %s", 7)])
        self.assertEqual(seen, [("x\n", p, "_Collector")])

    def test_no_analyzer_no_value(self):
        self.with_analyzer(None)  # import of pyflakes.api fails
        self.assertIsNone(editor._pyflakes_errors(self.write("f.py", "print(nope)\n")))

        def boom(*_):
            raise RuntimeError("analyzer crashed")

        self.with_analyzer(types.SimpleNamespace(check=boom))
        self.assertIsNone(editor._pyflakes_errors(self.write("f.py", "x\n")))


def fake_cc(root):
    """A `cc` first on the path: an error per line holding BAD, none at all (exit 2) for a
    file holding BROKEN, clean otherwise."""
    bindir = os.path.join(root, "_bin")
    os.makedirs(bindir, exist_ok=True)
    script = os.path.join(bindir, "cc")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nfor last; do :; done\n'
                'if grep -q BROKEN "$last"; then exit 2; fi\n'
                'grep -n BAD "$last" | while IFS=: read n rest; do '
                'echo "$last:$n:1: error: bad thing" >&2; done\n'
                'grep -q BAD "$last" && exit 1; exit 0\n')
    os.chmod(script, 0o755)
    return bindir


class TestCommitTimeCheck(RootCase):
    def setUp(self):
        super().setUp()
        self.write(".git/HEAD", "x")
        old = os.environ["PATH"]
        os.environ["PATH"] = fake_cc(self.root) + os.pathsep + old
        self.addCleanup(os.environ.__setitem__, "PATH", old)

    def test_only_introduced_errors_count(self):
        cases = [
            # (first touch, final) -> the line reported, or None
            ("int a;\n", "int a;\n", None),
            ("BAD\nint a;\n", "int a;\nBAD\n", None),                    # moved, not new
            ("BAD\nBAD\n", "BAD\nx\nBAD\nBAD\n", "x.c: c error: bad thing (line 4)"),
            ("BAD\n", "BAD\nBAD\n", "x.c: c error: bad thing (line 2)"),
            ("", "int a;\nBAD\n", "x.c: c error: bad thing (line 2)"),     # empty baseline
            (None, "BAD\n", "x.c: c error: bad thing (line 1)"),          # created this turn
            ("BAD\n", "BAD BROKEN\n", None),                              # final cannot be read
            ("BROKEN\n", "BAD\n", None),                                  # baseline cannot be read
        ]
        for before, after, want in cases:
            p = self.write("x.c", after)
            got = editor.commit_time_check({p: before})
            self.assertEqual(got, [want] if want else [], (before, after))
            self.assertEqual(self.read("x.c"), after)

    def test_clean_final_state_is_never_rewritten(self):
        p = self.write("clean.c", "int a;\n")
        ino = os.stat(p).st_ino
        self.assertEqual(editor.commit_time_check({p: "BAD\n"}), [])
        self.assertEqual(os.stat(p).st_ino, ino)

    def test_the_file_gets_its_exact_bytes_back(self):
        p = self.write("crlf.c", b"int a;\r\nBAD\r\n", "wb")
        os.chmod(p, 0o640)
        self.assertEqual(editor.commit_time_check({p: "int a;\n"}),
                         ["crlf.c: c error: bad thing (line 2)"])
        with open(p, "rb") as f:
            self.assertEqual(f.read(), b"int a;\r\nBAD\r\n")
        self.assertEqual(os.stat(p).st_mode & 0o777, 0o640)

    def test_files_without_a_checker_and_the_order_of_lines(self):
        a = self.write("a.c", "BAD\n")
        b = self.write("sub\\b.c", "BAD\n")  # a backslash in a POSIX file name
        header = self.write("h.h", "BAD\n")
        other = self.write("r.rb", "BAD\n")
        got = editor.commit_time_check({b: "", self.path("gone.c"): "", header: "", other: "", a: ""})
        self.assertEqual(got, ["b.c: c error: bad thing (line 1)", "a.c: c error: bad thing (line 1)"])

    def test_python_files_use_the_analyzer(self):
        p = self.write("m.py", "def f():\n    return nope\n")
        self.assertEqual(editor.commit_time_check({p: "def f():\n    return 1\n"}),
                         ["m.py: python error: undefined name 'nope' (line 2)"])
        self.assertEqual(editor.commit_time_check({p: "def f():\n    x = nope\n"}), [])
        self.assertEqual(editor._semantic_errfn(p, "python")[0], "python")
        self.assertIsNone(editor._semantic_errfn(self.write("h.hpp", ""), "cpp"))
        self.assertIsNone(editor._semantic_errfn(p, "ruby"))

    def outside_file(self, text):
        out = os.path.realpath(tempfile.mkdtemp(prefix="tolvar_editor_outside_"))
        self.addCleanup(shutil.rmtree, out, True)
        p = os.path.join(out, "x.c")
        with open(p, "w") as f:
            f.write(text)
        return p

    def untouched(self, p):
        st = os.stat(p)
        with open(p) as f:
            return f.read(), st.st_ino, st.st_mtime_ns

    def test_below_the_root_no_link_is_followed(self):
        # The turn edited x.c (or sub/x.c); since then the file or its directory became a
        # link out of the root. Nothing outside is checked, written or replaced.
        for swap in ("file", "directory"):
            with self.subTest(swap):
                outside = self.outside_file("BAD\n")
                seen = self.untouched(outside)
                if swap == "file":
                    p = self.path("x.c")
                    os.symlink(outside, p)
                else:
                    os.symlink(os.path.dirname(outside), self.path("sub"))
                    p = self.path("sub/x.c")
                self.assertEqual(editor.commit_time_check({p: "int a;\n"}, root=self.root), [])
                self.assertIsNone(editor._semantic_delta_check(p, "c", "int a;\n", root=self.root))
                self.assertEqual(self.untouched(outside), seen)
                os.remove(self.path("x.c") if swap == "file" else self.path("sub"))
        outside = self.outside_file("BAD\n")
        seen = self.untouched(outside)
        self.assertEqual(editor.commit_time_check({outside: "int a;\n"}, root=self.root), [])
        self.assertEqual(self.untouched(outside), seen)

    def test_a_link_swapped_in_during_the_baseline_run_is_not_written_through(self):
        outside = self.outside_file("kept\n")
        seen = self.untouched(outside)
        # This cc turns the file into a link out of the root while it checks the baseline.
        with open(os.path.join(self.root, "_bin", "cc"), "w") as f:
            f.write('#!/bin/sh\nfor last; do :; done\n'
                    'if grep -q SWAP "$last"; then ln -sf %s "$last"; exit 0; fi\n'
                    'grep -q BAD "$last" && { echo "$last:1:1: error: bad thing" >&2; exit 1; }\n'
                    'exit 0\n' % outside)
        p = self.write("x.c", "BAD\n")
        got = editor.commit_time_check({p: "SWAP\n"}, root=self.root)
        self.assertEqual(len(got), 1)
        self.assertTrue(got[0].startswith("x.c: the file could not be given its text back after "
                                          "the baseline check (a symbolic link stands on the way"),
                        got)
        self.assertEqual(self.untouched(outside), seen)
        self.assertTrue(os.path.islink(p))

    def test_below_the_root_the_check_is_unchanged(self):
        os.symlink(self.root, self.path("alias"))  # a link inside the root reaches its target
        p = self.write("crlf.c", b"int a;\r\nBAD\r\n", "wb")
        os.chmod(p, 0o640)
        for given in (p, self.path("alias/crlf.c")):
            self.assertEqual(editor.commit_time_check({given: "int a;\n"}, root=self.root),
                             ["crlf.c: c error: bad thing (line 2)"])
            with open(p, "rb") as f:
                self.assertEqual(f.read(), b"int a;\r\nBAD\r\n")
            self.assertEqual(os.stat(p).st_mode & 0o777, 0o640)
        self.assertEqual(editor.commit_time_check({p: "BAD\n"}, root=self.root), [])
        self.assertEqual(editor.commit_time_check({p + "\0/x.c": "int a;\n"}, root=self.root), [])

    @unittest.skipUnless(shutil.which("javac"), "javac missing")
    def test_real_java(self):
        os.environ["PATH"] = os.environ["PATH"].split(os.pathsep, 1)[1]
        p = self.write("src/A.java", "class A {\n  int f() { return missing; }\n}\n")
        got = editor.commit_time_check({p: "class A {\n  int f() { return 0; }\n}\n"})
        self.assertEqual(len(got), 1)
        self.assertTrue(got[0].startswith("A.java: java error: cannot find symbol"), got)
        self.assertTrue(got[0].endswith("(line 2)"), got)


if __name__ == "__main__":
    unittest.main()
