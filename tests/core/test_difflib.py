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


class TestCloseMatches(unittest.TestCase):
    NAMES = ["read_source", "read_reference", "skim_source", "list_files", "list_dependencies",
             "get_callers", "get_definition", "call_tree", "trace_path", "backflow",
             "forwardflow", "tolvar_grep", "shell", "edit_lines", "create_file"]

    def test_against_the_host(self):
        words = ["read_sorce", "Read_Source", "recal", "get_caller", "", "x", "list_file",
                 "grep", "créate_file", "backflowflow", "flow"]
        for word in words:
            for n, cutoff in ((1, 0.6), (3, 0.6), (5, 0.0), (2, 0.9)):
                self.assertEqual(native.get_close_matches(word, self.NAMES, n, cutoff),
                                 difflib.get_close_matches(word, self.NAMES, n, cutoff),
                                 (word, n, cutoff))

    def test_ties_go_to_the_greater_text_and_long_words_apply_the_junk_rule(self):
        rng = random.Random(7)
        for _ in range(60):
            word = "".join(rng.choice("abc") for _ in range(rng.randint(0, 8)))
            pool = ["".join(rng.choice("abcd") for _ in range(rng.randint(0, 8)))
                    for _ in range(12)]
            self.assertEqual(native.get_close_matches(word, pool, 4, 0.3),
                             difflib.get_close_matches(word, pool, 4, 0.3), (word, pool))
        word = "ab" * 150
        pool = ["a" * 300, "ab" * 149 + "b", "b" * 200 + "a" * 100]
        self.assertEqual(native.get_close_matches(word, pool, 3, 0.0),
                         difflib.get_close_matches(word, pool, 3, 0.0))


if __name__ == "__main__":
    unittest.main()
