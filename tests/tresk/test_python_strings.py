import random
import re
import unittest

import tresk


def reference_classify(text):
    tag = tresk._HTML_TAG.search(text)
    marker = tresk._JS_MARKERS.search(text)
    if tag and (not marker or tag.start() <= marker.start()):
        return "html"
    if marker:
        return "js"
    if tresk._CSS_SHAPE.search(text):
        return "css"
    return None


class StringContentTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ('"""\n.a { color: red; }\n"""', '   \n.a { color: red; }\n   '),
            ("rb'x'", "   x "),
            ("F'''a'''\n ", "    a   \n "),
            ('"abc', ' abc'),
            ("'", " "),
            ('""', "  "),
            ("x = 'a'", "x = 'a'"),
            ("'a\"", " a\""),
            ("'''a'", "   a'"),
            ("'é€😀'", " é€😀 "),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                got = tresk._string_content(text)
                self.assertEqual(got, expected)
                self.assertEqual(len(got.encode()), len(text.encode()))


class ClassifyTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("<div>hi</div> function x() {}", "html"),
            ("function x() { el.innerHTML = '<b>'; }", "js"),
            ("<b\n class='x'>", "html"),
            ("x => 1", "js"),
            (".a { color: red; } const x = 1", "js"),
            (".a { color: red; }", "css"),
            ("Return the value; it returns", None),
            ("let's go", "js"),
            ("document.body", "js"),
            ("document. body", None),
            ("querySelectorAll", None),
            ("plain prose, nothing else", None),
            ("<" + "a " + "x" * 401 + ">", None),
            ("<" + "a " + "é" * 400 + ">", "html"),
            ("<1a> <é>", None),
        ]
        for text, expected in cases:
            with self.subTest(text=text[:40]):
                self.assertEqual(tresk._classify_region(text), expected)

    def test_matches_host_patterns_on_random_text(self):
        rng = random.Random(3)
        pieces = ["<", ">", "a", "div", " ", "\n", "{", "}", ":", ";", ".", "#", "[", "=>", "=",
                  "let", "const", "return", "document.", "x", "-", "é", "\u00a0", "\x1d", "_", "9"]
        for _ in range(4000):
            s = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 16)))
            self.assertEqual(tresk._classify_region(s), reference_classify(s), repr(s))

    def test_long_text_without_braces_is_fast(self):
        import time
        text = "a" * 200000 + "{"
        start = time.perf_counter()
        self.assertIsNone(tresk._classify_region(text))
        self.assertLess(time.perf_counter() - start, 1.0)


class EmbeddedRegionsTest(unittest.TestCase):
    def test_threshold_counts_bytes(self):
        css31 = ".a{b:c;}" + "x" * 23  # 31 characters between quotes
        src = "A = '" + css31[:30] + "'\nB = '" + css31 + "'\nC = '.é{b:c;}" + "é" * 11 + "'\n"
        regions = tresk._embedded_regions(src)
        self.assertEqual([(k, b) for k, _, b in regions], [("css", 1), ("css", 2)])

    def test_regions_in_source_order(self):
        src = (
            'X = 1\n'
            'PAGE = """\n<div id="a">\n  hello\n</div>\n"""\n'
            'JS = "document.getElementById(\'a\').classList.add(\'x\')"\n'
            'PROSE = "this is plain prose with nothing special in it"\n'
            'F = f"<p class=\'x\'>{ "<span class=\'inner-one\'></span>" }</p>"\n'
        )
        regions = tresk._embedded_regions(src)
        self.assertEqual([(k, b) for k, _, b in regions], [("html", 1), ("js", 6), ("html", 8), ("html", 8)])
        kind, text, base = regions[0]
        self.assertEqual(text, '   \n<div id="a">\n  hello\n</div>\n   ')
        self.assertIsInstance(regions[0], tuple)

    def test_no_strings(self):
        self.assertEqual(tresk._embedded_regions("x = 1\n"), [])
        self.assertEqual(tresk._embedded_regions(""), [])


if __name__ == "__main__":
    unittest.main()
