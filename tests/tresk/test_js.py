import random
import unittest

import tresk


def brief(refs):
    return [(r["api"], r["selector"], [(t["kind"], t["name"], t["combinator"]) for t in r["targets"]], r["line"])
            for r in refs]


def reference(text, base):
    # The lookups as the host's `re` finds them, with the targets left to parse_selector.
    out = []
    for m in tresk._JS_QUERY.finditer(text):
        out.append((m.group(1), m.group(3)[:160], base + text.count("\n", 0, m.start()) + 1))
    return out


class ScanJsTest(unittest.TestCase):
    def test_record(self):
        [ref] = tresk.scan_js("a\nb\nx = document.getElementById('side-panel');", 10)
        self.assertEqual(ref, {"api": "getElementById", "op": "query", "selector": "side-panel",
                               "targets": [{"kind": "id", "name": "side-panel", "combinator": None}],
                               "line": 13})
        self.assertEqual(list(ref), ["api", "op", "selector", "targets", "line"])

    def test_targets_by_method(self):
        text = """
        el.querySelectorAll('.row > .cell');
        d.getElementsByClassName('a  b'); d.getElementsByClassName(' ');
        d.getElementsByName('email'); d.getElementsByTagName('my tag');
        x.closest("li.item"); x.matches ( '#a' );
        d.getElementById(someVar); d.querySelector('#' + id); d.getElementById('');
        getElementById('bare'); $('x'); d.querySelectorAll(`.tpl`);
        // d.getElementById('in-comment')
        """
        self.assertEqual(brief(tresk.scan_js(text, 0)), [
            ("querySelectorAll", ".row > .cell", [("class", "row", None), ("class", "cell", ">")], 2),
            ("getElementsByClassName", "a  b", [("class", "a", None), ("class", "b", None)], 3),
            ("getElementsByClassName", " ", [], 3),
            ("getElementsByName", "email", [("attr", "name", None)], 4),
            ("getElementsByTagName", "my tag", [("tag", "my tag", None)], 4),
            ("closest", "li.item", [("tag", "li", None), ("class", "item", None)], 5),
            ("matches", "#a", [("id", "a", None)], 5),
            ("querySelector", "#", [], 6),
            ("getElementById", "", [("id", "", None)], 6),
            ("getElementById", "in-comment", [("id", "in-comment", None)], 8),
        ])

    def test_split_lookup_takes_the_line_of_the_dot(self):
        [ref] = tresk.scan_js("document\n  .getElementById(\n 'x')", 0)
        self.assertEqual(ref["line"], 2)

    def test_argument_cap_and_empty_text(self):
        arg = ".c" * 100
        [ref] = tresk.scan_js("q.querySelectorAll('" + arg + "')", 0)
        self.assertEqual((ref["selector"], len(ref["targets"])), (arg[:160], 100))
        self.assertEqual(tresk.scan_js("", 0), [])

    def test_matches_host_pattern_on_random_text(self):
        rng = random.Random(11)
        pieces = [".getElementById", ".querySelector", ".querySelectorAll", ".closest", ".matches",
                  "(", " ", "\n", "'", '"', "a", "#b", ".", "\u2003", "é", ")", "\\"]
        for _ in range(2000):
            s = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 12)))
            got = [(r["api"], r["selector"], r["line"]) for r in tresk.scan_js(s, 3)]
            self.assertEqual(got, reference(s, 3), repr(s))


if __name__ == "__main__":
    unittest.main()
