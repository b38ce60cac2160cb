"""The shell tool in both kinds of session and the traced runs, through run_index_tool on a
small real project."""
import os
import shutil
import tempfile
import textwrap
import unittest
from pathlib import Path
from concurrent.futures import ThreadPoolExecutor
from unittest import mock

import murvik
import strelka2
import tracer

from _fixture import session

CRASH = " -- the tool call failed; check the input shape and retry"
NO_SHELL = {"error": "command execution isn't enabled in this session"}
NO_EXEC = {"error": "execution isn't enabled in this session"}

SHAPES = '''\
def apply(fn, value):
    return fn(value)


def double(x):
    return x * 2


def check(n):
    """Passes n through; refuses a negative one."""
    if n >= 0:
        return n
    raise ValueError("negative: %d" % n)
'''

MAIN = '''\
from app.shapes import apply, check, double

print(apply(double, 4))
check(1)
'''


def write(root, rel, text):
    p = Path(root) / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(textwrap.dedent(text), encoding="utf-8")


class Project:
    """A temporary Python project with a real map, and an exec session over it."""

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="tolvar-exec-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        write(self.root, "app/__init__.py", "")
        write(self.root, "app/shapes.py", SHAPES)
        write(self.root, "main.py", MAIN)
        self.index = murvik.CodeIndex(strelka2.analyze_directory(self.root), self.root)
        self.s = session(exec_config={"root": self.root}, index=self.index)

    def run_tool(self, name, tool_input, s="default", index=None):
        s = self.s if s == "default" else s
        return murvik.run_index_tool(index or self.index, name, tool_input, session=s)

    def ids(self, label):
        return [i for i, n in self.index.nodes.items() if n.get("label") == label]


class LocalShell(Project, unittest.TestCase):
    def test_runs_in_the_exec_root_and_posts_its_bubble(self):
        r = self.run_tool("shell", {"command": "pwd; echo oops >&2"})
        self.assertEqual(r, {"exit_code": 0, "stdout": self.root + "\n", "stderr": "oops\n"})
        self.assertEqual(self.s.narration,
                         ["```console\n$ pwd; echo oops >&2\n" + self.root + "\noops\n```"])
        self.assertIs(self.s.index, self.index)
        self.assertFalse(hasattr(self.s, "turn_committed_write"))

    def test_timeout_kills_and_is_read_as_int(self):
        # Two calls side by side: each command waits for the other's mark before it makes its
        # own, so both marks exist only if the interpreter lock was released while a child ran.
        cmds = [": > .a; until [ -e .b ]; do sleep 0.05; done; : > .met_a; sleep 30",
                ": > .b; until [ -e .a ]; do sleep 0.05; done; : > .met_b; sleep 30"]
        with ThreadPoolExecutor(2) as pool:
            results = list(pool.map(lambda c, t: self.run_tool(
                "shell", {"command": c, "timeout": t}), cmds, ("2", 2.9)))
        self.assertTrue(os.path.exists(os.path.join(self.root, ".met_a")))
        self.assertTrue(os.path.exists(os.path.join(self.root, ".met_b")))
        for r in results:
            self.assertEqual(r, {"timed_out": True, "timeout_s": 2,
                                 "note": "killed after 2s -- narrow the command or raise timeout"})
        self.assertEqual(sorted(self.s.narration),
                         sorted("```console\n$ %s\n[timed out after 2s]\n```" % c for c in cmds))

    def test_cut_output_and_hidden_credentials(self):
        r = self.run_tool("shell", {"command": "head -c 1100000 /dev/zero | tr '\\0' y"})
        self.assertEqual((r["exit_code"], len(r["stdout"])), (0, 1 << 20))
        self.assertIn("output_cut", r)
        keys = ("ANTHROPIC_API_KEY", "NONANTHROPIC_API_KEY", "TOLVAR_TOKEN", "TOLVAR_CACHE_KEY")
        with mock.patch.dict(os.environ, {k: "secret" for k in keys}):
            out = self.run_tool("shell", {"command": "env"})["stdout"]
        self.assertNotIn("secret", out)
        self.assertIn("PATH=", out)

    def test_tree_changing_command_reindexes(self):
        r = self.run_tool("shell", {"command": "mkdir extra && printf 'def fresh():\\n    "
                                               "return 1\\n' > extra/new.py"})
        self.assertEqual(r["exit_code"], 0, r)
        self.assertIsNot(self.s.index, self.index)
        self.assertIs(self.s.turn_committed_write, True)
        self.assertIn("extra/new.py::fresh#Function", " ".join(self.s.index.nodes))
        self.assertEqual(str(self.s.index.source_root), self.root)
        self.assertEqual(self.ids("fresh"), [])  # the given index is left as it was

    def test_no_reindex_after_failure_or_a_quiet_command(self):
        for command in ("touch made.txt; exit 1", "ls", "cat missing"):
            self.run_tool("shell", {"command": command})
            self.assertIs(self.s.index, self.index, command)
            self.assertFalse(hasattr(self.s, "turn_committed_write"), command)

    def test_refusals_and_bad_input(self):
        for s in (None, session(), session(exec_config={}, on_fly_shell=False),
                  session(exec_config=None, on_fly_shell=False)):
            self.assertEqual(self.run_tool("shell", {"command": "ls"}, s), NO_SHELL)
        r = self.run_tool("shell", {})
        self.assertEqual(r, {"error": "KeyError: 'command'" + CRASH})
        r = self.run_tool("shell", {"command": "ls"}, session(exec_config={"x": 1}))
        self.assertEqual(r, {"error": "KeyError: 'root'" + CRASH})
        self.assertEqual(self.s.narration, [])


