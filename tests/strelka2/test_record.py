"""The per-file record: language, reading and refusals, path, imports and record keys."""
import hashlib
import os
import pathlib
import tempfile
import unittest

import strelka2
from _analysis import analyze, item, outline


class LanguageTest(unittest.TestCase):
    def test_suffix_decides_and_refuses_before_reading(self):
        root = self.enterContext(tempfile.TemporaryDirectory())
        # None of these files exists: a name without a language is refused unread.
        for name in [".py", "name.", "Makefile", "a.txt", "x.css"]:
            self.assertIsNone(strelka2.analyze_file(os.path.join(root, name)), name)
        for name, language in [("util.PY", "python"), ("a.tar.py", "python"), ("m.mjs", "javascript"),
                               ("c.jsx", "javascript"), ("t.ts", "typescript"), ("t.tsx", "tsx"),
                               ("g.go", "go"), ("r.rs", "rust"), ("J.java", "java"), ("c.c", "c"),
                               ("c.cc", "cpp"), ("c.hpp", "cpp"), ("r.rb", "ruby"), ("c.cs", "csharp")]:
            self.assertEqual(analyze("", name)["language"], language, name)

    def test_header_sniff(self):
        cases = [
            ("a.h", "// uses std::vector\nint f(void);\n", "cpp"),
            ("a.h", "int f(void);\nstruct S { int a; };\n", "c"),
            ("b.H", "namespace n {}\n", "cpp"),
            ("c.h", "  public:\n", "cpp"),
            ("d.hpp", "int f(void);\n", "cpp"),
            ("e.c", "// std::x\n", "c"),
        ]
        for name, source, language in cases:
            self.assertEqual(analyze(source, name)["language"], language, (name, source))

    def test_cpp_header_uses_the_cpp_tree(self):
        r = analyze("namespace a { class X { void f(); }; }\n", "x.h")
        self.assertEqual(outline(r["structure"]), "X#Class(X#Class.f#Method0)")


class LongLineTest(unittest.TestCase):
    def test_cap_counts_characters_per_line(self):
        cases = [
            ("x = 1\n" + "#" * 10000 + "\n", True),
            ("x = 1\n" + "#" * 10001 + "\n", False),
            ("#" + "é" * 9999 + "\n", True),  # 19999 bytes, 10000 characters
            ("a" * 6000 + "\f" + "b" * 6000, True),  # a form feed ends a line here
            ("a" * 6000 + "\u2028" + "b" * 6000, True),
            ("a" * 6000 + "\x1f" + "b" * 6000, False),  # 0x1f is no line boundary
            ("a" * 5000 + "\r\n" + "b" * 5001, True),
        ]
        for source, analysed in cases:
            self.assertEqual(analyze(source) is not None, analysed, len(source))


class RecordTest(unittest.TestCase):
    def test_keys_in_order(self):
        r = analyze('"""Module doc."""\nimport os\ndef f():\n    return g()\n')
        self.assertEqual(list(r), ["path", "language", "line_count", "imports", "structure", "calls", "mentions",
                                   "_scope_defs", "_scope_flow", "_recv_scopes", "_static_fns", "docstring"])
        self.assertEqual(r["docstring"], "Module doc.")

    def test_empty_file(self):
        r = analyze("")
        self.assertEqual(r["line_count"], 1)
        for key in ["imports", "structure", "calls", "mentions", "_static_fns"]:
            self.assertEqual(r[key], [], key)
        for key in ["_scope_defs", "_scope_flow", "_recv_scopes"]:
            self.assertEqual(r[key], {}, key)
        self.assertNotIn("_impl_types", r)
        self.assertNotIn("docstring", r)

    def test_line_count_counts_line_feeds(self):
        for source, count in [("a\nb\n", 3), ("a\rb\r", 1), ("a\r\nb", 2), ("x", 1)]:
            self.assertEqual(analyze(source)["line_count"], count, repr(source))

    def test_static_functions_sorted_and_distinct(self):
        r = analyze("static int b(void) { return 0; }\nstatic int a(void) { return 0; }\nint c(void) { return 1; }\n", "s.c")
        self.assertEqual(r["_static_fns"], ["a#Function", "b#Function"])


