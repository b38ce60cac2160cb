"""The tool trace: one JSON line per call in the file TOLVAR_TOOL_TRACE names."""
import json
import os
import shutil
import tempfile
import time
import unittest
from unittest import mock

import murvik

from _fixture import artifact, session


class Trace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvar-trace-")
        self.path = os.path.join(self.dir, "trace.jsonl")
        self.index = murvik.CodeIndex(artifact())

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def lines(self):
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def call(self, name, tool_input, s=None, trace=None):
        env = {"TOLVAR_TOOL_TRACE": self.path if trace is None else trace}
        with mock.patch.dict(os.environ, env):
            return murvik.run_index_tool(self.index, name, tool_input, session=s)

    def test_entries(self):
        one, two = session(model_id="model-a"), session()
        before = time.time()
        self.call("edit_lines", {"path": "src/é.py", "start_line": "12", "content": "x" * 1234,
                                 "mode": "replace"}, one)
        self.call("get_definition", {"name_or_id": "run"}, one)
        self.call("get_definition", {"name_or_id": "run"}, two)
        self.call("get_definition", {})
        entries = self.lines()
        self.assertEqual([list(e) for e in entries], [["ts", "model", "sid", "tool", "args", "ok"]] * 4)
        first = entries[0]
        self.assertEqual(first["args"], {"path": "src/é.py", "start_line": 12,
                                         "content": "<1234 chars>", "mode": "replace"})
        self.assertEqual((first["model"], first["ok"]), ("model-a", False))
        self.assertTrue(before - 1 <= first["ts"] <= time.time() + 1)
        self.assertEqual(first["ts"], round(first["ts"], 3))
        self.assertEqual(entries[1]["sid"], first["sid"])
        self.assertNotEqual(entries[2]["sid"], first["sid"])
        self.assertEqual((entries[2]["model"], entries[2]["ok"]), (None, True))
        self.assertEqual((entries[3]["model"], entries[3]["sid"], entries[3]["ok"]),
                         (None, None, False))
        with open(self.path, encoding="utf-8") as f:
            self.assertIn('"path": "src/é.py"', f.readline())

    def test_no_line(self):
        self.call("get_definition", {"name_or_id": "run"}, trace="")
        self.call("get_definition", ["not a map"])
        self.assertFalse(os.path.exists(self.path))
        r = self.call("get_definition", {"name_or_id": "run"},
                      trace=os.path.join(self.dir, "missing", "trace.jsonl"))
        self.assertEqual(r["id"], "src/vehicle.py::run#Function0")
        murvik._trace_tool("x", {"p": {1}}, "not a map", None)  # unset here: nothing happens
        with mock.patch.dict(os.environ, {"TOLVAR_TOOL_TRACE": self.path}):
            murvik._trace_tool("x", {"p": {1}}, "not a map", None)
        self.assertEqual(self.lines()[0]["args"], {"p": "{1}"})
        self.assertTrue(self.lines()[0]["ok"])


if __name__ == "__main__":
    unittest.main()