class HostedShell(Project, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.s = session(on_fly_shell=True, index=self.index)
        self.outside = tempfile.mkdtemp(prefix="tolvar-out-")
        self.addCleanup(shutil.rmtree, self.outside)
        write(self.outside, "secret.txt", "SECRET\n")
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.root, "leak"))

    def test_restricted_shell_in_the_index_root(self):
        r = self.run_tool("shell", {"command": "grep -n fn app/shapes.py"})
        self.assertEqual(r["exit_code"], 0, r)
        self.assertIn("1:def apply(fn, value):", r["stdout"])
        self.assertEqual(len(self.s.narration), 1)

    def test_refusals_post_nothing(self):
        for command in ("cat leak", "ls; rm main.py", "rm main.py", "grep -R SECRET ."):
            r = self.run_tool("shell", {"command": command})
            self.assertIs(r.get("refused"), True, (command, r))
        self.assertEqual(self.run_tool("shell", {"command": "  "}), {"error": "empty command"})
        self.assertEqual(self.s.narration, [])
        self.assertTrue(os.path.exists(os.path.join(self.root, "main.py")))

    def test_no_source_root_refuses(self):
        rootless = murvik.CodeIndex({**strelka2.analyze_directory(self.root), "root": ""})
        self.assertIsNone(rootless.source_root)
        self.assertEqual(self.run_tool("shell", {"command": "ls"}, index=rootless), NO_SHELL)


class ExecuteFrom(Project, unittest.TestCase):
    def test_run_receipt_stamps_and_runtime(self):
        r = self.run_tool("execute_from", {"path": "\\main.py"})
        self.assertEqual(list(r), ["status", "summary", "changes_since_last_run", "saved", "note",
                                   "stdout_tail"])
        self.assertEqual(r["status"], "finished cleanly")
        self.assertTrue(r["summary"].startswith("0 ambiguous call site(s) resolved by this run, "
                                                "1 runtime-only call(s) observed, "), r)
        self.assertEqual(r["changes_since_last_run"], "first recorded run (nothing to compare)")
        self.assertEqual((r["saved"], r["stdout_tail"]), ("lastExecutionParsedIR.json", "8\n"))
        double = self.ids("double")
        self.assertEqual(len(double), 1)
        self.assertIn("observed", self.index.nodes[double[0]])
        self.assertEqual(set(self.index._observed_node_ids), set(double))
        runtime = self.s._turn_runtime
        self.assertEqual(list(runtime), ["collapsed", "dynamic", "confirmed", "program_error"])
        self.assertEqual([e["callee"] for e in runtime["dynamic"]], double)
        again = self.run_tool("execute_from", {"path": "main.py"})
        self.assertNotEqual(again["changes_since_last_run"],
                            "first recorded run (nothing to compare)")
        facts = self.run_tool("check_last_execution", {"about": ["DOUBLE"]})
        self.assertEqual(len(facts["with_current_code"]["runtime_only"]), 1, facts)
        self.assertIn("double(x=4) -> 8", facts["with_current_code"]["runtime_only"][0])
        # reading the record needs no capability, nor a session
        self.assertEqual(self.run_tool("check_last_execution", {"about": ["DOUBLE"]}, None), facts)

    def test_program_error_receipt(self):
        write(self.root, "bad.py", "from app.shapes import check\ncheck(-2)\n")
        r = self.run_tool("execute_from", {"path": "bad.py"})
        self.assertEqual(r["status"], "program raised: ValueError: negative: -2")
        self.assertIn("Traceback", r["crash_traceback"])

    def test_refusals(self):
        outside = tempfile.mkdtemp(prefix="tolvar-out-")
        self.addCleanup(shutil.rmtree, outside)
        write(outside, "x.py", "print(1)\n")
        os.symlink(os.path.join(outside, "x.py"), os.path.join(self.root, "link.py"))
        for s in (None, session(), session(exec_config={})):
            self.assertEqual(self.run_tool("execute_from", {"path": "main.py"}, s), NO_EXEC)
        cases = [({}, "pass `path`: the project-relative .py file to run under the tracer"),
                 ({"path": "../x.py"}, "that path is outside the project"),
                 ({"path": "link.py"}, "that path is outside the project"),
                 ({"path": "app"}, "not a runnable .py file: app")]
        for tool_input, error in cases:
            self.assertEqual(self.run_tool("execute_from", tool_input), {"error": error})
        rootless = murvik.CodeIndex({**strelka2.analyze_directory(self.root), "root": ""})
        self.assertEqual(self.run_tool("execute_from", {"path": "main.py"}, index=rootless),
                         {"error": "no project root available to run in"})
        self.assertFalse(hasattr(self.s, "_turn_runtime"))

    def test_tracer_failures(self):
        for raised, want in ((RuntimeError("no interpreter"), "no interpreter"),
                             (RecursionError("too deep"), "too deep"),
                             (ValueError("odd"), "ValueError: odd" + CRASH)):
            with mock.patch.object(tracer, "execute_and_observe", side_effect=raised) as run:
                self.assertEqual(self.run_tool("execute_from", {"path": "main.py"}),
                                 {"error": want})
            enriched, entry, root, timeout = run.call_args.args
            self.assertEqual((entry, root, timeout), (os.path.join(self.root, "main.py"),
                                                      self.root, 120))
            self.assertIn("symbols", enriched)
        with mock.patch.object(tracer, "execute_and_observe", return_value={"x": 1}):
            self.assertEqual(self.run_tool("execute_from", {"path": "main.py"}),
                             {"error": "KeyError: 'merged'" + CRASH})
        self.assertFalse(hasattr(self.s, "_turn_runtime"))
        self.assertEqual(self.index._observed_node_ids, set())


