"""The web anchor queries over a project's HTML, CSS and JavaScript."""
import unittest

import murvik
import tresk
from murvik import CodeIndex

from _artifacts import artifact, file
from _live import Tree

PAGE = ("<div id='tree-panel' class='tree-panel'>x</div>\n"
        "<span class='side-panel' data-role='nav'>y</span>\n<panel>z</panel>\n")
STYLE = ("#tree-panel { color: red }\n#tree-panel:hover { color: blue }\n.side-panel { margin: 0 }\n"
         "[data-role] { color: red }\n")
SCRIPT = "document.getElementById('tree-panel').focus();\n"


def web_index(test, files=None):
    tree = Tree(test, files if files is not None else
                {"web/index.html": PAGE, "web/site.css": STYLE, "web/app.js": SCRIPT})
    return tree, CodeIndex(artifact(), tree.root)


class Markup(unittest.TestCase):
    def test_artifact_is_the_web_index_and_kept(self):
        tree, ix = web_index(self)
        first = ix.markup()
        self.assertIs(ix.markup(), first)
        self.assertEqual(first, tresk.analyze_directory(tree.root))
        tree.write("web/late.css", ".late { color: red }\n")
        self.assertNotIn("web/late.css", ix.markup_list_files()["markup_files"])
        empty = CodeIndex(artifact())
        self.assertEqual(empty.markup(), {"files": {}, "anchors": {}})
        self.assertEqual(empty.markup_list_files(),
                         {"note": "no markup content (HTML/CSS/or templates embedded in code) found"})
        self.assertEqual(empty.markup_find_anchor("x"), {"note": "no anchor matching 'x'"})

    def test_list_files(self):
        tree, ix = web_index(self)
        r = ix.markup_list_files()
        self.assertEqual(list(r), ["markup_files", "total_anchors"])
        self.assertEqual(r["markup_files"]["web/site.css"],
                         {"source": "css", "elements": 0, "rules": 4, "js_refs": 0})
        self.assertEqual(r["total_anchors"], len(ix.markup()["anchors"]))

    def test_find_anchor(self):
        tree, ix = web_index(self)
        hits = ix.markup_find_anchor("panel")["matches"]
        card = next(h for h in hits if h["key"] == "#tree-panel")
        self.assertEqual(card, {"key": "#tree-panel", "kind": "id", "name": "tree-panel",
                                "declared": 1, "styled": 2, "grabbed": 1})
        exact = ix.markup_find_anchor("#Tree-Panel")["matches"]
        self.assertEqual([h["key"] for h in exact], ["#tree-panel", ".tree-panel"])
        # An exact name comes first, whatever its key; the rest in key order.
        self.assertEqual([h["key"] for h in ix.markup_find_anchor(".PANEL")["matches"]],
                         ["panel", "#tree-panel", ".side-panel", ".tree-panel"])
        everything = ix.markup_find_anchor("#.")["matches"]
        self.assertEqual([h["key"] for h in everything], sorted(ix.markup()["anchors"]))
        attr = ix.markup_find_anchor("[data-role]")["matches"]
        self.assertEqual([h["key"] for h in attr], ["[data-role]"])

    def test_cap(self):
        page = "".join(f"<p class='c{i:02}'>x</p>\n" for i in range(45))
        tree, ix = web_index(self, {"p.html": page})
        self.assertEqual([h["key"] for h in ix.markup_find_anchor("c")["matches"]][:30],
                         [f".c{i:02}" for i in range(30)])
        self.assertEqual(len(ix.markup_find_anchor("c")["matches"]), 30)

    def test_get_definition(self):
        tree, ix = web_index(self)
        anchors = ix.markup()["anchors"]
        for name, key in (("tree-panel", "#tree-panel"), ("#tree-panel", "#tree-panel"),
                          (".tree-panel", ".tree-panel"), ("[tree-panel]", "#tree-panel"),
                          ("side-panel", ".side-panel"), ("data-role", "[data-role]")):
            self.assertEqual(ix.markup_get_definition(name), anchors[key], name)
        self.assertEqual(ix.markup_get_definition("Tree-Panel"),
                         {"ambiguous": [{"key": "#tree-panel", "kind": "id"},
                                        {"key": ".tree-panel", "kind": "class"}]})
        self.assertEqual(ix.markup_get_definition("SIDE-PANEL"), anchors[".side-panel"])
        self.assertEqual(ix.markup_get_definition("nope"),
                         {"error": "no anchor matching 'nope' -- try markup_find_anchor"})

    def test_grep_searches_the_markup_once_built(self):
        tree, ix = web_index(self)
        self.assertEqual([m["path"] for m in ix.grep("tree-panel")["matches"]],
                         ["web/app.js", "web/index.html", "web/site.css", "web/site.css"])



class AfterAWrite(unittest.TestCase):
    def test_new_index_reanalyses_only_what_changed(self):
        tree, old = web_index(self, {"a.html": "<p id='one'>x</p>\n", "b.html": "<p id='two'>x</p>\n",
                                     "c.py": "x = 1\n"})
        old.markup()
        tree.write("a.html", "<p id='uno'>x</p>\n")
        tree.rewrite_same_stat("b.html", "<p id='six'>x</p>\n")  # a stat that did not move
        fresh = murvik._reindex_after_write(None, old, tree.root)
        self.assertEqual(sorted(fresh.markup()["anchors"]), ["#two", "#uno", "p"])
        self.assertEqual(sorted(old.markup()["anchors"]), ["#one", "#two", "p"])
        tree.touch("b.html")
        again = murvik._reindex_after_write(None, fresh, tree.root)
        self.assertEqual(again.markup(), tresk.analyze_directory(tree.root))


if __name__ == "__main__":
    unittest.main()
