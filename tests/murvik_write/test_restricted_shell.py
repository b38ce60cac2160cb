"""The hosted session's restricted shell: every layer refuses on its own, nothing runs
outside the root, and allowed commands run without a shell and with PATH alone."""
import os
import shutil
import tempfile
import unittest
from unittest import mock

import murvik

METACHAR = ("this session's shell is restricted: no ; & | ` < > , newlines, or $(...) -- one "
            "plain command, no chaining/piping/redirection/substitution. Try the command "
            "alone, or use tolvar_grep/read_source/list_files instead.")
ALLOWED = "cat, diff, egrep, fgrep, file, find, grep, head, ls, sort, tail, uniq, wc"


def flag_msg(prog, flag):
    return ("that flag (%r) isn't allowed on '%s' in this restricted shell -- read-only "
            "inspection only, nothing that runs another program, deletes, follows a symlink out "
            "of this directory, or writes a file." % (flag, prog))


def path_msg(word):
    return ("%r resolves outside this session's project root -- the restricted shell can only "
            "touch files inside it." % word)


class RestrictedShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outside = tempfile.mkdtemp(prefix="rs_out_")
        cls.addClassCleanup(shutil.rmtree, cls.outside)
        with open(os.path.join(cls.outside, "secret.txt"), "w") as f:
            f.write("SECRET\n")
        cls.root = tempfile.mkdtemp(prefix="rs_root_")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        for name, text in (("a.txt", "x\nfoo\ny\n"), ("b.txt", "x\nbar\ny\n"),
                           ("pats", "foo\n"), ("in", "b\na\n"), ("sub/c.txt", "foo\n")):
            path = os.path.join(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        os.symlink(cls.outside, os.path.join(cls.root, "out_dir"))
        os.symlink(os.path.join(cls.outside, "secret.txt"), os.path.join(cls.root, "out_file"))
        # a name list inside the root that names a file outside it
        with open(os.path.join(cls.root, "names0"), "w") as f:
            f.write(os.path.join(cls.outside, "secret.txt") + "\0")

    def run_(self, command, timeout=30):
        return murvik.run_restricted_shell(self.root, command, timeout)

    def assert_refused(self, command, message):
        self.assertEqual(self.run_(command), {"refused": True, "error": message}, command)

    def test_empty_and_unparsable(self):
        for c in ("", "   "):
            self.assertEqual(self.run_(c), {"error": "empty command"})
        self.assertEqual(self.run_('cat "a.txt'),
                         {"error": "could not parse command: No closing quotation"})
        self.assertEqual(self.run_("cat a.txt\\"),
                         {"error": "could not parse command: No escaped character"})
        self.assert_refused("''", "'' isn't available in this session's restricted shell. "
                                  "Allowed: " + ALLOWED + ".")

    def test_metacharacters_anywhere(self):
        for c in ("ls; rm x", "cat a | head", "ls > out", "echo $(id)", "ls\nrm x", "ls\rx",
                  "grep 'a;b' x", "cat a.txt &", "cat `id`", "cat < a.txt"):
            self.assert_refused(c, METACHAR)
            self.assertTrue(murvik._SHELL_METACHAR_RE.search(c), c)
        self.assertFalse(murvik._SHELL_METACHAR_RE.search("grep $x a.txt"))

    def test_program_list(self):
        for c, word in (("rm x", "rm"), ("/bin/ls", "/bin/ls"), ("git status", "git"),
                        ("sh -c ls", "sh"), ("python3 x", "python3")):
            self.assert_refused(c, "%r isn't available in this session's restricted shell. "
                                   "Allowed: %s." % (word, ALLOWED))
        self.assertEqual(murvik.RESTRICTED_SHELL_ALLOWED_BINS, set(ALLOWED.split(", ")))

    def test_denied_flags_in_every_form(self):
        # (command, the word the refusal names)
        refused = {
            "ls": [("ls -L", "-L"), ("ls -lL", "-lL"), ("ls --deref", "--deref"),
                   ("ls --dereference-command-line-symlink-to-dir",
                    "--dereference-command-line-symlink-to-dir")],
            "sort": [("sort -o out in", "-o"), ("sort -oout in", "-oout"), ("sort -ro out in", "-ro"),
                     ("sort --output=out in", "--output=out"), ("sort --out=x in", "--out=x"),
                     ("sort --files0-from=list", "--files0-from=list"), ("sort -T tmp in", "-T"),
                     ("sort --random-source=out_file in", "--random-source=out_file"),
                     ("sort --compress-program=sh in", "--compress-program=sh")],
            "wc": [("wc --files0-from=names0", "--files0-from=names0"),
                   ("wc --files0=names0", "--files0=names0")],
            "diff": [("diff -X pats a.txt b.txt", "-X"), ("diff --to-file=b.txt a.txt", "--to-file=b.txt"),
                     ("diff --exclude=x a b", "--exclude=x")],
            "find": [("find . -delete", "-delete"), ("find . -exec cat {} +", "-exec"),
                     ("find -L .", "-L"), ("find -- -delete", "-delete"),
                     ("find -- . -exec ls {} +", "-exec"), ("find . -files0-from names0", "-files0-from"),
                     ("find -H .", "-H"), ("find . -follow", "-follow"), ("find . -fprint x", "-fprint")],
            "file": [("file -f names0", "-f"), ("file --files-from=names0", "--files-from=names0"),
                     ("file -m pats a.txt", "-m"), ("file --magic-file=pats a.txt", "--magic-file=pats"),
                     ("file -C -m pats", "-C"), ("file --compile", "--compile"),
                     ("file -L out_file", "-L"), ("file --dereference out_file", "--dereference"),
                     ("file -z a.txt", "-z")],
        }
        for prog in ("grep", "egrep", "fgrep"):
            refused[prog] = [(c.replace("grep", prog), w) for c, w in (
                ("grep -f pats .", "-f"), ("grep -rf pats .", "-rf"), ("grep --exclude=x foo .", "--exclude=x"),
                ("grep -efoo .", "-efoo"), ("grep -R foo .", "-R"), ("grep -rR foo .", "-rR"),
                ("grep --dereference-recursive foo .", "--dereference-recursive"),
                ("grep --deref foo .", "--deref"), ("grep --file=pats a.txt", "--file=pats"))]
        for prog, commands in refused.items():
            for c, word in commands:
                self.assert_refused(c, flag_msg(prog, word))
        self.assert_refused("find . -okdir ls ;x", METACHAR)

    def test_recursive_walks_do_not_follow_links_out(self):
        # grep -r and diff -r run; the links out_dir and out_file inside the root are not
        # followed by the walk, so nothing outside is read. -R would follow them.
        for c in ("grep -rn SECRET .", "grep --recursive SECRET .", "grep -d recurse SECRET .",
                  "grep --directories=recurse SECRET .", "egrep -r SECRET .", "fgrep -r SECRET ."):
            r = self.run_(c)
            self.assertEqual(r["exit_code"], 1, (c, r))  # no match: the secret is never read
            self.assertNotIn("SECRET\n", r["stdout"])
        r = self.run_("grep -rn foo .")
        self.assertEqual(r["exit_code"], 0)
        self.assertIn("./sub/c.txt:1:foo", r["stdout"])
        self.assert_refused("grep -rn SECRET out_dir", path_msg("out_dir"))
        self.assert_refused("grep -R SECRET .", flag_msg("grep", "-R"))
        os.mkdir(os.path.join(self.root, "r1"))
        os.mkdir(os.path.join(self.root, "r2"))
        try:
            os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.root, "r1", "s"))
            with open(os.path.join(self.root, "r2", "s"), "w") as f:
                f.write("other\n")
            for c in ("diff -r r1 r2", "diff --recursive r1 r2", "diff -ur . r2"):
                r = self.run_(c)
                self.assertEqual(r["exit_code"], 1, (c, r))
                self.assertNotIn("SECRET", r["stdout"] + r["stderr"])
        finally:
            shutil.rmtree(os.path.join(self.root, "r1"))
            shutil.rmtree(os.path.join(self.root, "r2"))

    def test_links_out_of_the_root_are_refused(self):
        for c, word in (("cat out_file", "out_file"), ("ls out_dir", "out_dir"),
                        ("diff -ur out_dir sub", "out_dir"),
                        ("cat out_dir/secret.txt", "out_dir/secret.txt"),
                        ("diff out_file a.txt", "out_file"), ("head -n 1 out_file", "out_file"),
                        ("find out_dir", "out_dir")):
            self.assert_refused(c, path_msg(word))

    def test_directory_diff_does_not_read_through_links(self):
        os.mkdir(os.path.join(self.root, "d1"))
        os.mkdir(os.path.join(self.root, "d2"))
        try:
            os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.root, "d1", "s"))
            with open(os.path.join(self.root, "d2", "s"), "w") as f:
                f.write("other\n")
            r = self.run_("diff d1 d2")
            self.assertEqual(r["exit_code"], 1, r)
            self.assertNotIn("SECRET", r["stdout"] + r["stderr"])
            self.assertIn("symbolic link", r["stdout"])
            self.assertEqual(self.run_("diff a.txt b.txt")["stdout"], "2c2\n< foo\n---\n> bar\n")
        finally:
            shutil.rmtree(os.path.join(self.root, "d1"))
            shutil.rmtree(os.path.join(self.root, "d2"))

    def test_paths_are_confined(self):
        for c, word in (("cat ../x", "../x"), ("cat /etc/passwd", "/etc/passwd"),
                        ("ls ..", ".."), ("ls -- ../x", "../x"),
                        ("grep -n /usr/lib .", "/usr/lib"), ("cat sub/../../x", "sub/../../x")):
            self.assert_refused(c, path_msg(word))
        self.assertEqual(self.run_("ls .")["exit_code"], 0)
        self.assertEqual(self.run_("cat sub/../a.txt")["stdout"], "x\nfoo\ny\n")
        r = self.run_("cat missing.txt")  # inside and absent: the program reports it
        self.assertEqual(r["exit_code"], 1)
        self.assertIn("missing.txt", r["stderr"])

    def test_allowed_commands_run(self):
        cases = [
            ("ls -la", 0), ("ls --directory sub", 0), ("sort -r in", 0), ("wc -l a.txt", 0),
            ("diff -u a.txt b.txt", 1), ("find . -name c.txt -type f", 0),
            ("grep --fixed-strings foo a.txt", 0), ("egrep -n 'fo+' a.txt", 0),
            ("fgrep foo a.txt", 0), ("file a.txt", 0), ("head -n 1 a.txt", 0),
            ("tail -n 1 a.txt", 0), ("uniq a.txt", 0), ("uniq -f1 a.txt", 0),
            ("ls -- -L", 2),  # after the separator -L is a file name
        ]
        for c, code in cases:
            r = self.run_(c)
            self.assertEqual(list(r), ["exit_code", "stdout", "stderr"], (c, r))
            self.assertEqual(r["exit_code"], code, (c, r))
        self.assertEqual(self.run_("sort -r in")["stdout"], "b\na\n")
        self.assertEqual(self.run_("find . -name c.txt")["stdout"], "./sub/c.txt\n")

    def test_uniq_writes_nothing(self):
        msg = "uniq can only read a file here, not write one -- pass at most one file."
        self.assert_refused("uniq a.txt b.txt", msg)
        self.assert_refused("uniq -f 1 a.txt", msg)  # the separate value is a positional
        self.assertTrue(os.path.exists(os.path.join(self.root, "b.txt")))

    def test_stdin_is_empty(self):
        self.assertEqual(self.run_("cat -"), {"exit_code": 0, "stdout": "", "stderr": ""})

    def test_timeouts(self):
        r = self.run_("tail -f a.txt", timeout=1)
        self.assertEqual(r, {"timed_out": True, "timeout_s": 1,
                             "note": "killed after 1s -- narrow the command"})
        for given in (300, 0, "abc", None, 2.9, "5"):
            # the effective time-out shows only when it expires; a quick command just runs
            self.assertEqual(self.run_("wc -l a.txt", timeout=given)["exit_code"], 0, given)

    def test_flag_matcher(self):
        short, long = {"o", "T"}, {"output", "files0-from"}
        for tok, want in (("-o", True), ("-ofile", True), ("-ro", True), ("-r", False),
                          ("--out", True), ("--output=x", True), ("--o", True),
                          ("--", False), ("--=x", False), ("--outputs", False), ("-", False),
                          ("x", False), ("--files0", True)):
            self.assertIs(murvik._flag_matches_denied_getopt(tok, short, long), want, tok)

    def test_tables(self):
        g = murvik.RESTRICTED_SHELL_DENIED_GETOPT_FLAGS
        self.assertIs(g["grep"], g["egrep"])
        self.assertIs(g["grep"], g["fgrep"])
        self.assertLessEqual({"-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint",
                              "-fprint0", "-fprintf", "-fls", "-L", "-H", "-follow"},
                             murvik.RESTRICTED_SHELL_DENIED_TOKENS["find"])


class ChildEnvironment(unittest.TestCase):
    """The program is looked up on the host's PATH and gets PATH alone."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="rs_root_")
        self.enterContext(mock.patch.dict(os.environ))

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_only_path_reaches_the_child(self):
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "ls"), "w") as f:
            f.write("#!/bin/sh\nexport -p\n")
        os.chmod(os.path.join(bin_dir, "ls"), 0o755)
        os.environ["PATH"] = bin_dir
        os.environ["TOLVAR_TOKEN"] = "leak-me"
        os.environ["HOME"] = "/home/nobody"
        r = murvik.run_restricted_shell(self.root, "ls", 30)
        self.assertEqual(r["exit_code"], 0, r)
        self.assertIn("PATH=", r["stdout"])
        self.assertIn(bin_dir, r["stdout"])
        for leaked in ("TOLVAR_TOKEN", "leak-me", "HOME"):
            self.assertNotIn(leaked, r["stdout"])

    def test_program_not_on_path(self):
        os.environ["PATH"] = self.root
        r = murvik.run_restricted_shell(self.root, "ls", 30)
        self.assertEqual(list(r), ["error"])
        self.assertTrue(r["error"].startswith("could not run: "), r)


if __name__ == "__main__":
    unittest.main()
