import random
import re
import unittest

import tresk


def targets(selector):
    return [(t["kind"], t["name"], t["combinator"]) for t in tresk.parse_selector(selector)]


def reference_targets(selector):
    # The selector rules written over the host's own `re`, as an oracle for the native
    # token matcher.
    out, pending = [], None
    for m in tresk._SEL_TOKEN.finditer(selector):
        tok = m.group(0)
        if tok in (">", "+", "~"):
            pending = tok
            continue
        if tok == "*":
            pending = None
            continue
        if tok[0] == "#":
            out.append(("id", tok[1:], pending))
        elif tok[0] == ".":
            out.append(("class", tok[1:], pending))
        elif tok[0] == "[":
            a = re.match(r"\[\s*([\w-]+)", tok)
            if a:
                out.append(("attr", a.group(1), pending))
        elif tok[0] == ":":
            out.append(("pseudo", tok.lstrip(":"), pending))
        else:
            out.append(("tag", tok, pending))
        pending = None
    return out


class ParseSelectorTest(unittest.TestCase):
    def test_cases(self):
        cases = {
            "#main.card > h2:hover, p": [
                ("id", "main", None), ("class", "card", None), ("tag", "h2", ">"),
                ("pseudo", "hover", None), ("tag", "p", None)],
            ".a > * + .b": [("class", "a", None), ("class", "b", "+")],
            ".a > * .b": [("class", "a", None), ("class", "b", None)],
            "ul > li.active": [("tag", "ul", None), ("tag", "li", ">"), ("class", "active", None)],
            "::before": [("pseudo", "before", None)],
            "li:nth-child(2n+1)": [("tag", "li", None), ("pseudo", "nth-child(2n+1)", None)],
            ":not(.x)": [("pseudo", "not(.x)", None)],
            "input[type='text']": [("tag", "input", None), ("attr", "type", None)],
            "[ data-role = x ]": [("attr", "data-role", None)],
            "[*|x], [|y], []": [],
            "DIV.Box": [("tag", "DIV", None), ("class", "Box", None)],
            "svg|rect 50%": [("tag", "svg", None), ("tag", "rect", None), ("tag", "50", None)],
            "h1 >, h2": [("tag", "h1", None), ("tag", "h2", ">")],
            "é.ünï_1": [("tag", "é", None), ("class", "ünï_1", None)],
            "": [],
            " , * ,*": [],
        }
        for selector, expected in cases.items():
            with self.subTest(selector=selector):
                self.assertEqual(targets(selector), expected)

    def test_shape(self):
        [t] = tresk.parse_selector("#x")
        self.assertEqual(list(t), ["kind", "name", "combinator"])

    def test_matches_host_patterns_on_random_text(self):
        rng = random.Random(7)
        alphabet = list(".#:[]()>+~*, -_aZ9|'\"%=\t\n") + ["é", "\u00a0", "\x1c", "\u0301", "٣", "\u2028"]
        for _ in range(3000):
            s = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14)))
            self.assertEqual(targets(s), reference_targets(s), repr(s))


class InlineStyleTest(unittest.TestCase):
    def test_cases(self):
        cases = {
            "color: red;; margin:0 auto ;": {"color": "red", "margin": "0 auto"},
            "a:1;a:2;b:3;a:4": {"a": "4", "b": "3"},
            "width": {},
            ":red": {},
            "color:": {"color": ""},
            "content: a:b": {"content": "a:b"},
            "background:url(a;b)": {"background": "url(a"},
            "Color : Red  Blue": {"Color": "Red  Blue"},
            "\u00a0x\u00a0:\u2003y\x1f": {"x": "y"},
            "": {},
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                got = tresk._parse_inline_style(text)
                self.assertEqual(got, expected)
                self.assertEqual(list(got), list(expected))

    def test_value_cap_counts_characters(self):
        self.assertEqual(tresk._parse_inline_style("p:" + "é" * 150), {"p": "é" * 100})


if __name__ == "__main__":
    unittest.main()
