"""Inputs whose cost is out of proportion to their size, under an address-space cap: the
file is listed as not indexed and the run goes on; the process, host or command line,
never dies."""
import json
import os
import random
import resource
import signal
import subprocess
import sys
import unittest
from unittest import mock

import test_hostile_inputs as hostile

CAP = 500 << 20
# The hosts under a cap run one worker: each thread's stack and allocator arena count
# against the address space, and the machine's core count would decide the outcome.
ONE_THREAD = dict(os.environ, TOLVAR_JOBS="1")


def noise(size, seed=7):
    """Random bytes: no line near the data-blob length, and a parse that never settles."""
    return random.Random(seed).randbytes(size)


@unittest.skipIf(os.environ.get("TOLVAR_SANITIZED"),
                 "an address-space cap leaves AddressSanitizer no room for its shadow memory")
class ParseBoundTest(hostile.CommandLineCase):
    def setUp(self):
        super().setUp()
        self.project = self.tmp / "w"
        self.project.mkdir()
        (self.project / "noise.py").write_bytes(noise(4 << 20))
        (self.project / "ok.py").write_text("def f():\n    return 1\n")

    def assert_listed(self, doc):
        self.assertEqual([f["path"] for f in doc["files"]], ["ok.py"])
        [row] = doc["unindexed"]
        self.assertEqual((row["path"], row["reason"]), ("noise.py", "parse_error"))
        self.assertRegex(row["error"], r"^MemoryError: the parse needed more than \d+ MB")

    def test_the_command_line(self):
        # One thread: the stacks of as many threads as the machine has cores would count
        # against the cap.
        self.enterContext(mock.patch.dict(os.environ, TOLVAR_JOBS="1"))
        status, out, err = self.run_cli("strelka2", "w", "--out", "m.json", memory=CAP)
        self.assertEqual((status, err), (0, ""))
        self.assert_listed(json.loads((self.tmp / "m.json").read_text()))

    def test_the_python_host(self):
        code = ("import json, resource, sys, strelka2\n"
                f"resource.setrlimit(resource.RLIMIT_AS, ({CAP}, {CAP}))\n"
                "print(json.dumps(strelka2.analyze_directory(sys.argv[1])))\n")
        r = subprocess.run([sys.executable, "-c", code, self.project], capture_output=True,
                           timeout=hostile.TIME_OUT, env=ONE_THREAD)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        self.assert_listed(json.loads(r.stdout))


def many_rules(count):
    """A style sheet of one-line rules: cheap text, costly records."""
    return "".join(f".c{i}{{a:b}}\n" if i % 3 else f"#d{i} p{{color:red}}\n" for i in range(count))


@unittest.skipIf(os.environ.get("TOLVAR_SANITIZED"),
                 "an address-space cap leaves AddressSanitizer no room for its shadow memory")
class WebIndexBoundTest(hostile.CommandLineCase):
    def setUp(self):
        super().setUp()
        self.project = self.tmp / "w"
        self.project.mkdir()
        (self.project / "big.css").write_text(many_rules(400_000))
        (self.project / "site.css").write_text(".side { margin: 0 }\n")

    def test_the_command_line(self):
        out = self.tmp / "t.json"
        out.write_text("old")
        status, _, err = self.run_cli("tresk", "w", "--out", "t.json", memory=1000 << 20)
        self.assertEqual(status, 0, err)
        doc = json.loads(out.read_text())
        self.assertEqual(list(doc["files"]), ["site.css"])
        self.assertEqual(doc["unindexed"], [{"path": "big.css", "reason": "parse_budget"}])

    def test_the_query_index(self):
        cap = 800 << 20
        code = ("import json, resource, sys\n"
                f"resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))\n"
                "import murvik, strelka2\n"
                "ix = murvik.CodeIndex(strelka2.analyze_directory(sys.argv[1]), sys.argv[1])\n"
                "print(json.dumps([ix.markup_list_files(), ix.grep('margin')]))\n")
        r = subprocess.run([sys.executable, "-c", code, self.project], capture_output=True,
                           timeout=hostile.TIME_OUT, env=ONE_THREAD)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        listing, grep = json.loads(r.stdout)
        self.assertEqual(list(listing["markup_files"]), ["site.css"])
        self.assertEqual([(m["path"], m["line"]) for m in grep["matches"]], [("site.css", 1)])


class OutputFileTest(hostile.CommandLineCase):
    """A run that cannot write its whole output leaves the old output as it was."""

    def test_a_failed_write_keeps_the_old_file(self):
        (self.tmp / "w").mkdir()
        (self.tmp / "w" / "a.py").write_text("def f():\n    return g(1)\n" * 200)
        (self.tmp / "w" / "s.css").write_text(".a { color: red }\n" * 200)
        self.assertEqual(self.run_cli("strelka2", "w", "--out", "m.json")[0], 0)

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (256, 256))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a refused write is EFBIG

        for prog, args, out in [("strelka2", ["w", "--out", "o.json"], "o.json"),
                                ("tresk", ["w", "--out", "o.json"], "o.json"),
                                ("selvane", ["m.json", "--out", "o.json"], "o.json")]:
            with self.subTest(prog=prog):
                (self.tmp / out).write_text("old")
                r = subprocess.run([hostile.BIN / prog, *args], cwd=self.tmp, capture_output=True,
                                   timeout=hostile.TIME_OUT, preexec_fn=small_files)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"File too large", r.stderr)
                self.assertEqual((self.tmp / out).read_text(), "old")
                self.assertEqual(sorted(p.name for p in self.tmp.iterdir()), ["m.json", "o.json", "w"])

    def test_a_device_is_written_in_place(self):
        (self.tmp / "w").mkdir()
        (self.tmp / "w" / "a.py").write_text("x = 1\n")
        self.assertEqual(self.run_cli("strelka2", "w", "--out", "m.json")[0], 0)
        for prog, args in [("strelka2", ["w"]), ("tresk", ["w"]), ("selvane", ["m.json"])]:
            with self.subTest(prog=prog):
                self.assertEqual(self.run_cli(prog, *args, "--out", os.devnull)[0], 0)
                self.assertTrue(os.path.exists(os.devnull) and not os.path.isfile(os.devnull))


if __name__ == "__main__":
    unittest.main()
