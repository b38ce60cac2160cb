"""Inputs whose cost is out of proportion to their size, under an address-space cap: the
file is listed as not indexed and the run goes on; the process, host or command line,
never dies."""
import json
import os
import random
import subprocess
import sys
import unittest
from unittest import mock

import test_hostile_inputs as hostile

CAP = 500 << 20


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
                           timeout=hostile.TIME_OUT)
        self.assertEqual(r.returncode, 0, r.stderr[-500:])
        self.assert_listed(json.loads(r.stdout))


if __name__ == "__main__":
    unittest.main()
