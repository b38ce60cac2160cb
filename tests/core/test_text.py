"""The text helpers against the host's own str methods and UTF-8 codec."""
import html
import random
import sys
import unittest

import _core_text as T

# Every code point a str can carry through UTF-8 (no surrogates).
ALL = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000)

SAMPLES = [
    "", " ", "a", "abc", "  lead", "trail  ", "  both  ", "\t\n\v\f\r x \x1c\x1d\x1e\x1f",
    "\x85a\xa0b\u1680c\u2000\u200a\u2028\u2029\u202f\u205f\u3000", "a\u180eb", "a\u200bb",
    "one two  three\tfour\nfive", "x\r\ny\rz\n", "α β γ", "日本語 テキスト", "emoji 🎉 here",
    "İstanbul", "ΣΑΣ ΟΔΥΣΣΕΥΣ", "straße ﬁ ŉ", "MiXeD CaSe ǅ", "a,b,,c,", ",,", "aaaa",
    "line\x0bbreak\x0cform\x1cfs\x1dgs\x1ers\x85nel\u2028ls\u2029ps", "\r\n\r\n", "\n",
    "tab\there", "quote ' and \" both", "only 'single'", 'only "double"', "back\\slash",
    "\x00\x07\x7f\x9f\xad\u00a0\u200e\ue000\U000e0001\U0010ffff", "\U0001f600\U0002ebf0",
]


def pairs(*iterables):
    for s in SAMPLES:
        for extra in iterables:
            yield s, extra


class Decoding(unittest.TestCase):
    CASES = [
        b"", b"plain", "héllo wörld ✓ 🎉".encode(), b"\xf0\x80\x80\x80", b"\xe2\x82A",
        b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xe2\x82",
        b"\x80", b"\xff\xfe", b"ab\xf0\x9f\x98", b"\xf0\x9f\x98\x80\xf0\x9f", b"\xc2\x41\xc2",
        b"\xef\xbb\xbfBOM", b"\xf1\x80\x80\xe1\x80\xc2", b"\xed\x9f\xbf\xee\x80\x80",
        b"x" * 20 + b"\xe2\x82" + b"y" * 20,
    ]

    def check(self, data):
        self.assertEqual(T.decode_replace(data), data.decode("utf-8", "replace"), data)
        try:
            strict = data.decode("utf-8")
        except UnicodeDecodeError as e:
            strict = e.start
        self.assertEqual(T.decode_strict(data), strict, data)
        self.assertEqual(T.is_valid_utf8(data), isinstance(strict, str), data)

    def test_table(self):
        for data in self.CASES:
            self.check(data)

    def test_random_bytes(self):
        rng = random.Random(7)
        alphabet = [0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                    0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF]
        for _ in range(4000):
            self.check(bytes(rng.choice(alphabet) for _ in range(rng.randrange(12))))


class CodePoints(unittest.TestCase):
    def test_length_offset_prefix(self):
        for s in SAMPLES:
            self.assertEqual(T.cp_len(s), len(s))
            for n in (0, 1, 3, len(s), len(s) + 5):
                self.assertEqual(T.cp_prefix(s, n), s[:n])
                self.assertEqual(T.cp_offset(s, n), len(s[:n].encode()))

    def test_slice(self):
        bounds = [None, 0, 1, 2, 5, -1, -2, -100, 100]
        for s in SAMPLES:
            for a in bounds:
                for b in bounds:
                    self.assertEqual(T.cp_slice(s, a, b), s[a:b], (s, a, b))

    def test_cap_with_mark(self):
        for s in SAMPLES:
            for cap, keep in ((0, 0), (3, 2), (5, 5), (10, 9), (100, 99)):
                want = s if len(s) <= cap else s[:keep] + "…"
                self.assertEqual(T.cap_with_mark(s, cap, keep, "…"), want)


