"""The language of a file: the suffix rule and the C++ sniff of ".h" files."""

import unittest

import _languages_test as T
import languages as L


class SuffixTest(unittest.TestCase):
    def test_suffix_rule(self):
        cases = {
            "a.py": "python", "pkg/A.PY": "python", "b.Py": "python",
            "x.jsx": "javascript", "x.mjs": "javascript", "x.ts": "typescript",
            "x.tsx": "tsx", "x.TSX": "tsx", "lib.rs": "rust", "m.go": "go",
            "A.java": "java", "a.c": "c", "a.cc": "cpp", "a.cpp": "cpp", "a.hpp": "cpp",
            "a.rb": "ruby", "a.cs": "csharp", "dir.d/a.tar.py": "python",
            # No grammar: unknown suffixes, no suffix, a leading dot alone, a dotted folder.
            "x.cjs": None, "x.cxx": None, "x.hh": None, "x.kt": None, "Makefile": None,
            ".h": None, "src/.py": None, "dir.py/README": None, "a.": None, "": None,
        }
        for path, lang in cases.items():
            with self.subTest(path=path):
                self.assertEqual(T.language_for_suffix(path), lang)
                self.assertEqual(T.language_of_file(path, b"namespace x {}"), lang)

    def test_c_sources_are_never_sniffed(self):
        self.assertEqual(T.language_of_file("a.c", b"namespace x { class A {}; }"), "c")


class HeaderSniffTest(unittest.TestCase):
    # Each text both through the native rule and through the module's own pattern.
    CASES = [
        (b"int f(void);\n", False),
        (b"struct s { int x; };\ntypedef struct s s_t;\n", False),
        (b"std::vector<int> v;\n", True),
        (b"x = ::std::move(y);\n", True),
        (b"xstd::y\n", False),
        (b"namespace a {\n}\n", True),
        (b"namespace\n", True),
        (b"int namespace;", False),
        (b"namespace\tb", True),
        (b"mynamespace x\n", False),
        (b"template <typename T>\n", True),
        (b"template<class T>\n", True),
        (b"/* class Foo is documented here */\nint f(void);\n", True),
        (b'const char* s = "class Widget";\n', True),
        (b"classify x;\n", False),
        (b"class\n  Foo", True),
        (b"class \xc3\x84rger;", True),
        (b"class\xc2\xa0Foo", True),
        (b"struct A {\npublic:\n int x;\n};\n", True),
        (b"  private :\n", True),
        (b"int x; public:\n", False),
        (b"int x;\r\n  protected:\n", True),
        (b"int x;\rpublic:\n", False),
        (b"int x;\n\x1cpublic:", True),
        (b"int x;\n\xe2\x80\xa8 public :", True),
        (b"using namespace std;\n", True),
        (b"using   namespace\n", True),
        (b"using namespaces;\n", False),
        (b"\xff\xfe std::x", True),
        (b"\xffclass A", True),
        (b"", False),
    ]

    def test_sniff_matches_the_host_pattern(self):
        for data, is_cpp in self.CASES:
            with self.subTest(data=data):
                host = L._CPP_ONLY_RE.search(data.decode("utf-8", "replace")) is not None
                self.assertEqual(host, is_cpp)
                self.assertEqual(T.language_of_file("inc/a.h", data), "cpp" if is_cpp else "c")

    def test_upper_case_header_suffix_is_sniffed(self):
        self.assertEqual(T.language_of_file("A.H", b"std::string s;"), "cpp")
        self.assertEqual(T.language_for_suffix("A.H"), "c")


if __name__ == "__main__":
    unittest.main()
