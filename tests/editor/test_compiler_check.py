"""The compiler check: build contexts, the command lines, and reading real and scripted
compiler output."""

import os
import re
import shutil
import stat
import tempfile
import unittest

import editor
from _support import RootCase


class TestContexts(RootCase):
    def test_repo_root(self):
        self.write("repo/.git/HEAD", "x")
        f = self.write("repo/a/b/x.c", "")
        self.assertEqual(str(editor._repo_root(f)), self.path("repo"))
        self.assertEqual(str(editor._repo_root(self.path("repo/a"))), self.path("repo"))
        self.write("wt/.git", "gitdir: elsewhere")  # a work tree's .git file
        self.assertEqual(str(editor._repo_root(self.write("wt/y.c", ""))), self.path("wt"))
        lone = self.write("lone/z.c", "")
        if not any(os.path.exists(os.path.join(d, ".git")) for d in self.ancestors(lone)):
            self.assertEqual(str(editor._repo_root(lone)), self.path("lone"))

    @staticmethod
    def ancestors(p):
        d = os.path.dirname(p)
        while True:
            yield d
            if os.path.dirname(d) == d:
                return
            d = os.path.dirname(d)

    def test_cpp_context(self):
        self.write("r/.git/HEAD", "x")
        os.makedirs(self.path("r/include"))
        at_root = self.write("r/main.cpp", "")
        self.assertEqual(editor._cpp_context(at_root),
                         (["-I", self.path("r"), "-I", self.path("r/include")], self.path("r")))
        os.makedirs(self.path("r/src"))
        deep = self.write("r/src/m/x.cxx", "")
        self.assertEqual(editor._cpp_context(deep)[0],
                         ["-I", self.path("r"), "-I", self.path("r/include"), "-I", self.path("r/src"),
                          "-I", self.path("r/src/m")])
        for ext in [".c++", ".cp", ".CC", ".c"]:
            self.assertIsNotNone(editor._cpp_context(self.write("r/f" + ext, "")), ext)
        for ext in [".h", ".hpp", ".txt"]:
            self.assertIsNone(editor._cpp_context(self.write("r/f" + ext, "")), ext)

    def test_java_context(self):
        self.write("x/.git/HEAD", "x")
        good = self.write("x/a/b/F.java", "// c\n  package a.b;\nclass F {}\n")
        self.assertEqual(editor._java_context(good), (["-sourcepath", self.path("x")], self.path("x")))
        off = self.write("x/c/b/F.java", "package a.b;\n")
        self.assertEqual(editor._java_context(off)[0], ["-sourcepath", self.path("x/c/b")])
        for text in ["class F {}\n", "int y; package a.b;\n"]:
            p = self.write("x/a/b/G.java", text)
            self.assertEqual(editor._java_context(p)[0], ["-sourcepath", self.path("x/a/b")])
        os.makedirs(self.path("x/target/classes"))
        self.write("x/target/dependency/lib.jar", "")
        self.write("x/target/dependency/notes.txt", "")
        args = editor._java_context(good)[0]
        self.assertEqual(args[2:], ["-cp", self.path("x/target/classes") + ";" +
                                    self.path("x/target/dependency/lib.jar")])
        self.assertIsNone(editor._java_context(self.write("x/B.java", b"\xff", "wb")))
        self.assertIsNone(editor._java_context(self.path("x/missing.java")))
        self.assertIsNone(editor._java_context(self.write("x/a.kt", "")))

    def test_table(self):
        self.assertEqual(list(editor._COMPILER_LANGS), ["cpp", "c", "java"])
        cpp = editor._COMPILER_LANGS["cpp"]
        self.assertEqual(list(cpp), ["exe", "std", "diag", "context", "label"])
        self.assertEqual(cpp["exe"], ("c++", "g++", "clang++"))
        self.assertEqual(editor._COMPILER_LANGS["java"]["std"], None)
        self.assertIs(cpp["diag"], editor._GCC_DIAG)
        self.assertEqual(editor._find_exe(("no-such-compiler", "sh")), shutil.which("sh"))
        self.assertIsNone(editor._find_exe(("no-such-compiler",)))