class GeneratedTestcase(Project, unittest.TestCase):
    def setUp(self):
        super().setUp()
        tempfile.gettempdir()  # the host's own choice stays cached as it was
        self.tmp = tempfile.mkdtemp(prefix="tolvar-tmp-")
        self.addCleanup(shutil.rmtree, self.tmp)
        patcher = mock.patch.dict(os.environ, {"TMPDIR": self.tmp})
        patcher.start()
        self.addCleanup(patcher.stop)
        self.scripts = []
        real = tracer.run_entry_traced

        def spy(script, root, timeout):
            self.scripts.append((script, Path(script).read_text(encoding="utf-8")))
            return real(script, root, timeout)
        self.spy = spy

    def test_repro_report_and_the_file_is_gone(self):
        code = ("from app.shapes import apply, double, check\n"
                "apply(double, 3)\napply(double, 3)\ncheck(-1)\n")
        with mock.patch.object(tracer, "run_entry_traced", side_effect=self.spy):
            r = self.run_tool("execute_generated_testcase", {"code": code, "timeout": 30})
        self.assertEqual(r["ran"], "raised -- ValueError: negative: -1")
        # two equal calls give one line each; the names keep their kind tags
        apply_line, double_line, check_line = r["observed_values"]
        self.assertRegex(apply_line, r"^apply#Function\(fn=<function double at 0x[0-9a-f]+>, "
                                     r"value=3\) -> 6$")
        self.assertEqual(double_line, "double#Function(x=3) -> 6")
        self.assertEqual(check_line, "check#Function(n=-1) -> None")
        self.assertIn("Traceback", r["traceback"])
        [(script, text)] = self.scripts
        self.assertEqual(text, code)
        self.assertEqual(os.path.dirname(script), self.tmp)
        self.assertTrue(script.endswith("_repro.py"))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_file_is_gone_after_failures(self):
        for raised, want in ((RuntimeError("stopped"), {"error": "couldn't run it: stopped"}),
                             (KeyError("x"), {"error": "KeyError: 'x'" + CRASH})):
            with mock.patch.object(tracer, "run_entry_traced", side_effect=raised) as run:
                self.assertEqual(self.run_tool("execute_generated_testcase", {"code": "1"}), want)
            script, root, timeout = run.call_args.args
            self.assertEqual((root, timeout), (self.root, 60))
            self.assertFalse(os.path.exists(script))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_refusals(self):
        for s in (None, session(), session(exec_config={}), session(exec_config=None)):
            self.assertEqual(self.run_tool("execute_generated_testcase", {"code": "1"}, s),
                             NO_EXEC)
        for given in ({}, {"code": "  \n"}, {"code": 5}):
            self.assertEqual(self.run_tool("execute_generated_testcase", given),
                             {"error": "pass `code`: a short, self-contained Python repro "
                                       "to run."})
        self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    unittest.main()
