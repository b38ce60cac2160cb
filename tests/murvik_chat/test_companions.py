"""_key_arg as hosts see it: a stub's key argument is the host's own str() of whatever
value the tool input holds."""
import pathlib
import unittest

import murvik


class KeyArgTest(unittest.TestCase):
    def test_the_first_truthy_field_as_the_host_prints_it(self):
        cases = [
            ({"names": ["a", "b"], "path": "p"}, "p"),
            ({"names": ("a", 1.0, None)}, "('a', 1.0, None)"),
            ({"names": {"x"}}, "{'x'}"),
            ({"path": pathlib.PurePosixPath("src/a.py")}, "src/a.py"),
            ({"name_or_id": 0, "from_name_or_id": False, "query": "q" * 80}, "q" * 50),
            ({"topic": {"k": [1, True]}}, "{'k': [1, True]}"),
            ("not a map", ""),
            ({}, ""),
        ]
        for tool_input, want in cases:
            with self.subTest(tool_input=tool_input):
                self.assertEqual(murvik._key_arg(tool_input), want)
                self.assertEqual(want, self.reference(tool_input))

    @staticmethod
    def reference(tool_input):
        if not isinstance(tool_input, dict):
            return ""
        for f in murvik._KEY_ARG_FIELDS:
            v = tool_input.get(f)
            if v:
                return str(v)[:50]
        return ""

    def test_review_cap(self):
        self.assertEqual(murvik.COMMIT_RECHECK_CAP, 3)


if __name__ == "__main__":
    unittest.main()