class PathTest(unittest.TestCase):
    def setUp(self):
        self.root = self.enterContext(tempfile.TemporaryDirectory())
        os.makedirs(os.path.join(self.root, "pkg"))
        self.file = os.path.join(self.root, "pkg", "m.py")
        with open(self.file, "w") as f:
            f.write("x = 1\n")

    def test_relative_to_base_with_slashes(self):
        self.assertEqual(strelka2.analyze_file(pathlib.Path(self.file), pathlib.Path(self.root))["path"], "pkg/m.py")
        self.assertEqual(strelka2.analyze_file(self.file, self.root)["path"], "pkg/m.py")

    def test_without_base_the_path_as_given(self):
        self.assertEqual(strelka2.analyze_file(self.file)["path"], self.file)
        self.assertEqual(strelka2.analyze_file(pathlib.Path(self.file))["path"], str(pathlib.Path(self.file)))

    def test_errors_reach_the_caller(self):
        with self.assertRaises(FileNotFoundError) as missing:
            strelka2.analyze_file(os.path.join(self.root, "gone.py"))
        self.assertEqual(missing.exception.errno, 2)
        with self.assertRaises(ValueError) as outside:
            strelka2.analyze_file(self.file, os.path.join(self.root, "other"))
        expected = f"{self.file!r} is not in the subpath of {os.path.join(self.root, 'other')!r}"
        self.assertEqual(str(outside.exception), expected)
        os.mkdir(os.path.join(self.root, "dir.py"))
        with self.assertRaises(IsADirectoryError):
            strelka2.analyze_file(os.path.join(self.root, "dir.py"))

    def test_deep_nesting_is_an_error_of_the_file(self):
        with self.assertRaises(RecursionError):
            analyze("x = " + "[\n" * 12000 + "]\n" * 12000)


class ImportsTest(unittest.TestCase):
    def test_pack_imports_then_the_finders_in_order(self):
        r = analyze("import a from 'a';\nconst b = require('b');\nexport * from 'c';\n", "m.js")
        self.assertEqual(r["imports"], [
            {"source": "import a from 'a';", "is_wildcard": False},
            {"source": "b = require('b')", "is_wildcard": False},
            {"source": "export * from 'c';", "is_wildcard": True},
        ])

    def test_python_statements_as_written(self):
        r = analyze("import os, sys as s\nfrom . import (a,\n    b)\nfrom m import *\ndef f():\n    import x\n")
        self.assertEqual([(i["source"], i["is_wildcard"]) for i in r["imports"]], [
            ("import os, sys as s", False), ("from . import (a,\n    b)", False), ("from m import *", True),
            ("import x", False)])

    def test_go_grouped_declaration_gives_way_to_its_specs(self):
        r = analyze('package p\nimport (\n\tf "fmt"\n\t"os"\n)\n', "m.go")
        self.assertEqual([i["source"] for i in r["imports"]], ['f "fmt"', '"os"'])
        r = analyze('package p\nimport "fmt"\n', "m.go")
        self.assertEqual([i["source"] for i in r["imports"]], ['import "fmt"'])

    def test_statement_imports_of_other_grammars(self):
        cases = [
            ("m.c", '#include <stdio.h>\n#include "a.h"\n', ["#include <stdio.h>", '#include "a.h"']),
            ("m.cs", "using System;\nnamespace N {}\n", ["using System;"]),
            ("m.rb", "require 'json'\nrequire_relative 'x'\n", ["require 'json'", "require_relative 'x'"]),
            ("m.rs", "use std::fmt;\nmod inner;\n", ["use std::fmt;", "mod inner;"]),
            ("M.java", "import java.util.*;\nclass M {}\n", ["import java.util.*;"]),
        ]
        for name, source, sources in cases:
            self.assertEqual([i["source"] for i in analyze(source, name)["imports"]], sources, name)


class ByteOffsetsTest(unittest.TestCase):
    def test_invalid_utf8_keeps_names_and_lines(self):
        # The tree and the declarations share one parse of the same bytes.
        r = analyze(b"s = '\xff\xfe\xfd'\n# \xe2\x82\n\ndef after(a):\n    return a\n")
        f = item(r, "after#Function")
        self.assertEqual((f["name"], f["start_line"], f["parameters"]), ("after", 4, ["a"]))
        r = analyze(b"x = '\xff'  # \xc3\n" * 3 + b"class K:\n    def m(self): pass\n")
        self.assertEqual(outline(r["structure"]), "K#Class(K#Class.m#Method)")


class SignatureHashTest(unittest.TestCase):
    def test_hash_is_sha1_of_the_signature_without_whitespace(self):
        r = analyze("class A {\n  void f(int  a,\n\tString b) {}\n}\n", "A.java")
        f = r["structure"][0]["children"][0]
        digest = hashlib.sha1("(inta,Stringb)".encode()).hexdigest()[:6]
        self.assertEqual(f["qualified_name"], f"A#Class.f#Method${digest}")


if __name__ == "__main__":
    unittest.main()
