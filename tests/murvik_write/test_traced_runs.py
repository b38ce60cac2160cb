"""The traced-run pieces that need no tracer: the entry file's checks, the receipt of a run
and the report of a repro."""
import os
import shutil
import tempfile
import unittest

import murvik

NOTE = "call check_last_execution for the per-call resolution facts + observed values"


def run(**kw):
    r = {"merged": {"collapsed": [1, 2], "dynamic": [1], "confirmed": [], "external": [1, 2, 3]},
         "program_error": None, "changes": None, "stdout_tail": "\n\n"}
    r.update(kw)
    return r


class EntryFile(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tr_root_")
        self.outside = tempfile.mkdtemp(prefix="tr_out_")
        os.makedirs(os.path.join(self.root, "pkg", "dir.py"))
        for p in ("pkg/main.py", "pkg/UP.PY", "notes.txt"):
            open(os.path.join(self.root, p), "w").close()
        open(os.path.join(self.outside, "x.py"), "w").close()
        os.symlink(os.path.join(self.outside, "x.py"), os.path.join(self.root, "link.py"))

    def tearDown(self):
        shutil.rmtree(self.root)
        shutil.rmtree(self.outside)

    def test_paths(self):
        main = os.path.join(os.path.realpath(self.root), "pkg", "main.py")
        for given in ("pkg/main.py", "\\pkg\\main.py", "  /pkg/main.py ", "//pkg/./main.py"):
            self.assertEqual(murvik._execute_from_target(self.root, given), main, given)
        self.assertTrue(murvik._execute_from_target(self.root, "pkg/UP.PY").endswith("UP.PY"))
        for given, error in (
                (None, "pass `path`: the project-relative .py file to run under the tracer"),
                (" / ", "pass `path`: the project-relative .py file to run under the tracer"),
                ("../x.py", "that path is outside the project"),
                ("link.py", "that path is outside the project"),
                ("notes.txt", "not a runnable .py file: notes.txt"),
                ("pkg/dir.py", "not a runnable .py file: pkg/dir.py"),
                ("\\pkg\\gone.py", "not a runnable .py file: pkg/gone.py")):
            self.assertEqual(murvik._execute_from_target(self.root, given), {"error": error}, given)


class Receipt(unittest.TestCase):
    def test_clean_first_run(self):
        r = murvik._execute_from_receipt(run(), "lastExecutionParsedIR.json")
        self.assertEqual(r, {
            "status": "finished cleanly",
            "summary": "2 ambiguous call site(s) resolved by this run, 1 runtime-only call(s) "
                       "observed, 0 static edges exercised, 3 external calls (stdlib/third-party).",
            "changes_since_last_run": "first recorded run (nothing to compare)",
            "saved": "lastExecutionParsedIR.json", "note": NOTE})

    def test_crash_and_tails(self):
        one = murvik._execute_from_receipt(run(program_error="ValueError: x"), "f")
        self.assertEqual(one["status"], "program raised: ValueError: x")
        self.assertNotIn("crash_traceback", one)
        r = murvik._execute_from_receipt(
            run(program_error="KeyError: 'k'\n  File a.py, line 3\n\n", changes={"new": 1},
                stdout_tail=" out \n", stderr_tail="warn"), "f")
        self.assertEqual(list(r), ["status", "summary", "changes_since_last_run", "saved", "note",
                                   "crash_traceback", "stdout_tail", "stderr_tail"])
        self.assertEqual(r["crash_traceback"], "File a.py, line 3")
        self.assertEqual(r["stdout_tail"], " out \n")
        self.assertEqual(r["changes_since_last_run"], {"new": 1})
        with self.assertRaises(KeyError):
            murvik._execute_from_receipt({"merged": {}}, "f")


class Repro(unittest.TestCase):
    def test_report(self):
        enriched = {"root": "/p", "symbols": {"a.py::C.m": {}, "a.py::f": {}, "/abs/b.py::g": {}}}
        ex = lambda ret="1", **args: [{"args": args, "ret": ret}]
        observed = [
            {"callee_path": "/p/a.py", "callee_qual": "C.m", "examples": ex(x="2")},
            {"callee_path": "/p/a.py", "callee_qual": "C.m", "examples": ex(x="2")},  # same line
            {"callee_path": "/usr/lib/os.py", "callee_qual": "f", "examples": ex()},   # outside
            {"callee_path": "/abs/b.py", "callee_qual": "g", "examples": [{"args": {}}]},
            {"callee_path": "/p/a.py", "callee_qual": "f", "examples": []},
        ] + [{"callee_path": "/p/a.py", "callee_qual": "f",
              "examples": ex(str(i), n=str(i)) + ex("later")} for i in range(12)]
        r = murvik._repro_report({"observed": observed, "program_error": "E: boom\n tb \n",
                                  "stdout_tail": "", "stderr_tail": "err"}, enriched,
                                 os.path.normpath)
        self.assertEqual(list(r), ["ran", "observed_values", "traceback", "stderr_tail"])
        self.assertEqual(r["ran"], "raised -- E: boom")
        self.assertEqual(r["traceback"], "tb")
        self.assertEqual(r["observed_values"][:3], ["m(x=2) -> 1", "g() -> None", "f(n=0) -> 0"])
        self.assertEqual(len(r["observed_values"]), 10)
        clean = murvik._repro_report({"observed": observed[2:3]}, enriched, os.path.normpath)
        self.assertEqual(clean, {"ran": "clean, no exception"})


if __name__ == "__main__":
    unittest.main()
