"""The names each language provides globally, which call resolution keeps off project code."""

import json
import subprocess
import sys
import unittest

import _languages_test as T


class BuiltinNamesTest(unittest.TestCase):
    @unittest.skipUnless(sys.version_info[:2] == (3, 13), "the table is Python 3.13's")
    def test_python_row_is_the_interpreters_builtins(self):
        # A fresh interpreter: loading an extension module adds names of its own.
        out = subprocess.run(
            [sys.executable, "-c", "import builtins, json; print(json.dumps(dir(builtins)))"],
            check=True, capture_output=True, text=True).stdout
        self.assertEqual(T.builtin_names("python"), sorted(json.loads(out)))

    def test_javascript_family_shares_one_row(self):
        js = T.builtin_names("javascript")
        self.assertEqual(T.builtin_names("typescript"), js)
        self.assertEqual(T.builtin_names("tsx"), js)
        for name in ("Set", "Map", "Promise", "JSON", "parseInt", "globalThis", "console",
                     "require", "module", "process", "window", "document"):
            self.assertIn(name, js)

    def test_other_languages_have_no_row(self):
        for lang in ("go", "rust", "java", "c", "cpp", "ruby", "csharp"):
            self.assertIsNone(T.builtin_names(lang), lang)


if __name__ == "__main__":
    unittest.main()
