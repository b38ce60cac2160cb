"""Traced runs in a child interpreter, classified against a real map, and the recorded run."""
import json
import os
import shutil
import tempfile
import textwrap
import time
import unittest
from unittest import mock
from pathlib import Path

import memory
import selvane
import strelka2
import tracer

SHAPES = '''\
class Shape:
    def area(self):
        return 0


class Square(Shape):
    def __init__(self, side):
        self.side = side

    def area(self):
        return self.side * self.side


class Circle(Shape):
    def area(self):
        return 3


def total(shapes):
    return sum(s.area() for s in shapes)


def apply(fn, value):
    return fn(value)


def double(x):
    return x * 2


def check(n):
    if n < 0:
        raise ValueError("negative: %d" % n)
    return n


def outer(v):
    def inner(w):
        return w + 1
    return inner(v)
'''

MAIN = '''\
import json
import threading

from app.shapes import Circle, Square, apply, check, double, total


def run():
    print(total([Square(2), Circle()]))
    apply(double, 4)
    worker = threading.Thread(target=double, args=(9,))
    worker.start()
    worker.join()
    json.dumps([1])
    for n in (1, 2, 1):
        check(n)
    try:
        check(-1)
    except ValueError:
        pass


run()
'''


def write(root, rel, text):
    p = Path(root) / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(textwrap.dedent(text), encoding="utf-8")
    return p


def project(root):
    write(root, "app/__init__.py", "")
    write(root, "app/shapes.py", SHAPES)
    write(root, "main.py", MAIN)
    return selvane.parse(strelka2.analyze_directory(str(root)))


def find(entries, caller, callee):
    got = [e for e in entries if e["caller"] == caller and e["callee"] == callee]
    return got[0] if len(got) == 1 else None


class ClassifiedRunCase(unittest.TestCase):
    """One run of the fixture program, read from several sides."""

    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.root = Path(cls._tmp.name).resolve()
        cls.enriched = project(cls.root)
        cls.sym = {}
        for sid, node in cls.enriched["symbols"].items():
            cls.sym.setdefault(node["label"], []).append(sid)
        area = list(cls.sym["area"])
        cls.total = cls.sym["total"][0]
        # What the index derives from the class hierarchy for `s.area()` in total.
        cls.enriched["candidate_edges"].append({"caller": cls.total, "callee_name": "area", "candidates": area})
        cls.result = tracer.execute_and_observe(cls.enriched, str(cls.root / "main.py"), str(cls.root), 60)
        cls.merged = cls.result["merged"]

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def one(self, label, owner=None):
        ids = [s for s in self.sym[label] if owner is None or f"::{owner}#" in s]
        self.assertEqual(len(ids), 1, ids)
        return ids[0]

    def test_result_shape(self):
        self.assertEqual(set(self.merged), {"collapsed", "dynamic", "confirmed", "external"})
        self.assertEqual(self.result["program_error"], "")
        self.assertIsNone(self.result["changes"])  # first run of this project
        self.assertEqual(self.result["stdout_tail"], "7\n")
        self.assertNotIn("stderr_tail", self.result)
        self.assertEqual(self.result["hook_errors"], 0)
        for bucket in ("collapsed", "dynamic"):
            for entry in self.merged[bucket]:
                self.assertIn(entry["callee"], self.enriched["symbols"])

    def test_static_edges_are_confirmed(self):
        run = self.one("run")
        confirmed = self.merged["confirmed"]
        for callee in (self.one("total"), self.one("apply"), self.one("__init__", "Square")):
            self.assertIsNotNone(find(confirmed, run, callee), callee)
        self.assertIsNotNone(find(confirmed, "main.py::<module>", run))
        check = find(confirmed, run, self.one("check"))
        self.assertEqual(check["count"], 4)
        self.assertEqual(
            check["examples"],
            [
                {"args": {"n": "1"}, "ms": check["examples"][0]["ms"], "ret": "1"},
                {"args": {"n": "2"}, "ms": check["examples"][1]["ms"], "ret": "2"},
                {"args": {"n": "-1"}, "ms": check["examples"][2]["ms"], "raised": "ValueError: negative: -1"},
            ],
        )

    def test_ambiguous_site_collapses_to_what_ran(self):
        collapsed = self.merged["collapsed"]
        for owner in ("Square", "Circle"):
            entry = find(collapsed, self.total, self.one("area", owner))
            self.assertIsNotNone(entry, owner)
            self.assertEqual(entry["callee_name"], "area")
            self.assertEqual(entry["count"], 1)
        self.assertIsNone(find(collapsed, self.total, self.one("area", "Shape")))
        square = find(collapsed, self.total, self.one("area", "Square"))
        self.assertEqual(square["examples"][0]["ret"], "4")

    def test_calls_through_values_are_dynamic(self):
        dynamic = self.merged["dynamic"]
        through = find(dynamic, self.one("apply"), self.one("double"))
        self.assertEqual((through["count"], through["examples"][0]["args"]), (1, {"x": "4"}))
        thread = find(dynamic, tracer.NO_CALLER, self.one("double"))
        self.assertEqual(thread["examples"][0]["ret"], "18")
        self.assertEqual(len(dynamic), 2, dynamic)

    def test_outside_calls_are_external(self):
        names = {(e["caller"], e["callee"]) for e in self.merged["external"]}
        self.assertIn((self.one("run"), "json.dumps"), names)
        self.assertIn((self.one("run"), "threading.Thread.start"), names)
        self.assertFalse([n for n in names if "importlib" in n[1]])

    def test_recorded_execution(self):
        record = tracer.load_execution_ir(str(self.root))
        self.assertEqual(record, tracer.load_execution_ir(self.root))
        self.assertTrue((self.root / ".tolvar" / tracer.EXECUTION_IR_NAME).is_file())
        self.assertEqual(tracer.EXECUTION_IR_NAME, "lastExecutionParsedIR.json")
        execution = record["execution"]
        for bucket in ("collapsed", "dynamic", "confirmed", "external"):
            self.assertEqual(execution[bucket], self.merged[bucket])
        self.assertEqual((execution["program_error"], execution["hook_errors"]), ("", 0))
        symbols = record["enriched"]["symbols"]
        self.assertEqual(symbols[self.one("area", "Square")]["label"], "area")
        self.assertIn(
            {"caller": self.total, "callee_name": "area", "candidates": self.sym["area"]},
            record["enriched"]["candidate_edges"],
        )


class RecordCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name).resolve()

    def tearDown(self):
        self._tmp.cleanup()

    def run_text(self, text, rel="prog.py", timeout=60):
        path = write(self.root, rel, text)
        return tracer.execute_and_observe({}, str(path), str(self.root), timeout)

    def test_each_run_replaces_the_last_and_says_what_changed(self):
        self.assertIsNone(tracer.load_execution_ir(str(self.root)))
        write(self.root, "lib.py", "def f(x):\n    return x\n\ndef g():\n    return 1\n")
        enriched = selvane.parse(strelka2.analyze_directory(str(self.root)))
        prog = write(self.root, "prog.py", "import lib\nlib.f(1)\n")
        first = tracer.execute_and_observe(enriched, str(prog), str(self.root), 60)
        self.assertIsNone(first["changes"])
        same = tracer.execute_and_observe(enriched, str(prog), str(self.root), 60)
        self.assertEqual(list(same["changes"]), ["same"])

        prog.write_text("import lib\nlib.g()\nraise KeyError('k')\n")
        enriched = selvane.parse(strelka2.analyze_directory(str(self.root)))
        later = tracer.execute_and_observe(enriched, str(prog), str(self.root), 60)
        changes = later["changes"]
        self.assertEqual(changes["new_calls"], ["prog.py::<module> -> lib.py::g#Function (confirmed)"])
        # The first map was built before prog.py existed: no static edge backed that call.
        self.assertEqual(changes["gone_calls"], ["prog.py::<module> -> lib.py::f#Function (dynamic)"])
        self.assertEqual(changes["outcome"], "now raises KeyError: 'k' (before: finished cleanly)")
        record = tracer.load_execution_ir(str(self.root))
        self.assertTrue(record["execution"]["program_error"].startswith("KeyError: 'k'\nTraceback"))
        self.assertEqual([e["callee"] for e in record["execution"]["confirmed"]], ["lib.py::g#Function"])

    def test_unreadable_record_is_no_record(self):
        for text in ("{broken", "[1, 2]", ""):
            with self.subTest(text=text):
                (self.root / ".tolvar").mkdir(exist_ok=True)
                (self.root / ".tolvar" / tracer.EXECUTION_IR_NAME).write_text(text)
                self.assertIsNone(tracer.load_execution_ir(str(self.root)))
        self.assertIsNone(tracer.load_execution_ir(""))
        self.assertIsNone(tracer.load_execution_ir(None))

    def test_the_record_is_kept_and_read_only_below_the_root(self):
        outside = Path(tempfile.mkdtemp(prefix="tolvar_tracer_outside_")).resolve()
        self.addCleanup(shutil.rmtree, outside, True)
        state = self.root / ".tolvar"
        # The state directory becomes a link out of the root right after it was checked.
        opened = memory._open_dirs
        swapped = []

        def swap_after_check(root, names, create):
            fd = opened(root, names, create)
            if not swapped and fd is not None and names == [memory.TOLVAR_DIR_NAME]:
                swapped.append(True)
                state.rename(self.root / "aside")
                state.symlink_to(outside, target_is_directory=True)
            return fd

        with mock.patch.object(memory, "_open_dirs", swap_after_check):
            self.run_text("x = 1\n")
        self.assertEqual(swapped, [True])
        self.assertEqual(list(outside.iterdir()), [])
        self.assertTrue((self.root / "aside" / tracer.EXECUTION_IR_NAME).is_file())
        # A record behind a link is no record.
        (outside / tracer.EXECUTION_IR_NAME).write_text(json.dumps({"execution": {}}))
        self.assertIsNone(tracer.load_execution_ir(str(self.root)))
        state.unlink()
        state.mkdir()
        (state / tracer.EXECUTION_IR_NAME).symlink_to(outside / tracer.EXECUTION_IR_NAME)
        self.assertIsNone(tracer.load_execution_ir(str(self.root)))

    def test_program_errors(self):
        cases = [
            ("def f():\n    raise ValueError('boom')\nf()\n", "ValueError: boom", 1),
            ("x = (\n", "SyntaxError:", 1),
            ("import sys\nsys.exit(3)\n", "SystemExit: 3", 3),
            ("import sys\nsys.exit(0)\n", "", 0),
            ("print('fine')\n", "", 0),
        ]
        for text, head, code in cases:
            with self.subTest(text=text):
                got = self.run_text(text)
                first, _, rest = got["program_error"].partition("\n")
                self.assertTrue(first.startswith(head) if head else first == "", got["program_error"])
                self.assertEqual(got["exit_code"], code)
                self.assertNotIn("_tracer_child", got["program_error"])
                self.assertNotIn("runpy", got["program_error"])
                if head.startswith("ValueError"):
                    self.assertIn('prog.py", line 2, in f', rest)

    def test_output_tails(self):
        got = self.run_text("import sys\nprint('x' * 5000 + 'END')\nprint('é' * 10, file=sys.stderr)\n")
        self.assertEqual(len(got["stdout_tail"]), tracer.TAIL_CHARS)
        self.assertTrue(got["stdout_tail"].endswith("xEND\n"))
        self.assertEqual(got["stderr_tail"], "é" * 10 + "\n")

    def test_program_runs_in_the_root_with_its_own_folder_first(self):
        write(self.root, "pkg/helper.py", "WHERE = 'pkg'\n")
        write(self.root, "helper.py", "WHERE = 'root'\n")
        got = self.run_text("import os, helper\nprint(helper.WHERE, os.getcwd())\n", rel="pkg/prog.py")
        self.assertEqual(got["stdout_tail"], f"pkg {self.root}\n")
        got = self.run_text("input()\n")  # no terminal to wait on
        self.assertTrue(got["program_error"].startswith("EOFError"))

    def test_runs_it_cannot_perform(self):
        prog = write(self.root, "prog.py", "pass\n")
        cases = [
            ((str(self.root / "missing.py"), str(self.root), 5), "no such Python file"),
            ((str(prog), str(self.root / "nowhere"), 5), "not a directory"),
            ((str(prog), "", 5), "no project root"),
            ((str(prog), str(self.root), 0), "positive"),
            ((str(prog), str(self.root), -2), "positive"),
            ((str(prog), str(self.root), "soon"), "number of seconds"),
            ((str(prog), str(self.root), None), "number of seconds"),
            ((str(prog), str(self.root), True), "number of seconds"),
            ((str(prog) + "\0/../other.py", str(self.root), 5), "contains a NUL byte"),
            ((str(prog), str(self.root) + "\0/..", 5), "contains a NUL byte"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError) as caught:
                    tracer.execute_and_observe({}, *args)
                self.assertIn(words, str(caught.exception))
        self.assertFalse((self.root / ".tolvar").exists())
        with self.assertRaises(RuntimeError) as caught:
            self.run_text("import os\nos._exit(4)\n")
        self.assertIn("exit status 4", str(caught.exception))

    def test_no_helper_outlives_the_run(self):
        pid_file = self.root / "pid"
        spawn = (
            "import subprocess, sys, time\n"
            "p = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(60)'])\n"
            f"open({str(pid_file)!r}, 'w').write(str(p.pid))\n"
        )
        for stays in (True, False):
            with self.subTest(program_stays=stays):
                started = time.monotonic()
                if stays:
                    with self.assertRaises(RuntimeError) as caught:
                        self.run_text(spawn + "time.sleep(60)\n", timeout=2)
                    self.assertIn("did not finish within 2 seconds", str(caught.exception))
                    self.assertIsNone(tracer.load_execution_ir(str(self.root)))
                else:
                    self.assertEqual(self.run_text(spawn, timeout=30)["program_error"], "")
                self.assertLess(time.monotonic() - started, 20)
                pid = int(pid_file.read_text())
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and _alive(pid):
                    time.sleep(0.05)
                self.assertFalse(_alive(pid))


def _alive(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            state = [line for line in f if line.startswith("State:")][0]
    except (OSError, IndexError):
        return False
    return " Z " not in state and "zombie" not in state


class ReproRunCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name).resolve() / "proj"
        self.root.mkdir()
        self._repro = tempfile.TemporaryDirectory()
        self.repro_dir = Path(self._repro.name)

    def tearDown(self):
        self._tmp.cleanup()
        self._repro.cleanup()

    def test_observed_calls_name_the_map_nodes(self):
        enriched = project(self.root)
        # A package of the same name beside the repro must not shadow the project's.
        write(self.repro_dir, "app/__init__.py", "raise ImportError('wrong app')\n")
        script = write(
            self.repro_dir,
            "x_repro.py",
            "from app.shapes import Square, check, outer\n"
            "check(5)\nSquare(3).area()\nouter(1)\nprint('ok')\n",
        )
        got = tracer.run_entry_traced(str(script), str(self.root), 60)
        self.assertNotIn("program_error", got)
        self.assertEqual(got["stdout_tail"], "ok\n")
        # The lookup the repro tool builds over the map's ids.
        lookup = {}
        for sid in enriched["symbols"]:
            path, qual = sid.rsplit("::", 1)
            lookup[(tracer._norm_path(os.path.join(enriched["root"], path)), qual)] = sid
        found = {}
        for call in got["observed"]:
            sid = lookup.get((call["callee_path"], call["callee_qual"]))
            if sid is not None:
                found[sid.rsplit("::", 1)[1]] = call
        self.assertEqual(
            set(found),
            {"check#Function", "Square#Class.__init__#Method", "Square#Class.area#Method",
             "outer#Function", "outer#Function.inner#Function"},
        )
        self.assertEqual(found["check#Function"]["examples"][0]["args"], {"n": "5"})
        self.assertEqual(found["Square#Class.area#Method"]["examples"][0]["ret"], "9")
        self.assertFalse((self.root / ".tolvar").exists())  # a repro is not recorded

    def test_repro_failures(self):
        script = write(self.repro_dir, "y_repro.py", "import app\n")
        got = tracer.run_entry_traced(str(script), str(self.root), 60)
        self.assertTrue(got["program_error"].startswith("ModuleNotFoundError"))
        self.assertEqual(got["observed"], [])
        with self.assertRaises(RuntimeError):
            tracer.run_entry_traced(str(self.repro_dir / "gone.py"), str(self.root), 60)


if __name__ == "__main__":
    unittest.main()
