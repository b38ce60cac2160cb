"""The native repr() and str() of a value against the host's own."""

import unittest

import _core_repr as native

VALUES = [
    None, True, False, 0, -7, 2**63 - 1, 1.0, -0.0, 1e16, 1e-05, 0.1,
    float("nan"), float("inf"), float("-inf"),
    "", "plain", "it's", 'say "hi"', "both ' and \"", "tab\tnew\nline\x00", "caf\u00e9 \U0001F600",
    [], ["a", "b"], [1, None, True, 2.5], (), ("one",), (1, 2), {}, {"k": [1, {"n": ("x",)}]},
]


class TestRepr(unittest.TestCase):
    def test_values_print_as_the_host_prints_them(self):
        for value in VALUES:
            with self.subTest(value=value):
                self.assertEqual(native.repr(value), repr(value))
                self.assertEqual(native.str(value), str(value))

    def test_self_containing_and_deep_values(self):
        loop = [1]
        loop.append(loop)
        d = {"a": 1}
        d["self"] = [d]
        deep = []
        for _ in range(100000):
            deep = [deep]
        for value in (loop, d, deep):
            self.assertEqual(native.repr(value), repr(value) if value is not deep
                             else "[" * 100001 + "]" * 100001)


if __name__ == "__main__":
    unittest.main()