class Properties(unittest.TestCase):
    """Every code point against the host (Unicode 15.1 here; see the tables in text.cpp)."""

    def test_per_code_point_tables(self):
        checks = {
            "space": str.isspace, "alnum": str.isalnum, "alpha": str.isalpha,
            "lower": str.islower,
        }
        for kind, fn in checks.items():
            table = T.cp_table(kind)
            bad = [hex(c) for c in range(0x110000)
                   if table[c] != fn(chr(c))]
            self.assertEqual(bad[:10], [], kind)

    def test_each_code_point(self):
        for kind in ("isdigit", "isdecimal", "isalpha", "isalnum", "islower", "isupper",
                     "isspace", "isidentifier"):
            want = ["1" if getattr(c, kind)() else "0" for c in ALL]
            self.assert_same(kind, T.each(kind, ALL), want)
        want = ["1" if ("a" + c).isidentifier() else "0" for c in ALL]
        self.assert_same("continue", T.each("continue", ALL), want)

    def test_case_and_repr_each(self):
        for kind, fn in (("lower", str.lower), ("upper", str.upper), ("repr", repr)):
            self.assert_same(kind, T.each(kind, ALL), [fn(c) for c in ALL])

    def assert_same(self, kind, got, want):
        self.assertEqual(len(got), len(want))
        if got != want:
            bad = [(hex(ord(c)), g, w) for c, g, w in zip(ALL, got, want) if g != w]
            self.fail(f"{kind}: {bad[:5]}")

    def test_string_predicates(self):
        extra = ["", "abc", "ABC", "Abc", "aBC", "a1", "a_b", "1a", "_", "ǅ", "ǅa", "ªb",
                 "Ⅷ", "ⅷ", "A1!", "123", "½", "²", "١٢", "a b", " ", "\x1c", "é", "İ",
                 "x\u200d", "𝔘𝔫𝔦", "ab·", "·ab", "℘x", "\u2e2f"]
        for s in SAMPLES + extra:
            for kind in ("isspace", "isalnum", "isalpha", "isdigit", "isdecimal", "islower",
                         "isupper", "isidentifier"):
                self.assertEqual(getattr(T, kind)(s), getattr(s, kind)(), (kind, s))


class StripSplit(unittest.TestCase):
    def test_strip(self):
        for s in SAMPLES:
            for fn in ("strip", "lstrip", "rstrip"):
                self.assertEqual(getattr(T, fn)(s), getattr(s, fn)(), (fn, s))
                for chars in ("", " ", "ab", "'\"", ";", "\u3000é", "🎉 e"):
                    self.assertEqual(getattr(T, fn)(s, chars), getattr(s, fn)(chars),
                                     (fn, s, chars))

    def test_split_whitespace(self):
        for s in SAMPLES:
            for maxsplit in (-1, 0, 1, 2):
                self.assertEqual(T.split(s, None, maxsplit), s.split(None, maxsplit), (s, maxsplit))
            self.assertEqual(T.collapse(s), " ".join(s.split()))

    def test_split_separator(self):
        for s in SAMPLES:
            for sep in (",", " ", "aa", "a", "\r\n", "é", "🎉", "  "):
                for maxsplit in (-1, 0, 1, 2):
                    self.assertEqual(T.split(s, sep, maxsplit), s.split(sep, maxsplit))
                    self.assertEqual(T.rsplit(s, sep, maxsplit), s.rsplit(sep, maxsplit))

    def test_partition(self):
        for s in SAMPLES:
            for sep in (",", " ", "aa", "=", "é"):
                self.assertEqual(T.partition(s, sep), s.partition(sep))
                self.assertEqual(T.rpartition(s, sep), s.rpartition(sep))

    def test_splitlines(self):
        for s in SAMPLES + ["a\r", "\ra", "a\n\nb", "a\r\r\nb", "x\u2028"]:
            for keep in (False, True):
                self.assertEqual(T.splitlines(s, keep), s.splitlines(keep), (s, keep))

    def test_split_lf(self):
        def lf_lines(s):
            parts = s.split("\n")
            return [p[:-1] if p.endswith("\r") else p for p in parts[:-1]] + parts[-1:]
        for s in SAMPLES + ["", "a\r\n", "a\rb\r\r\nc\r", "x\u2028y\x0cz\x0b\n", "\n\n"]:
            self.assertEqual(T.split_lf(s), lf_lines(s), s)

    def test_join(self):
        self.assertEqual(T.join(", ", ["a", "é", ""]), "a, é, ")
        self.assertEqual(T.join("-", []), "")


