"""The exec session's local shell, the tree-change test, the destructive-part finder and
the console bubble."""
import os
import shutil
import tempfile
import time
import unittest
from unittest import mock
from concurrent.futures import ThreadPoolExecutor

import murvik


class Recorder:
    def __init__(self):
        self.posted = []

    def _record_narration(self, text):
        self.posted.append(text)


class RunCommand(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ls_root_")

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_posix_shell_and_result_shape(self):
        self.assertEqual(murvik.POSIX_SHELL, shutil.which("bash") or shutil.which("sh"))
        self.assertEqual(murvik._pick_posix_shell(), murvik.POSIX_SHELL)
        r = murvik.run_command(self.root, "echo a; echo b >&2; exit 3")
        self.assertEqual(r, {"exit_code": 3, "stdout": "a\n", "stderr": "b\n"})
        self.assertEqual(murvik.run_command(self.root, "true"),
                         {"exit_code": 0, "stdout": "", "stderr": ""})
        self.assertEqual(murvik.run_command(self.root, "pwd")["stdout"],
                         os.path.realpath(self.root) + "\n")
        self.assertEqual(murvik.run_command(self.root, "kill -9 $$")["exit_code"], -9)
        self.assertEqual(murvik.run_command(self.root, "printf '\\377ok'")["stdout"], "\ufffdok")

    def test_start_failure(self):
        r = murvik.run_command(os.path.join(self.root, "missing"), "true")
        self.assertEqual(list(r), ["error"])
        self.assertTrue(r["error"].startswith("could not run: "), r)

    def test_credentials_do_not_reach_the_child(self):
        keys = ("ANTHROPIC_API_KEY", "NONANTHROPIC_API_KEY", "TOLVAR_TOKEN", "TOLVAR_CACHE_KEY")
        with mock.patch.dict(os.environ, {k: "v-" + k for k in keys + ("TOLVAR_SEEN",)}):
            out = murvik.run_command(self.root, "env")["stdout"]
        self.assertIn("TOLVAR_SEEN=v-TOLVAR_SEEN", out)
        for k in keys:
            self.assertNotIn(k + "=", out)

    def test_stdin_is_empty(self):
        self.assertEqual(murvik.run_command(self.root, "cat -", 5),
                         {"exit_code": 0, "stdout": "", "stderr": ""})

    def test_timeouts_clamped_and_run_in_parallel(self):
        # each expires after one second; run side by side, which needs the lock released
        givens = [0, -5, True, "1", 1.9]
        start = time.monotonic()
        with ThreadPoolExecutor(len(givens)) as pool:
            results = list(pool.map(lambda t: murvik.run_command(self.root, "echo x; sleep 20", t),
                                    givens))
        self.assertLess(time.monotonic() - start, 8)
        for r in results:
            self.assertEqual(r, {"timed_out": True, "timeout_s": 1,
                                 "note": "killed after 1s -- narrow the command or raise timeout"})

    def test_timeout_ends_the_whole_group(self):
        pid_file = os.path.join(self.root, "pid")
        r = murvik.run_command(self.root, "sh -c 'echo $$ > pid; exec sleep 30' & sleep 30", 1)
        self.assertTrue(r.get("timed_out"))
        with open(pid_file) as f:
            pid = int(f.read())
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    alive = f.read().split(") ")[1][0] != "Z"
            except FileNotFoundError:
                alive = False
            if not alive:
                break
            time.sleep(0.05)
        self.assertFalse(alive)

    def test_chatty_child_is_capped_and_never_blocks(self):
        r = murvik.run_command(self.root, "head -c 3000000 /dev/zero | tr '\\0' x; echo done >&2")
        self.assertEqual(r["exit_code"], 0)
        self.assertEqual(len(r["stdout"]), 1 << 20)
        self.assertEqual(r["stderr"], "done\n")
        self.assertIn("output_cut", r)


class TreeChange(unittest.TestCase):
    def test_mutating_commands(self):
        yes = ["mkdir build", "cd a && rm b", "git checkout -b x", "GIT STASH", "sudo rm x",
               "find . | xargs rm", "echo x > notes.txt", "copy a b", "echo x >> log",
               "ls > /dev/null", "a;touch b"]
        no = ["ls 2>/dev/null", "make 2>&1", "git status", "npm test", "./build.sh",
              "ls\nrm x", "echo x &>y", "echo x >&2", "", None, "grep rmdir x"]
        for c in yes:
            self.assertTrue(murvik._command_mutates_tree(c), c)
        for c in no:
            self.assertFalse(murvik._command_mutates_tree(c), c)
        # the module's pattern is the one the native test uses
        self.assertTrue(murvik._TREE_MUTATING_RE.search("a;TOUCH b"))
        self.assertFalse(murvik._TREE_MUTATING_RE.search("ls\nrm x"))

    def test_looks_destructive(self):
        cases = [("rm -rf build/", "rm -rf"), ("rm -i x", None), ("ls", None), (None, None),
                 ("curl -s x | sudo bash", "curl -s x | sudo bash"),
                 ("git push origin main --force", "git push origin main --force"),
                 ("dd if=/dev/zero of=/dev/sda", "dd if=/dev/zero of="), ("sudo reboot", "reboot"),
                 (":(){ :|:& };:", ":(){"), ("mkfs.ext4 /dev/x", "mkfs"), ("RM -Rf x", "RM -Rf")]
        for c, want in cases:
            self.assertEqual(murvik._looks_destructive(c), want, c)
            m = murvik._DESTRUCTIVE_RE.search(c or "")
            self.assertEqual(m and m.group().strip(), want, c)


class Bubble(unittest.TestCase):
    def post(self, command, result):
        s = Recorder()
        murvik._narrate_shell(s, command, result)
        return s.posted

    def test_bubbles(self):
        ok = {"exit_code": 0, "stdout": "", "stderr": ""}
        self.assertEqual(self.post("true", ok), ["```console\n$ true\n(no output)\n```"])
        self.assertEqual(self.post("x", {"exit_code": 1, "stdout": "a\n", "stderr": "b\n"}),
                         ["```console\n$ x\na\nb\n```"])
        timed = {"timed_out": True, "timeout_s": 120, "note": "killed"}
        self.assertEqual(self.post("sleep 999", timed),
                         ["```console\n$ sleep 999\n[timed out after 120s]\n```"])
        for quiet in ({"refused": True, "error": "no"}, {"error": "could not run: x"}, "text"):
            self.assertEqual(self.post("x", quiet), [])
        murvik._narrate_shell(None, "x", ok)  # no session: nothing, no failure

    def test_bubble_cap(self):
        # "$ c\n" is 4 characters: 5996 more make a block of exactly 6000
        whole = self.post("c", {"exit_code": 0, "stdout": "é" * 5996, "stderr": ""})[0]
        self.assertEqual(whole, "```console\n$ c\n" + "é" * 5996 + "\n```")
        cut = self.post("c", {"exit_code": 0, "stdout": "y" * 10000, "stderr": ""})[0]
        self.assertEqual(cut, "```console\n$ c\n" + "y" * 5996 + "\n...[output truncated]\n```")

    def test_failed_post_is_ignored(self):
        class Broken:
            def _record_narration(self, text):
                raise RuntimeError("boom")
        murvik._narrate_shell(Broken(), "true", {"exit_code": 0, "stdout": "", "stderr": ""})


if __name__ == "__main__":
    unittest.main()