class TestCompileErrors(RootCase):
    def fake_compiler(self, script):
        p = self.write("bin/fakecc", "#!/bin/sh\n" + script)
        os.chmod(p, 0o755)
        return p

    def run_fake(self, script, lang="c"):
        src = self.write("src/x.c", "int x;\n")
        return editor._compile_errors(self.fake_compiler(script), lang, editor._COMPILER_LANGS[lang],
                                      src, ([], self.root))

    def test_reading_the_output(self):
        cases = [
            ("echo 'x.c:3:1: error: boom' >&2; exit 0", []),
            ("echo 'C:\\\\x.c:12:10: fatal error: missing.h: No such file  ' >&2; exit 1",
             [("missing.h: No such file", 12)]),
            ("echo 'x.c:2:1: warning: w' >&2; echo 'x.c:4:2: error:' >&2; echo '  next line'; exit 1",
             [("next line", 4)]),  # \s* after "error:" crosses the line end
            ("echo 'cc: error: unrecognized option' >&2; exit 1", None),
            ("exit 1", None),
            ("echo 'a.c:1:1: error: first' >&2; echo 'b.c:2:2: error: second'; exit 1",
             [("first", 1), ("second", 2)]),
        ]
        for script, want in cases:
            self.assertEqual(self.run_fake(script), want, script)

    def test_command_line_has_no_shell_and_fixed_flags(self):
        out = self.path("args.txt")
        self.run_fake(f'printf "%s\\n" "$@" > {out}; exit 0')
        with open(out) as f:
            args = f.read().split("\n")[:-1]
        self.assertEqual(args, ["-fsyntax-only", "-std=gnu11", "-w", "-fno-diagnostics-color",
                                self.path("src/x.c")])

    def test_the_given_row_decides_flag_and_pattern(self):
        src = self.write("src/x.c", "int x;\n")
        out = self.path("args.txt")
        cc = self.fake_compiler(f'printf "%s\\n" "$@" > {out}; echo "E|5|bad one" >&2; '
                                'echo "x.c:1:1: error: builtin" >&2; exit 1')
        own = dict(editor._COMPILER_LANGS["c"], std="-std=c99",
                   diag=re.compile(r"^e\|(?P<line>\d+)\|(?P<msg>.+)", re.I | re.M))
        self.assertEqual(editor._compile_errors(cc, "c", own, src, ([], self.root)), [("bad one", 5)])
        with open(out) as f:
            self.assertEqual(f.read().split("\n")[1], "-std=c99")
        no_std = dict(own, std=None, diag=r":(?P<line>\d+):\d+: error: (?P<msg>.+)")
        self.assertEqual(editor._compile_errors(cc, "c", no_std, src, ([], self.root)),
                         [("builtin", 1)])
        with open(out) as f:
            self.assertEqual(f.read().split("\n")[1], "-w")
        bad_rows = [(None, TypeError), ({"std": None}, KeyError),
                    (dict(own, diag=re.compile(r"(\d+)")), ValueError),
                    (dict(own, diag=re.compile(rb"x")), TypeError)]
        for cfg, error in bad_rows:
            with self.assertRaises(error, msg=repr(cfg)):
                editor._compile_errors(cc, "c", cfg, src, ([], self.root))

    def test_a_compiler_that_cannot_start(self):
        self.assertIsNone(editor._compile_errors(self.path("nope"), "c", editor._COMPILER_LANGS["c"],
                                                 self.write("a.c", ""), ([], self.root)))

    @unittest.skipUnless(shutil.which("gcc"), "gcc missing")
    def test_real_c_compiler(self):
        self.write(".git/HEAD", "x")
        src = self.write("m.c", "#include <stdio.h>\nint main(void) {\n  return y;\n}\n")
        ctx = editor._cpp_context(src)
        errs = editor._compile_errors(shutil.which("gcc"), "c", editor._COMPILER_LANGS["c"], src, ctx)
        self.assertEqual(len(errs), 1)
        self.assertEqual(errs[0][1], 3)
        self.assertIn("undeclared", errs[0][0])
        self.write("m.c", "int main(void) { return 0; }\n")
        self.assertEqual(editor._compile_errors(shutil.which("gcc"), "c", editor._COMPILER_LANGS["c"], src, ctx), [])
        self.write("m.c", '#include "nothere.h"\n')
        errs = editor._compile_errors(shutil.which("gcc"), "c", editor._COMPILER_LANGS["c"], src, ctx)
        self.assertEqual(errs, [("nothere.h: No such file or directory", 1)])

    @unittest.skipUnless(shutil.which("javac"), "javac missing")
    def test_real_java_compiler_writes_outside_the_project(self):
        tmp = tempfile.mkdtemp(prefix="tolvar_editor_tmp_")
        self.addCleanup(shutil.rmtree, tmp, True)
        old = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = tmp
        try:
            src = self.write("p/A.java", "package p;\npublic class A {\n  int f() { return q; }\n}\n")
            ctx = editor._java_context(src)
            errs = editor._compile_errors(shutil.which("javac"), "java",
                                          editor._COMPILER_LANGS["java"], src, ctx)
            self.write("p/A.java", "package p;\npublic class A {}\n")
            clean = editor._compile_errors(shutil.which("javac"), "java",
                                           editor._COMPILER_LANGS["java"], src, ctx)
        finally:
            if old is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = old
        self.assertEqual([e[1] for e in errs], [3])
        self.assertIn("cannot find symbol", errs[0][0])
        self.assertEqual(clean, [])
        self.assertEqual(os.listdir(tmp), [])  # the class directory is gone
        self.assertFalse(any(n.endswith(".class") for _, _, fs in os.walk(self.root) for n in fs))


if __name__ == "__main__":
    unittest.main()
