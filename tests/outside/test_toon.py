"""The TOON encoder on the shapes tool results take, and the failures that send a result to JSON."""
import unittest

import toon

LAYOUTS = [
    ({"a": 1, "b": "x", "c": None, "d": True}, "a: 1\nb: x\nc: null\nd: true"),
    ({"card": {"id": 7, "tags": {}}}, "card:\n  id: 7\n  tags:"),
    ({"names": ["a", "b c", 3], "none": []}, "names[3]: a,b c,3\nnone[0]:"),
    (
        {"rows": [{"id": 1, "ok": False}, {"ok": True, "id": 2}]},
        "rows[2]{id,ok}:\n  1,false\n  2,true",
    ),
    (
        # Not a table: the keys differ, or a value is not plain.
        {"mixed": [1, {"k": "v", "n": {"x": 1}}, {}, ["p", "q"], [{"a": 1}, [2]]]},
        "mixed[5]:\n"
        "  - 1\n"
        "  - k: v\n"
        "    n:\n"
        "      x: 1\n"
        "  -\n"
        "  - [2]: p,q\n"
        "  - [2]:\n"
        "      - a: 1\n"
        "      - [1]: 2",
    ),
    (
        {"items": [{"rows": [{"a": 1}, {"a": 2}], "name": "n"}, {"b": [1, 2]}]},
        "items[2]:\n  - rows[2]{a}:\n      1\n      2\n    name: n\n  - b[2]: 1,2",
    ),
    ([{"a": 1}, {"a": 2}], "[2]{a}:\n  1\n  2"),
    ((1, 2), "[2]: 1,2"),
    ([], "[0]:"),
    ({}, ""),
    ("plain", "plain"),
    (None, "null"),
]

STRINGS = [
    ("", '""'),
    ("hello world", "hello world"),
    (" pad", '" pad"'),
    ("true", '"true"'),
    ("null", '"null"'),
    ("42", '"42"'),
    ("-3.5e2", '"-3.5e2"'),
    ("007", '"007"'),
    ("- item", '"- item"'),
    ("a,b", '"a,b"'),
    ("k: v", '"k: v"'),
    ("pkg/m.py::A#Class", '"pkg/m.py::A#Class"'),
    ('say "hi"', '"say \\"hi\\""'),
    ("two\nlines\tand\\", '"two\\nlines\\tand\\\\"'),
    ("bell\x07", '"bell\\u0007"'),
    ("[x]", '"[x]"'),
    ("naïve 名前", "naïve 名前"),
]

NUMBERS = [
    (0, "0"),
    (-12, "-12"),
    (10**30, "1" + "0" * 30),
    (1.0, "1"),
    (-0.0, "0"),
    (2.5, "2.5"),
    (1e-05, "0.00001"),
    (1e16, "10000000000000000"),
    (float("nan"), "null"),
    (float("inf"), "null"),
]


class LayoutCase(unittest.TestCase):
    def test_layouts(self):
        for value, text in LAYOUTS:
            with self.subTest(value=value):
                self.assertEqual(toon.encode(value), text)

    def test_strings_are_quoted_only_when_misreadable(self):
        for value, text in STRINGS:
            with self.subTest(value=value):
                self.assertEqual(toon.encode({"v": value}), "v: " + text)
                self.assertEqual(toon.encode([value, "x"]), "[2]: " + text + ",x")

    def test_numbers_in_decimal(self):
        for value, text in NUMBERS:
            with self.subTest(value=value):
                self.assertEqual(toon.encode({"n": value}), "n: " + text)

    def test_keys(self):
        got = toon.encode({"plain_key.x": 1, "pkg/a.py::f": 2, "": 3, 4: 5, None: 6, "with space": 7})
        self.assertEqual(
            got.splitlines(),
            ["plain_key.x: 1", '"pkg/a.py::f": 2', '"": 3', '"4": 5', "null: 6", '"with space": 7'],
        )
        self.assertEqual(toon.encode({"t": [{"a b": 1}]}), 't[1]{"a b"}:\n  1')


class FailureCase(unittest.TestCase):
    def test_values_without_a_form_raise(self):
        loop = {"a": 1}
        loop["self"] = loop
        items = []
        items.append(items)
        cases = [
            ({"s": {1, 2}}, TypeError),
            ({"b": b"bytes"}, TypeError),
            ({"o": object()}, TypeError),
            ({(1, 2): "tuple key"}, TypeError),
            (loop, ValueError),
            ({"l": items}, ValueError),
        ]
        for value, error in cases:
            with self.subTest(value=type(value)):
                with self.assertRaises(error):
                    toon.encode(value)

    def test_shared_but_not_circular_values_are_fine(self):
        shared = {"x": 1}
        self.assertEqual(toon.encode({"a": shared, "b": [shared, shared]}), "a:\n  x: 1\nb[2]{x}:\n  1\n  1")


if __name__ == "__main__":
    unittest.main()
