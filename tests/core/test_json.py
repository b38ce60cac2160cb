"""The JSON text, the JSON parser, the host conversion and Dict semantics of core/,
run side by side with the host's json module and its own objects."""

import copy
import itertools
import json
import re
import math
import random
import struct
import unittest

import _core_json as core


def strict_same(a, b):
    """True when a and b are equal with the same types throughout (1 != 1.0 != True),
    NaN matching NaN, -0.0 told from 0.0, and dict keys in the same order."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(strict_same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(strict_same(a[k], b[k]) for k in a)
    return a == b


def random_floats(n, seed):
    rng = random.Random(seed)
    out = [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(n)]
    out += [rng.uniform(-1e6, 1e6) for _ in range(n)]
    out += [round(rng.uniform(-1000, 1000), rng.randint(0, 6)) for _ in range(n)]
    out += [10.0 ** e for e in range(-330, 309)] + [2.0 ** e for e in range(-1075, 1024, 7)]
    return out


def nested(depth):
    v = []
    for i in range(depth):
        v = [v] if i % 2 else {"k": v}
    return v


TEXTS = [
    "",
    "plain",
    "".join(map(chr, range(0x20))) + " \x7f",
    '"quote" \\back\\ /slash/',
    "caf\u00e9 \u00ff \u0100 \u07ff \u0800 \uffff \ufeff",
    "line\u2028sep\u2029 \u0085",
    "astral \U0001F600 \U00010000 \U0010FFFF",
    "lone \ud800 and \udfff",
]

DUMP_VALUES = [
    None, True, False, 0, -1, 2**63 - 1, -2**63, 123456789012345678,
    1.0, -0.0, 0.0, 0.1, 1e16, 1e-05, 0.0001, 1e15, 123456789012345.0, 1e22, 1.5e300,
    5e-324, 1.7976931348623157e308, float("nan"), float("inf"), float("-inf"),
    *TEXTS,
    [], {}, [[]], [{}], {"a": []}, {"a": {}}, [[], {}, [[{}]]],
    (1, "two", (3.0,)),
    {"z": 1, "a": [1, 2, {"y": None, "b": (True, False)}], "\u00e9": "x", "": 0},
    {1: "int", 2.5: "float", True: "bool", None: "none", "s": "str"},
    {float("nan"): 1, float("inf"): 2, -0.0: 3},
    {t: i for i, t in enumerate(TEXTS)},
    nested(300),
]

OPTIONS = [
    dict(ensure_ascii=ea, indent=ind, separators=sep, sort_keys=sk)
    for ea, ind, sep, sk in itertools.product(
        (True, False), (None, 0, 2, 4), (None, (",", ":"), (", ", ": "), (" ,", " : ")),
        (False, True))
]


def host_dumps(value, **opts):
    """json.dumps, except that a lone surrogate is escaped also without ensure_ascii: the
    host writes it raw, and such text has no UTF-8 form a file could hold."""
    text = json.dumps(value, **opts)
    return re.sub("[\ud800-\udfff]", lambda m: "\\u%04x" % ord(m.group()), text)


class DumpsTest(unittest.TestCase):
    def test_dumps_matches_host_across_options(self):
        for value, opts in itertools.product(DUMP_VALUES, OPTIONS):
            if opts["sort_keys"] and isinstance(value, dict) and not all(
                    isinstance(k, str) for k in value):
                continue  # the host cannot sort mixed keys either
            with self.subTest(value=repr(value)[:60], **opts):
                self.assertEqual(core.dumps(value, **opts), host_dumps(value, **opts))

    def test_dumps_length_is_the_length_of_the_host_text(self):
        row = {"n": [1, "\u00e9"]}
        for value in DUMP_VALUES + [[row, row, {"again": row}], random_floats(50, seed=3)]:
            with self.subTest(value=repr(value)[:60]):
                self.assertEqual(core.dumps_length(value), len(json.dumps(value)))
        loop = [1]
        loop.append([loop])
        with self.assertRaisesRegex(ValueError, "Circular reference detected"):
            core.dumps_length(loop)

    def test_lone_surrogates_are_escaped_and_read_back(self):
        for text in ["a\udcff.js", "\ud800", "x\udfff\ud7ff\ue000", "\udc80" * 9]:
            with self.subTest(text=ascii(text)):
                out = core.dumps({text: [text]}, ensure_ascii=False)
                out.encode("utf-8")  # valid UTF-8: no raw surrogate left
                self.assertEqual(json.loads(out), {text: [text]})
        # Neighbours of the surrogate range are characters and stay as they are.
        self.assertEqual(core.dumps("\ud7ff\ue000", ensure_ascii=False), '"\ud7ff\ue000"')

    def test_float_repr_matches_host(self):
        floats = random_floats(3000, seed=7)
        for ea in (True, False):
            mine = core.dumps(floats, ensure_ascii=ea)
            theirs = json.dumps(floats, ensure_ascii=ea)
            if mine != theirs:  # find the first culprit for a readable failure
                for f in floats:
                    self.assertEqual(core.dumps(f), json.dumps(f), f.hex())
            self.assertEqual(mine, theirs)

    def test_shared_rows_are_written_each_time_and_cycles_refused(self):
        row = {"n": [1]}
        doc = [row, row, {"again": row}]
        self.assertEqual(core.dumps(doc), json.dumps(doc))
        loop = [1]
        loop.append([loop])
        with self.assertRaisesRegex(ValueError, "Circular reference detected"):
            json.dumps(loop)
        with self.assertRaisesRegex(ValueError, "Circular reference detected"):
            core.dumps(loop)

    def test_deep_nesting_beyond_host_recursion(self):
        depth = 200000
        doc = core.loads("[" * depth + "]" * depth)
        self.assertEqual(core.dumps(doc, separators=(",", ":")), "[" * depth + "]" * depth)


LOAD_VALID = [
    "0", "-0", "-0.0", "1", "-1", "9223372036854775807", "-9223372036854775808",
    "1.5", "1e5", "1E+5", "1e-5", "-1.25e-300", "1e400", "-1e400", "1e-400", "-1e-400",
    "0.1e1", "123456789012345678901234567890.5",
    "NaN", "Infinity", "-Infinity", "[NaN, -Infinity]",
    "true", "false", "null", '""', '"abc"', " \t\r\n [ 1 , 2 ] \n",
    r'"\" \\ \/ \b \f \n \r \t \u0000 \u001f \u00e9 \u20AC \uD83D\uDE00"',
    r'"\ud800" ', r'"\udc00\ud800"', r'"\ud800x"', r'"\ud83d\u0041"', r'"\uDBFF\uDFFF"',
    '"caf\u00e9 \U0001F600 \u2028 \x7f"',
    "[]", "{}", "[[], {}, [[]], {\"a\": {}}]",
    '{"a": 1, "b": [true, false, null], "c": {"d": "e"}}',
    '{"a": 1, "b": 2, "a": 3}',
    '{"k": {"x": 1}, "k": {"y": 2}}',
    '{"": 0, "\\u0000": 1, "\u00e9": 2}',
]

# Integers beyond int64 become the nearest float (the host keeps them exact).
LOAD_BIG_INTS = ["9223372036854775808", "-9223372036854775809", "1" + "0" * 30,
                 "[18446744073709551616]"]

LOAD_INVALID = [
    "", " ", "\ufeff[]", "\ufeff", "[1,]", '{"a":1,}', "[1 , ]", '{"a":1 , }',
    "  \n  [1,\n ]", "[1 2]", '{"a" 1}', '{1:2}', '{"a":1 "b":2}', '{"a" : 1 , "b"}',
    '{"a"', "[1", "[", "{", '{"a":', "[1,", "[,]", "{,}", '{"a":1,,}', "[1,,]",
    '"abc', '"a\x01"', '"\n"', '"\\x"', '"\\u12"', '"\\u12g4"', '"\\', '"abc\\"',
    '["abc', '{"abc', '{"a":"b', '"\\ud800\\u12"', '"\\ud800\\u"', '"\\ud800\\x"',
    "[] x", "01", "1e", "1.", ".5", "-", "-foo", "[-]", "[--1]", "[1.5e]", "[1e+]",
    "[1.e5]", "nul", "tru", "tRue", "nan", "-nan", "Infinityx", '{"a":1}x', '"\u00e9"x',
    "\x0c[]", "\u00a0[]", "[1]\u2028", "\u00e9\n\u00e9 [", '[\n"\u00e9",\n x]',
]


class LoadsTest(unittest.TestCase):
    def test_valid_documents_match_host(self):
        for text in LOAD_VALID:
            with self.subTest(text=text):
                self.assertTrue(strict_same(core.loads(text), json.loads(text)),
                                (core.loads(text), json.loads(text)))

    def test_big_integers_become_floats(self):
        for text in LOAD_BIG_INTS:
            with self.subTest(text=text):
                expected = json.loads(text, parse_int=float)
                self.assertTrue(strict_same(core.loads(text), expected))

    def test_errors_match_host_messages(self):
        for text in LOAD_INVALID:
            with self.subTest(text=text):
                with self.assertRaises(json.JSONDecodeError) as host:
                    json.loads(text)
                with self.assertRaises(ValueError) as mine:
                    core.loads(text)
                self.assertEqual(str(mine.exception), str(host.exception))

    def test_utf8_is_checked_strictly(self):
        for raw in (b'"\xff"', b'"\xc0\xaf"', b'"\xe2\x82"', b'"\xf4\x90\x80\x80"'):
            with self.subTest(raw=raw):
                with self.assertRaisesRegex(ValueError, "Invalid UTF-8 at: line 1 column 2"):
                    core.loads(raw)
        # A surrogate's three-byte form is how the writer puts a lone surrogate into
        # ensure_ascii=False text; the host reads it back (bytes with "surrogatepass").
        for raw in (b'"\xf0\x9f\x98\x80"', b'"\xed\xa0\x80"', b'"a\xed\xa0\x80\xed\xb0\x80"'):
            with self.subTest(raw=raw):
                self.assertEqual(core.loads(raw), json.loads(raw))
        written = core.dumps(["\ud800"], ensure_ascii=False).encode("utf-8", "surrogatepass")
        self.assertEqual(core.loads(written), ["\ud800"])

    def test_round_trip_through_both_directions(self):
        for value in DUMP_VALUES:
            with self.subTest(value=repr(value)[:60]):
                text = json.dumps(value)
                self.assertTrue(strict_same(core.loads(text), json.loads(text)))
        floats = random_floats(500, seed=11)
        self.assertTrue(strict_same(core.loads(json.dumps(floats)), floats))


class ConversionTest(unittest.TestCase):
    def test_values_and_types_survive(self):
        for value in DUMP_VALUES:
            if isinstance(value, dict) and not all(isinstance(k, str) for k in value):
                continue
            with self.subTest(value=repr(value)[:60]):
                self.assertTrue(strict_same(core.roundtrip(value), value))

    def test_keys_are_coerced_as_json_does(self):
        value = {1: "a", 2.5: "b", True: "c", None: "d", float("inf"): "e", -0.0: "f"}
        self.assertTrue(strict_same(core.roundtrip(value), json.loads(json.dumps(value))))
        # A coerced key meeting a text key: one entry, first place, last value.
        self.assertEqual(core.roundtrip({1: "a", "x": 0, "1": "b"}), {"1": "b", "x": 0})

    def test_identity_is_kept_within_one_call(self):
        row = {"n": 1}
        items = [1, 2]
        out = core.roundtrip({"a": row, "b": row, "l": [items, items, (items,)]})
        self.assertIs(out["a"], out["b"])
        self.assertIsNot(out["a"], row)
        self.assertIs(out["l"][0], out["l"][1])
        self.assertIs(out["l"][2][0], out["l"][0])
        self.assertIsInstance(out["l"][2], tuple)
        native = core.shared_rows()
        self.assertIs(native["a"], native["b"])
        self.assertIs(native["t"][0], native["a"])
        self.assertEqual(native, {"a": {"n": 1}, "b": {"n": 1}, "t": ({"n": 1}, 2)})
        loop = []
        loop.append(loop)
        back = core.roundtrip(loop)
        self.assertIs(back[0], back)

    def test_unsupported_objects_raise_as_the_host(self):
        for bad in ({1, 2}, b"x", object(), {"k": [1, {2}]}, {(1, 2): 3}):
            with self.subTest(bad=repr(bad)):
                with self.assertRaises(TypeError) as host:
                    json.dumps(bad)
                with self.assertRaises(TypeError) as mine:
                    core.roundtrip(bad)
                self.assertEqual(str(mine.exception), str(host.exception))
        with self.assertRaises(OverflowError):
            core.roundtrip([2**63])

    def test_deep_structures_convert_without_recursion(self):
        depth = 100000
        doc = core.loads("[" * depth + "]" * depth)
        back = core.roundtrip(doc)
        for _ in range(depth - 1):
            self.assertEqual(len(back), 1)
            back = back[0]
        self.assertEqual(back, [])


class SemanticsTest(unittest.TestCase):
    def test_dict_operations_match_host_dict(self):
        rng = random.Random(3)
        for key_range in (3, 12, 200):
            ops = []
            for step in range(6000):
                key = "k%d" % rng.randrange(key_range)
                op = rng.choice(["set", "set", "set", "del", "del", "pop", "get",
                                 "setdefault"] + ["clear", "copy"] * (step % 1000 == 999))
                ops.append((op, key, step) if op in ("set", "setdefault") else (op, key))
            expected, results = {}, []
            for op, key, *rest in ops:
                if op == "set":
                    expected[key] = rest[0]
                    results.append(None)
                elif op == "setdefault":
                    results.append(expected.setdefault(key, rest[0]))
                elif op == "del":
                    results.append(expected.pop(key, None) is not None or False)
                elif op == "pop":
                    results.append(expected.pop(key, "<absent>"))
                elif op == "get":
                    results.append(expected.get(key, "<absent>"))
                elif op == "clear":
                    expected.clear()
                    results.append(None)
                else:
                    expected = dict(expected)
                    results.append(None)
            items, got_results, size = core.dict_ops(ops)
            with self.subTest(key_range=key_range):
                self.assertEqual(items, list(expected.items()))
                self.assertEqual(got_results, results)
                self.assertEqual(size, len(expected))

    def test_equality_is_host_equality(self):
        # Separate NaN objects: the host's list == treats one object as equal to itself,
        # and a native float has no identity.
        pairs = [
            (1, 1.0), (True, 1), (True, 1.0), (False, 0), (0.0, -0.0), (2**53 + 1, 2.0**53),
            (float("nan"), float("nan")), ([float("nan")], [float("nan")]), ("a", "a"), ("1", 1), (None, None), (None, 0),
            ([1, 2], (1, 2)), ((1, 2), (1.0, True + 1)), ([[1]], [[1.0]]), ([[1]], [[2]]),
            ({"a": 1, "b": 2}, {"b": 2, "a": 1}), ({"a": 1}, {"a": 1, "b": 2}),
            ({"a": []}, {"a": {}}), ({"a": [1, {"b": (2,)}]}, {"a": [1, {"b": (2,)}]}),
            ([], []), ({}, []), ("", None),
        ]
        for a, b in pairs:
            with self.subTest(a=a, b=b):
                self.assertEqual(core.equal(a, b), a == b)
                self.assertEqual(core.equal(b, a), b == a)

    def test_truthiness_is_host_truthiness(self):
        for v in (None, True, False, 0, 7, 0.0, -0.0, float("nan"), "", "x", [], [0], (),
                  (0,), {}, {"": None}):
            with self.subTest(v=v):
                self.assertEqual(core.truthy(v), bool(v))

    def test_deep_copy_keeps_internal_sharing(self):
        row = {"n": [1]}
        doc = {"a": row, "b": [row, (row,)], "c": "text"}
        mine = core.deepcopy(doc)
        theirs = copy.deepcopy(doc)
        self.assertEqual(mine, theirs)
        self.assertIs(mine["a"], mine["b"][0])
        self.assertIs(mine["b"][1][0], mine["a"])
        self.assertIsNot(mine["a"], row)


class DefaultStrTest(unittest.TestCase):
    def test_objects_without_a_json_form_are_written_as_their_text(self):
        import pathlib
        cases = [
            {"p": pathlib.PurePosixPath("/a/b"), "s": {3}, "f": frozenset(), "b": b"x\xff"},
            [1, 2.5, None, True, "é", {"k": [pathlib.PurePosixPath("x")]}],
            {"nested": {"t": (1, {2})}, 3: Exception("x")},
        ]
        for obj in cases:
            for ensure_ascii in (True, False):
                text, _ = core.dumps_default_str(obj, ensure_ascii)
                self.assertEqual(text, json.dumps(obj, default=str, ensure_ascii=ensure_ascii))
        self.assertEqual(core.dumps_default_str({"a": [1, {2}, b""]}), ('{"a": [1, "{2}", "b\'\'"]}', "set"))
        self.assertEqual(core.dumps_default_str({"a": 1})[1], "")


if __name__ == "__main__":
    unittest.main()
