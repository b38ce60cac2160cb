"""The parse check of a write: the host compiler for Python, tree-sitter census deltas for
the other languages and for web code embedded in Python strings."""

import os
import types
import unittest

import editor
from _support import RootCase

# A C file whose third line no grammar can place (a macro spliced into a declarator).
C_NOISE = "int a;\nint b;\nint FOO(bar) baz qux(;\nint c;\n"
HTML = '"""<div class="x"><p id="y">hello there</p><span>more text</span></div>"""'
SCRIPT_OK = '"""document.getElementById("main").addEventListener("click", go);"""'
SCRIPT_BROKEN = '"""document.getElementById("main").addEventListener("click", go;;;"""'


class TestSyntaxCheck(RootCase):
    def check(self, rel, text, before=None):
        return editor.syntax_check(self.write(rel, text), before)

    def test_no_check_for_unknown_suffixes_and_unreadable_files(self):
        for rel in ["a.txt", "a.json", "a.pyi", "Makefile", ".bashrc", "x.py.bak"]:
            self.assertIsNone(self.check(rel, "((("), rel)
        self.assertIsNone(editor.syntax_check(self.path("gone.py")))

    def test_python_goes_through_the_host_compiler(self):
        self.assertEqual(self.check("a.py", "x = 1\n"), "ok")
        self.assertEqual(self.check("b.PY", "x = (\n"), "SyntaxError: '(' was never closed (line 1)")
        self.assertTrue(self.check("c.py", "if x:\npass\n").startswith("SyntaxError: expected an indented block"))
        self.assertTrue(self.check("d.py", "x = 1\n\0\n").startswith("SyntaxError: "))

    def test_new_file_fails_on_any_error_node(self):
        got = self.check("n.c", C_NOISE)
        self.assertRegex(got, r"^c (unexpected syntax|missing bracket/token) \(line 3\)$")
        self.assertEqual(self.check("ok.c", "int main(void) { return 0; }\n"), "ok")
        # Every .h is C: C++ syntax fails there.
        self.assertRegex(self.check("h.h", "namespace n { template <class T> class A {}; }\n"),
                         r"^c (unexpected syntax|missing bracket/token) \(line 1\)$")
        self.assertEqual(self.check("s.css", "a { color: red; }\n"), "ok")
        self.assertRegex(self.check("p.html", "<div>\n<p>hi</p>\n</div>\n"), r"^ok$")

    def test_edit_is_judged_against_the_text_before(self):
        # The old noise stays: ok. Adding more of it is not.
        self.assertEqual(self.check("e.c", C_NOISE + "int d;\n", C_NOISE), "ok")
        got = self.check("e.c", C_NOISE + "void f() { int x = 1 }\n", C_NOISE)
        self.assertRegex(got, r"^c (unexpected syntax|missing bracket/token) \(line \d+\)$")
        self.assertEqual(self.check("empty.js", "let x = ;\n", "")[:10], "javascript")

    def test_one_error_traded_for_another_passes(self):
        before = "int a = (;\nint b;\nint c;\n"
        after = "int a;\nint b;\nint c = (;\n"
        b, a = (editor._treesitter_error_counts("c", t)[0] for t in (before, after))
        self.assertEqual(b, a)  # the premise: the same census
        self.assertEqual(self.check("t.c", after, before), "ok")

    def test_the_line_named_is_the_first_occurrence_in_the_new_text(self):
        before = "\n" * 9 + "int f() { return (1; }\n"
        after = before + "int g() { return (2; }\n"
        counts, sample = editor._treesitter_error_counts("c", after)
        grew = next(k for k in counts if counts[k] > editor._treesitter_error_counts("c", before)[0].get(k, 0))
        self.assertEqual(self.check("l.c", after, before), f"c {grew} (line {sample[grew]})")
        self.assertEqual(sample[grew], 10)

    def test_embedded_regions(self):
        clean = f"PAGE = {HTML}\nJS = {SCRIPT_OK}\n"
        broken = f"PAGE = {HTML}\nJS = {SCRIPT_BROKEN}\n"
        # A new file gets the compile check alone.
        self.assertEqual(self.check("w.py", f"BAD = {SCRIPT_BROKEN}\n"), "ok")
        got = self.check("w.py", broken, clean)
        self.assertRegex(got, r"^embedded javascript (unexpected syntax|missing bracket/token) \(line 2\)$")
        # Noise that was there before counts for nothing.
        self.assertEqual(self.check("w.py", broken + "x = 2\n", broken), "ok")
        # The compile error comes first.
        self.assertTrue(self.check("w.py", broken + "x = (\n", clean).startswith("SyntaxError: "))

    def test_census_keys_and_lines(self):
        counts, sample = editor._web_error_counts(
            f"A = {SCRIPT_BROKEN}\nB = {SCRIPT_BROKEN}\n")
        self.assertEqual(len(counts), 1)
        (key,) = counts
        self.assertEqual(key[0], "javascript")
        self.assertEqual(counts[key], 2)  # one per broken region, not per error node
        self.assertEqual(sample[key], 1)
        self.assertEqual(editor._treesitter_error_counts("c", "int a;\n"), ({}, {}))
        self.assertIsNone(editor._treesitter_error("c", "int a;\n"))
        self.assertIsNone(editor._treesitter_error("cobol", "((("))
        self.assertEqual(editor._treesitter_error_counts("cobol", "((("), ({}, {}))
        self.assertEqual(editor._treesitter_error("css", "}}}}")[0], 1)

    def test_tables(self):
        self.assertEqual(editor._WEB_KIND_LANG, {"css": "css", "js": "javascript", "html": "html"})
        for ext, lang in [(".py", "python"), (".h", "c"), (".hpp", "cpp"), (".htm", "html"),
                          (".jsx", "javascript"), (".txt", None), ("", None)]:
            self.assertEqual(editor._native_language(ext), lang, ext)


def node(type_, children=(), missing=False, has_error=None):
    children = list(children)
    if has_error is None:
        has_error = type_ == "ERROR" or missing or any(c.has_error for c in children)
    return types.SimpleNamespace(type=type_, is_missing=missing, has_error=has_error,
                                 children=children)


class TestErrorNodeWalk(unittest.TestCase):
    def test_pre_order_not_below_errors_pruned_by_flag(self):
        inner = node("ERROR", [node("ERROR")])
        miss = node(")", missing=True)
        hidden = node("ERROR")
        clean = node("block", [hidden], has_error=False)  # the flag prunes the subtree
        root = node("module", [clean, node("expr", [inner]), miss])
        self.assertIs(editor._first_error_node(root), inner)
        out = []
        editor._all_error_nodes(root, out)
        self.assertEqual(out, [inner, miss])
        self.assertIs(editor._first_error_node(inner), inner)  # the root itself
        self.assertIsNone(editor._first_error_node(node("module", [node("x")])))


if __name__ == "__main__":
    unittest.main()