class CaseAndEdits(unittest.TestCase):
    def test_lower_upper_in_context(self):
        extra = ["ΣΑΣ", "Σ", "AΣ", "AΣB", "A.Σ", "AΣ.", "Σ.A", "ΑΣ'Α", "ὈΔΥΣΣΕΎΣ", "a\u0301Σ",
                 "aΣ\u0301", "1Σ", "AΣ\u0301B", "ᾼΣ", "İİ", "ǅǅ", "ﬃ"]
        for s in SAMPLES + extra:
            self.assertEqual(T.lower(s), s.lower(), s)
            self.assertEqual(T.upper(s), s.upper(), s)

    def test_count(self):
        for s in SAMPLES:
            for sub in ("", "a", "aa", " ", "é", "\n"):
                self.assertEqual(T.count(s, sub), s.count(sub), (s, sub))
                for start, end in ((0, 3), (1, None), (-3, None), (2, -1), (5, 2), (100, None)):
                    self.assertEqual(T.count(s, sub, start, end), s.count(sub, start, end),
                                     (s, sub, start, end))

    def test_replace(self):
        for s in SAMPLES:
            for old, new in (("a", "b"), ("aa", "x"), ("", "-"), (" ", ""), ("é", "e")):
                for n in (-1, 0, 1, 2):
                    self.assertEqual(T.replace(s, old, new, n), s.replace(old, new, n))

    def test_starts_ends(self):
        for s in SAMPLES:
            for p in ("", "a", "ab", s[:2], s[-2:]):
                self.assertEqual(T.startswith(s, p), s.startswith(p))
                self.assertEqual(T.endswith(s, p), s.endswith(p))

    def test_repr(self):
        for s in SAMPLES + ["'", '"', "'\"", "\\'", "\t\r\n\x0b"]:
            self.assertEqual(T.repr(s), repr(s))
        # An escaped file-name byte is a lone surrogate, which repr escapes.
        for s in ["caf\udce9-\udcff", "\ud800x", "\udfff\ud7ff\ue000"]:
            self.assertEqual(T.repr_text(s), repr(s))

    def test_html_escape(self):
        cases = SAMPLES + ["<a href=\"x\">&amp;</a>", "'&'", "&&<<>>\"\"''", "a&#x27;b"]
        for s in cases:
            for quote in (True, False):
                self.assertEqual(T.html_escape(s, quote), html.escape(s, quote), (s, quote))

    def test_universal_newlines(self):
        for s in SAMPLES + ["\r", "\r\r\n", "a\rb\r\nc\n"]:
            self.assertEqual(T.universal_newlines(s), s.replace("\r\n", "\n").replace("\r", "\n"))

    def test_int_of_text(self):
        cases = ["0", "42", " 12 ", "+12", "-12", "1_2", "1__2", "_1", "1_", "--3", "-", "",
                 " ", "²", "٣", "١٢", "\u3000７\u2003", "12.0", "1e3", "0x10", "007",
                 "9223372036854775807", "-9223372036854775808", "+ 1", "\U0001d7d9\U0001d7e3"]
        for s in cases:
            got, err = T.int_of_text(s)
            try:
                want = int(s)
            except ValueError as e:
                self.assertEqual(err, "ValueError: " + str(e), s)
            else:
                self.assertEqual(got, want, s)
        for s in ("9223372036854775808", "-9223372036854775809", "1" * 40):
            self.assertEqual(T.int_of_text(s), (None, "out of range"))


if __name__ == "__main__":
    unittest.main()
