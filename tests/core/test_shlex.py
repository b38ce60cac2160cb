"""The native command-line splitter against the host's shlex.split."""

import random
import shlex
import unittest

import _core_shlex as native


def outcome(fn, s):
    try:
        return ("ok", fn(s))
    except ValueError as e:
        return ("error", str(e))


class TestSplit(unittest.TestCase):
    def test_cases(self):
        cases = [
            "", "   ", "''", '""', "'' ''", "a''", "a b\tc\r\nd", "grep 'a b' x",
            'say "a \\" b"', 'x "\\n\\\\\\$"', "a\\ b", "a\\", '"abc', "'abc", '"a\\',
            "it's", "a#b # c", "é 'ü x'", "a\\'b", "'a\\'", "\"'\" '\"'", "a\x0bb",
            "x=1 'y'z\"w\"", "\\\\", "\\", "a \\\n b",
        ]
        for s in cases:
            self.assertEqual(outcome(native.split, s), outcome(shlex.split, s), repr(s))

    def test_random_texts(self):
        rng = random.Random(18)
        alphabet = "ab '\"\\ \t#é"
        for _ in range(3000):
            s = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))
            self.assertEqual(outcome(native.split, s), outcome(shlex.split, s), repr(s))


if __name__ == "__main__":
    unittest.main()
