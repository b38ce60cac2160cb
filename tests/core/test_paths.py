"""The native pure-path helpers against the host's PurePosixPath."""

import random
import unittest
from pathlib import PurePosixPath as P

import _core_paths as native

PATHS = [
    "", ".", "..", "/", "//", "///", "////a", "a", "a/", "a//b", "a/./b/.", "./a", "a/..",
    "a/../b", "/..", "//a//b/", "///a/b", "x/.", "./", "../..", "a.", "a..", ".bashrc", "..h",
    "...", ".a.b", "a.b.", "a/b.tar.gz", "dir.d/file", "dir.d/", "é/ü.Py", "a b/c d.t x",
    "/abs/path/file.json", "//net/share.x", "map.json", "out/a.b.json", "map", ".git/config",
    "a/.", "a/.b", "a/b/", "a\\b.c", "tab\t/x", "\n", "a/\u2028.x",
]


def host_or_none(f):
    try:
        return f()
    except ValueError:
        return None


class TestPurePaths(unittest.TestCase):
    def test_properties(self):
        for p in PATHS:
            h = P(p)
            self.assertEqual(native.normalize(p), str(h), p)
            self.assertEqual(tuple(native.parts(p)), h.parts, p)
            self.assertEqual(native.name(p), h.name, p)
            self.assertEqual(native.suffix(p), h.suffix, p)
            self.assertEqual(native.stem(p), h.stem, p)
            self.assertEqual(native.parent(p), str(h.parent), p)
            self.assertEqual(native.is_absolute(p), h.is_absolute(), p)

    def test_with_suffix(self):
        suffixes = ["", ".json", ".parsed.json", ".", "..", "x", ".a/b", "/", ".é", ". "]
        for p in PATHS:
            for s in suffixes:
                want = host_or_none(lambda: str(P(p).with_suffix(s)))
                self.assertEqual(native.with_suffix(p, s), want, (p, s))

    def test_posixpath_normpath_and_join(self):
        import posixpath
        for p in PATHS + ["a/../../b", "../a/..", "/../x/./y/..", "a/b/../../..", "//..//a"]:
            self.assertEqual(native.normpath(p), posixpath.normpath(p), p)
        for a in PATHS[:20]:
            for b in ["", ".", "b", "b/", "/b", "//b", "../c"]:
                self.assertEqual(native.posix_join(a, b), posixpath.join(a, b), (a, b))

    def test_join(self):
        for a in PATHS[:20]:
            for b in ["", ".", "b", "b/", "/b", "//b", "../c", "./d/."]:
                self.assertEqual(native.join(a, b), str(P(a) / b), (a, b))

    def test_relative_to(self):
        roots = ["", ".", "/", "//", "a", "a/", "a/b", "./a", "/a", "b", "a/b/c", "..", "a/.."]
        for p in PATHS + ["a/b/c", "/a/b", "//a/b", "a/b"]:
            for r in roots:
                want = host_or_none(lambda: P(p).relative_to(r).as_posix())
                self.assertEqual(native.relative_to(p, r), want, (p, r))

    def test_order_by_parts(self):
        names = ["a.html", "a/z.html", "a", "a-b", "a/b", "A", "b", "/a", "//a", "/", "é",
                 "a/.x", "a.", "a/b/c", "ab", "a b", "a\x00", "z", "./a", "a//b", "", "a/"]
        for x in names:
            for y in names:
                self.assertEqual(native.parts_less(x, y), P(x) < P(y), (x, y))
        rng = random.Random(7)
        for _ in range(20):
            sample = [rng.choice(names) for _ in range(12)]
            want = [str(p) for p in sorted(P(s) for s in sample)]
            self.assertEqual([str(P(s)) for s in native.sort_by_parts(sample)], want)
        # The order keeps the original texts and is stable among equal paths.
        self.assertEqual(native.sort_by_parts(["b/", "a/z.html", "a.html", "b", "./b"]),
                         ["a/z.html", "a.html", "b/", "b", "./b"])


if __name__ == "__main__":
    unittest.main()
