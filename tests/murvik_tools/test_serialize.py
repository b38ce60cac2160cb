"""Tool results as text: the source layout, TOON, plain JSON, the last fallback, the cap."""
import json
import pathlib
import unittest
from unittest import mock

import murvik
import toon

NOTE = ("\n...[result truncated at 48000 chars -- too large for context. Narrow the query: on a "
        "big repo prefer search_symbols or get_definition on a specific area over broad "
        "listings.]")


class Layouts(unittest.TestCase):
    def test_source_tools(self):
        r = {"id": "a.py::f", "path": "a.py", "start_line": 1, "end_line": 2,
             "source": "def f():\n    return 'é'\n"}
        self.assertEqual(murvik._safe_json("read_source", r),
                         '{"id": "a.py::f", "path": "a.py", "start_line": 1, "end_line": 2}'
                         "\n--- source ---\ndef f():\n    return 'é'\n")
        skim = {"id": "é::C", "skim": "  x = 1", "members": [{"id": "m"}]}
        self.assertEqual(murvik._safe_json("skim_source", skim),
                         '{"id": "\\u00e9::C", "members": [{"id": "m"}]}\n--- skim ---\n  x = 1')
        both = {"skim": "s", "source": "t"}
        self.assertEqual(murvik._safe_json("read_source", both), '{"skim": "s"}\n--- source ---\nt')
        for plain in ({"source": "", "note": "empty"}, {"error": "no symbol matching 'x'"},
                      {"source": 5}, ["not", "a map"]):
            self.assertEqual(murvik._safe_json("read_source", plain), json.dumps(plain))
        with self.assertRaises(ValueError):
            murvik._format_source_result({"source": ""})

    def test_other_tools_use_toon_then_plain_json_then_the_text_form(self):
        r = {"callers": [{"id": "a", "line": 3}, {"id": "b", "line": 4}], "név": "é"}
        self.assertEqual(murvik._safe_json("get_callers", r), toon.encode(r))
        with mock.patch.object(toon, "encode", side_effect=RuntimeError("no")):
            self.assertEqual(murvik._safe_json("get_callers", r), json.dumps(r))
        odd = {"paths": {pathlib.PurePosixPath("a.py")}}
        self.assertEqual(murvik._safe_json("recall", odd), json.dumps({"result": str(odd)}))
        loop = []
        loop.append(loop)
        self.assertEqual(murvik._safe_json("recall", loop), json.dumps({"result": "[[...]]"}))

    def test_cap(self):
        for size, cut in ((48000, False), (48001, True)):
            text = "é" * (size - 2)
            with mock.patch.object(toon, "encode", return_value='"' + text + '"'):
                out = murvik._safe_json("get_callers", text)
            self.assertEqual(out.endswith(NOTE), cut)
            self.assertEqual(len(out), min(size, 48000) + (len(NOTE) if cut else 0))
        self.assertEqual(len(NOTE), 175)


if __name__ == "__main__":
    unittest.main()
