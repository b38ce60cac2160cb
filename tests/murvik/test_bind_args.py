"""Call-site argument binding and the module tables the queries use."""
import re
import unittest

import murvik
from murvik import CodeIndex, _bind_args


class BindArgs(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("", ["a"], None, []),
            ("   ", ["a"], None, []),
            ("1, b=2", ["self", "a", "b"], None, [("a", "1"), ("b", "2")]),
            ("5", ["cls", "x"], None, [("x", "5")]),
            ("1, 2", ["a", "self"], None, [("a", "1"), ("self", "2")]),
            ("1, 2, 3", ["a"], None, [("a", "1"), ("#1", "2"), ("#2", "3")]),
            ("*xs, 5", ["a", "b"], None, [("*", "*xs"), ("a", "5")]),
            ("**opts", ["a"], None, [("*", "**opts")]),
            ("x == y", ["a"], None, [("a", "x == y")]),
            ("x <= y, x != y", ["a", "b"], None, [("a", "x <= y"), ("b", "x != y")]),
            ("x=", ["a"], None, [("x", "")]),
            ("x = = 3", ["a"], None, [("x", "= 3")]),
            ("key: value", ["a"], "ruby", [("key", "value")]),
            ("key: value", ["a"], "python", [("a", "key: value")]),
            ("key: value", ["a"], None, [("a", "key: value")]),
            ("a::b", ["a"], "csharp", [("a", "a::b")]),
            ("k=v", ["a"], "go", [("k", "v")]),
            ("cb=lambda e:\n    e.x + 1", ["a"], None, [("cb", "lambda e:\n    e.x + 1")]),
            ("verbose=True", ["a"], None, [("verbose", "True")]),
            ("é=1", ["a"], None, [("a", "é=1")]),
            ("xé=1", ["a"], None, [("xé", "1")]),
            ("a,,b", ["x", "y"], None, [("x", "a"), ("y", "b")]),
            ("f(a, b), [1, 2]", ["p", "q"], None, [("p", "f(a, b)"), ("q", "[1, 2]")]),
            ("1", ["self=None", "a"], None, [("a", "1")]),
            ("1", ["x=1"], None, [("x=1", "1")]),
        ]
        for text, params, language, expected in cases:
            with self.subTest(text=text, params=params, language=language):
                self.assertEqual(list(_bind_args(text, params, language)), expected)

    def test_lazy(self):
        pairs = _bind_args("1, 2", ["a", "b"])
        self.assertIs(iter(pairs), pairs)
        self.assertEqual(next(pairs), ("a", "1"))
        self.assertEqual(next(pairs), ("b", "2"))
        with self.assertRaises(StopIteration):
            next(pairs)
        self.assertEqual(list(_bind_args("1", ("a",), language="")), [("a", "1")])

    def test_params_must_be_texts(self):
        with self.assertRaises(TypeError):
            _bind_args("1", [1])


class ModuleTables(unittest.TestCase):
    def test_patterns_are_host_patterns(self):
        self.assertEqual(murvik._KWARG_RE.pattern, r"^([A-Za-z_]\w*)\s*=(?!=)\s*(.*)$")
        self.assertEqual(murvik._KWARG_RE_COLON.pattern, r"^([A-Za-z_]\w*)\s*:(?!:)\s*(.*)$")
        for p in (murvik._KWARG_RE, murvik._KWARG_RE_COLON):
            self.assertIsInstance(p, re.Pattern)
            self.assertEqual(p.flags & re.DOTALL, re.DOTALL)
        self.assertEqual(list(murvik._KWARG_RES), ["=", ":"])
        self.assertIs(murvik._KWARG_RES["="], murvik._KWARG_RE)
        self.assertIs(murvik._KWARG_RES[":"], murvik._KWARG_RE_COLON)
        self.assertEqual(CodeIndex._NAME_RE.pattern, r"^[A-Za-z_]\w*$")
        self.assertEqual(murvik.EXTERNAL_CALLS_MAX, 200)

    def test_noise_words(self):
        noise = murvik._PY_NOISE
        self.assertEqual(len(noise), 47)
        self.assertLessEqual({"self", "cls", "f", "len", "None", "zip", "yield"}, noise)
        self.assertNotIn("this", noise)


if __name__ == "__main__":
    unittest.main()
