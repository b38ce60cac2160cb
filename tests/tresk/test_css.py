import unittest

import tresk


def rule_summary(rule):
    return (rule["selector"], rule["declarations"], rule["at_context"], rule["start_line"], rule["end_line"])


class ScanCssTest(unittest.TestCase):
    def test_rule_record(self):
        [rule] = tresk.scan_css(".a, .b > p { color: red }", 9)
        self.assertEqual(rule, {
            "selector": ".a, .b > p",
            "targets": [
                {"kind": "class", "name": "a", "combinator": None},
                {"kind": "class", "name": "b", "combinator": None},
                {"kind": "tag", "name": "p", "combinator": ">"},
            ],
            "declarations": {"color": "red"},
            "specificity": None,
            "at_context": None,
            "start_line": 10,
            "end_line": 10,
        })
        self.assertEqual(list(rule), ["selector", "targets", "declarations", "specificity",
                                      "at_context", "start_line", "end_line"])

    def test_empty_and_comment_only(self):
        self.assertEqual(tresk.scan_css("", 0), [])
        self.assertEqual(tresk.scan_css("/* nothing */\n", 0), [])

    def test_multiline_rule_collapses_and_spans(self):
        css = "\n.a,\n  .b\t.c {\n  margin: 0\n     auto;\n  color: red !important;\n}\n"
        [rule] = tresk.scan_css(css, 0)
        self.assertEqual(rule_summary(rule),
                         (".a, .b .c", {"margin": "0 auto", "color": "red !important"}, None, 2, 7))

    def test_declaration_values(self):
        [rule] = tresk.scan_css(
            ".x { background: url(a:b); margin: 1px; margin: 2px; --Gap : 3px ; color: blue }", 0)
        self.assertEqual(rule["declarations"],
                         {"background": "url(a:b)", "margin": "2px", "--Gap": "3px", "color": "blue"})
        self.assertEqual(list(rule["declarations"]), ["background", "margin", "--Gap", "color"])

    def test_at_contexts(self):
        css = (
            "@media (max-width: 800px) { .a { color: red } }\n"
            "@media screen { @supports (display:\n  grid) { .b { color: red } } }\n"
            "@keyframes spin { from { opacity: 0 } to { opacity: 1 } }\n"
            "@layer base { .c { color: red } }\n"
            "@media print { @layer x { .d { color: red } } }\n"
        )
        got = [(r["selector"], r["at_context"]) for r in tresk.scan_css(css, 0)]
        self.assertEqual(got, [
            (".a", "@media (max-width: 800px)"),
            (".b", "@supports (display: grid)"),
            (".c", None),
            (".d", "@media print"),
        ])

    def test_nested_rule_yields_nothing(self):
        got = tresk.scan_css(".outer { color: red; .inner { color: blue } }", 0)
        self.assertEqual([(r["selector"], r["declarations"]) for r in got], [(".outer", {"color": "red"})])

    def test_empty_block_and_caps(self):
        long_sel = ".a" + ", .k" * 66  # 200 characters
        [rule] = tresk.scan_css(long_sel + " {}", 0)
        self.assertEqual(rule["declarations"], {})
        self.assertEqual(rule["selector"], long_sel[:160])
        self.assertEqual(len(rule["targets"]), 67)
        [rule] = tresk.scan_css(".v { content: '" + "é" * 150 + "' }", 0)
        self.assertEqual(len(rule["declarations"]["content"]), 100)

    def test_comment_in_selector_list(self):
        [rule] = tresk.scan_css(".a, /* x */ .b { color: red }", 0)
        self.assertEqual(rule["selector"], ".a, /* x */ .b")
        self.assertEqual([(t["kind"], t["name"]) for t in rule["targets"]],
                         [("class", "a"), ("tag", "x"), ("class", "b")])

    def test_malformed_css_still_finds_rules(self):
        got = tresk.scan_css(".a { color: red; }\n}}} {{ .b { color: blue }\n", 0)
        self.assertIn(".a", [r["selector"] for r in got])

    def test_deep_nesting_does_not_crash(self):
        depth = 20000
        css = "@media a {" * depth + ".z { color: red }" + "}" * depth
        [rule] = tresk.scan_css(css, 0)
        self.assertEqual((rule["selector"], rule["at_context"]), (".z", "@media a"))


if __name__ == "__main__":
    unittest.main()
