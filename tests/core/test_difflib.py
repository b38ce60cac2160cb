"""The native unified diff against the host's difflib, line for line."""

import difflib
import random
import unittest

import _core_difflib as native


def both(a, b, **kw):
    return native.unified_diff(a, b, **kw), list(difflib.unified_diff(a, b, **kw))


class TestUnifiedDiff(unittest.TestCase):
    def assert_same(self, a, b, **kw):
        got, want = both(a, b, **kw)
        self.assertEqual(got, want, (a, b, kw))

    def test_small_cases(self):
        cases = [
            ([], []), ([], ["x"]), (["x"], []), (["x"], ["x"]), (["a", "b"], ["b", "a"]),
            (list("abcdefghij"), list("abcXefghij")),          # one hunk, context 3
            (list("abcdefghijklmnopqrst"), list("aXcdefghijklmnopqrYt")),  # two hunks
            (list("abcdefgh"), list("abXdefYh")),                # close changes merge
            (["é", "ü\t", ""], ["é", "", "ü\t"]),
        ]
        for a, b in cases:
            self.assert_same(a, b)
            self.assert_same(a, b, fromfile="a/x.py", tofile="b/x.py", lineterm="")
        self.assert_same(list("abcdef"), list("abXdef"), n=0)
        self.assert_same(list("abcdef"), list("abXdef"), n=1, fromfiledate="d1", tofiledate="d2")

    def test_random_texts_with_and_without_popular_lines(self):
        rng = random.Random(15)
        for size, alphabet in ((12, "ab"), (40, "abcde"), (260, "abc"), (400, "abcdefghijk"),
                               (230, None)):
            for _ in range(12):
                if alphabet is None:  # mostly distinct lines plus one that recurs often
                    a = [str(i) if rng.random() < 0.8 else "{" for i in range(size)]
                else:
                    a = [rng.choice(alphabet) for _ in range(size)]
                b = list(a)
                for _ in range(rng.randint(1, 10)):
                    op, at = rng.randint(0, 2), rng.randint(0, len(b))
                    if op == 0:
                        b.insert(at, rng.choice(alphabet or "xyz{"))
                    elif b:
                        del b[min(at, len(b) - 1)]
                    if op == 2 and b:
                        b[min(at, len(b) - 1)] = "changed"
                self.assert_same(a, b, lineterm="")
                self.assert_same(b, a, lineterm="")


if __name__ == "__main__":
    unittest.main()
