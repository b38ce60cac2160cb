"""The grammar-pack names the module binds: parsers, the extraction and its configuration."""
import re
import unittest

import strelka2


class GrammarPackTest(unittest.TestCase):
    SOURCE = b"import os\nfrom a import *\nclass A:\n    def m(self): pass\ndef f(): pass\n"

    def test_process_reports_structure_and_imports(self):
        r = strelka2.process(self.SOURCE, strelka2.ProcessConfig("python", structure=True, imports=True))
        self.assertEqual([(e["name"], e["kind"]) for e in r.structure], [("A", "Class"), ("f", "Function")])
        self.assertEqual([(c["name"], c["kind"]) for c in r.structure[0]["children"]], [("m", "Method")])
        self.assertEqual(r.structure[0]["span"], {"start_byte": 26, "end_byte": 56, "start_line": 2, "end_line": 3})
        self.assertEqual(r.imports, [{"source": "import os", "is_wildcard": False},
                                     {"source": "from a import *", "is_wildcard": True}])

    def test_only_what_the_config_asks(self):
        r = strelka2.process(self.SOURCE, strelka2.ProcessConfig("python"))
        self.assertIsNone(r.structure)
        self.assertIsNone(r.imports)

    def test_a_parsed_tree_is_extracted_without_a_second_parse(self):
        tree = strelka2.get_parser("go").parse("package p\nfunc F() {}\n")
        self.assertEqual((tree.language, tree.has_error), ("go", False))
        r = strelka2.process(tree, strelka2.ProcessConfig("go", structure=True))
        self.assertEqual([e["name"] for e in r.structure], ["F"])
        with self.assertRaises(ValueError):
            strelka2.process(tree, strelka2.ProcessConfig("python", structure=True))

    def test_unknown_languages_and_sources(self):
        with self.assertRaises(ValueError):
            strelka2.get_parser("kotlin")
        with self.assertRaises(TypeError):
            strelka2.process(3, strelka2.ProcessConfig("python"))

    def test_import_resolution_constants(self):
        self.assertEqual(strelka2._IMPORT_EXT_CANDIDATES,
                         [".py", ".js", ".jsx", ".mjs", ".ts", ".tsx", ".go", ".java", ".cs", ".c", ".h",
                          ".cpp", ".cc", ".hpp", ".rb"])
        self.assertIsInstance(strelka2._RUST_LOCAL_USE, re.Pattern)
        self.assertTrue(strelka2._RUST_LOCAL_USE.match("pub(crate) use self::x;"))
        self.assertFalse(strelka2._RUST_LOCAL_USE.match("use std::io;"))


if __name__ == "__main__":
    unittest.main()
