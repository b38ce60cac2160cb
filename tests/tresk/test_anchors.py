import unittest

import tresk


def element(n, tag="div", id=None, classes=(), attrs=None, line=None, effective=None):
    el = {"n": n, "tag": tag, "id": id, "classes": list(classes), "attrs": dict(attrs or {}),
          "inline_style": {}, "parent": None, "start_line": line or n + 1, "end_line": line or n + 1}
    if effective is not None:
        el["effective"] = effective
    return el


def target(kind, name, comb=None):
    return {"kind": kind, "name": name, "combinator": comb}


class AnchorKeyTest(unittest.TestCase):
    def test_keys(self):
        cases = [("id", "x", "#x"), ("class", "A b", ".A b"), ("tag", "DIV", "DIV"), ("attr", "data-x", "[data-x]"),
                 ("pseudo", "hover", None), ("other", "x", None)]
        for kind, name, key in cases:
            self.assertEqual(tresk._anchor_key(kind, name), key)


class BuildAnchorsTest(unittest.TestCase):
    def test_element_cards_in_order(self):
        files = {"a.html": {"path": "a.html", "source": "html", "js_refs": [], "rules": [], "elements": [
            element(0, id="x", classes=["a", "b", "a"], line=4),
            element(1, id="", tag=""),
        ]}}
        anchors = tresk.build_anchors(files)
        self.assertEqual(list(anchors), ["#x", ".a", ".b", "div", ""])
        entry = {"uid": "html::a.html:4", "file": "a.html", "tag": "div", "line": 4}
        self.assertEqual(anchors["#x"], {"name": "x", "kind": "id", "declared": [entry], "styled": [], "grabbed": []})
        self.assertEqual(anchors[".a"]["declared"], [entry, entry])
        self.assertEqual(anchors[""]["declared"][0]["tag"], "")
        self.assertEqual(list(anchors["#x"]), ["name", "kind", "declared", "styled", "grabbed"])

    def test_styled_grabbed_and_used_by(self):
        eff = {"color": {"uid": "css::s.css:1", "value": "red"}}
        files = {
            "s.js": {"path": "s.js", "source": "js", "elements": [], "rules": [], "js_refs": [
                {"api": "getElementById", "op": "query", "selector": "x", "targets": [target("id", "x")], "line": 3},
                {"api": "getElementsByName", "op": "query", "selector": "q", "targets": [target("attr", "name")],
                 "line": 4},
            ]},
            "s.css": {"path": "s.css", "source": "css", "elements": [], "js_refs": [], "rules": [
                {"selector": "#x:hover .a .a", "targets": [target("id", "x"), target("pseudo", "hover"),
                                                            target("class", "a"), target("class", "a")],
                 "declarations": {"fill": "url(#grad) url( #g2 ) url('#no') URL(#no)"}, "specificity": None,
                 "at_context": "@media print", "start_line": 2, "end_line": 2},
            ]},
            "p.html": {"path": "p.html", "source": "html", "rules": [], "js_refs": [], "elements": [
                element(0, id="x", line=5),
                element(1, id="x", line=6, effective=eff, attrs={"style": "mask: url(#grad)"}),
            ]},
        }
        anchors = tresk.build_anchors(files)
        self.assertEqual(list(anchors), ["#x", "[name]", ".a", "#grad", "#g2", "div"])
        x = anchors["#x"]
        self.assertEqual(x["grabbed"], [{"uid": "js::s.js:3", "file": "s.js", "api": "getElementById", "line": 3}])
        styled = {"uid": "css::s.css:2", "file": "s.css", "selector": "#x:hover .a .a", "line": 2,
                  "declarations": files["s.css"]["rules"][0]["declarations"], "at_context": "@media print"}
        self.assertEqual(x["styled"], [styled])
        self.assertEqual(list(x["styled"][0]), ["uid", "file", "selector", "line", "declarations", "at_context"])
        self.assertEqual(anchors[".a"]["styled"], [styled, styled])
        self.assertEqual([d["line"] for d in x["declared"]], [5, 6])
        self.assertEqual(x["effective"], eff)
        self.assertEqual(list(x), ["name", "kind", "declared", "styled", "grabbed", "effective"])
        self.assertEqual(anchors["#grad"], {
            "name": "grad", "kind": "id", "declared": [], "styled": [], "grabbed": [],
            "used_by": [{"uid": "css::s.css:2", "file": "s.css", "via": "fill", "line": 2},
                        {"uid": "html::p.html:6", "file": "p.html", "via": "style", "line": 6}]})
        self.assertEqual(anchors["#g2"]["used_by"][0]["via"], "fill")

    def test_used_by_before_effective_keeps_that_order(self):
        files = {
            "a.css": {"path": "a.css", "source": "css", "elements": [], "js_refs": [], "rules": [
                {"selector": "r", "targets": [], "declarations": {"fill": "url(#x)"}, "specificity": None,
                 "at_context": None, "start_line": 1, "end_line": 1}]},
            "b.html": {"path": "b.html", "source": "html", "rules": [], "js_refs": [], "elements": [
                element(0, id="x", effective={"c": {"uid": "u", "value": "v"}})]},
        }
        self.assertEqual(list(tresk.build_anchors(files)["#x"]),
                         ["name", "kind", "declared", "styled", "grabbed", "used_by", "effective"])

    def test_no_files(self):
        self.assertEqual(tresk.build_anchors({}), {})


if __name__ == "__main__":
    unittest.main()
