import unittest

import tresk


class ScanHtmlTest(unittest.TestCase):
    def test_elements_counter_and_parents(self):
        counter = [0]
        elements, css, js = tresk.scan_html('<div id="a" class="x  y"><span class="z"></span></div>', 0, counter)
        self.assertEqual(elements, [
            {"n": 0, "tag": "div", "id": "a", "classes": ["x", "y"], "attrs": {"id": "a", "class": "x  y"},
             "inline_style": {}, "parent": None, "start_line": 1, "end_line": 1},
            {"n": 1, "tag": "span", "id": None, "classes": ["z"], "attrs": {"class": "z"},
             "inline_style": {}, "parent": 0, "start_line": 1, "end_line": 1},
        ])
        self.assertEqual(list(elements[0]), ["n", "tag", "id", "classes", "attrs", "inline_style",
                                             "parent", "start_line", "end_line"])
        self.assertEqual((css, js, counter), ([], [], [2]))
        again, _, _ = tresk.scan_html("<p></p>", 0, counter)
        self.assertEqual((again[0]["n"], counter), (2, [3]))

    def test_empty_text(self):
        counter = [5]
        self.assertEqual(tresk.scan_html("", 0, counter), ([], [], []))
        self.assertEqual(counter, [5])

    def test_style_and_script_regions(self):
        html = "<html>\n<head>\n\n\n<style>.a { color: red }\n.b{}</style>\n" \
               "<script src='x.js'></script>\n<script>\nlet a = 1;\n</script></head></html>"
        elements, css, js = tresk.scan_html(html, 0, [0])
        self.assertEqual(css, [(".a { color: red }\n.b{}", 4)])
        self.assertEqual(js, [("\nlet a = 1;\n", 7)])
        self.assertEqual([e["tag"] for e in elements], ["html", "head", "style", "script", "script"])
        rules = tresk.scan_css(*css[0])
        self.assertEqual([r["start_line"] for r in rules], [5, 6])
        _, css, _ = tresk.scan_html("<style>p{}</style>", 10, [0])
        self.assertEqual(css, [("p{}", 10)])

    def test_attributes(self):
        html = ('<input ID="Up" disabled id=main class="" data-x=\'a"b\' title="it\'s" '
                'class="one" class="two three" style="color: red; margin:0">')
        [el], _, _ = tresk.scan_html(html, 0, [0])
        self.assertEqual(el["attrs"], {"ID": "Up", "disabled": "", "id": "main", "class": "two three",
                                       "data-x": 'a"b', "title": "it's", "style": "color: red; margin:0"})
        self.assertEqual(list(el["attrs"]), ["ID", "disabled", "id", "class", "data-x", "title", "style"])
        self.assertEqual((el["id"], el["classes"]), ("main", ["two", "three"]))
        self.assertEqual(el["inline_style"], {"color": "red", "margin": "0"})
        [el], _, _ = tresk.scan_html('<b class="" ID="x">', 0, [0])
        self.assertEqual((el["id"], el["classes"]), (None, []))

    def test_comments_and_lines(self):
        html = "<!-- <div id='no'></div> -->\n<ul>\n  <li>a</li>\n</ul>\n"
        elements, _, _ = tresk.scan_html(html, 3, [0])
        self.assertEqual([(e["tag"], e["parent"], e["start_line"], e["end_line"]) for e in elements],
                         [("ul", None, 5, 7), ("li", 0, 6, 6)])

    def test_tag_and_attrs(self):
        self.assertEqual(tresk._tag_and_attrs('<a href="x" data-k=v hidden>'),
                         ("a", {"href": "x", "data-k": "v", "hidden": ""}))
        self.assertEqual(tresk._tag_and_attrs("<br/>"), ("br", {}))

    def test_deep_nesting_does_not_crash(self):
        depth = 5000
        elements, _, _ = tresk.scan_html("<div>" * depth + "</div>" * depth, 0, [0])
        self.assertEqual(len(elements), depth)
        self.assertEqual(elements[-1]["parent"], depth - 2)


if __name__ == "__main__":
    unittest.main()
