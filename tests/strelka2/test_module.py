"""Loading the module: the bound tables of its neighbours and its own caps."""
import re
import unittest

import languages
import strelka2
import tresk


class ModuleTest(unittest.TestCase):
    def test_neighbours_names_are_their_own_objects(self):
        # Every table but the argument separators, which only the agent module reads.
        names = [n for n in vars(languages) if not n.startswith("__") and n != "KWARG_SEPARATORS"]
        self.assertEqual(len(names), 55)
        for name in names:
            self.assertIs(getattr(strelka2, name), getattr(languages, name), name)
        self.assertFalse(hasattr(strelka2, "KWARG_SEPARATORS"))
        self.assertIs(strelka2._string_content, tresk._string_content)

    def test_caps_and_vocabulary(self):
        self.assertEqual(strelka2.FUNCTION_KINDS, ("Function", "Method"))
        caps = {"BODY_MAX_PER_SCOPE": 40, "MAX_ANALYZED_LINE": 10000, "DOC_MAX_CHARS": 300,
                "DECORATOR_MAX_CHARS": 120, "ARG_MAX_CHARS": 60, "ARGS_MAX_CHARS": 120, "FIELD_MAX_CHARS": 120,
                "FIELDS_MAX_COUNT": 60}
        for name, value in caps.items():
            self.assertEqual(getattr(strelka2, name), value, name)
        self.assertEqual(strelka2.UID_OVERLOAD_LANGS, frozenset({"cpp", "java", "csharp"}))
        self.assertEqual(
            strelka2._UID_TAG_RE.pattern,
            r"#(?:Class|Enum|Function|Impl|Interface|Macro|Method|Module|Record|Struct|Symbol"
            r"|Trait|TypeAlias|Union)(?![A-Za-z_])(?:\$[0-9a-f]+|\d*)")
        self.assertEqual(strelka2._STYLE_BLOCK_RE.flags & re.DOTALL, re.DOTALL)
        self.assertEqual(strelka2._RUBY_ACCESSOR_CALLS,
                         {"attr_accessor": ("r", "w"), "attr_reader": ("r",), "attr_writer": ("w",)})
        self.assertIsNot(strelka2._MISSING, None)


if __name__ == "__main__":
    unittest.main()
