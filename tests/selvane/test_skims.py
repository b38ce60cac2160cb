"""build_skims on hand-made artifacts: ordering, absorption, tags, indentation, caps."""

import copy
import os
import unittest

import selvane

S = "m.py::C#Class.run#Method"


def ext(line, name, args=None, indent=0, **extra):
    e = {"name": name, "line": line, "indent": indent}
    if args is not None:
        e["args"] = args
    e.update(extra)
    return e


def unres(line, name, reason=None, args=None, indent=0):
    extra = {"kind": "unresolved"}
    if reason is not None:
        extra["reason"] = reason
    return ext(line, name, args, indent, **extra)


def edge(callee, *sites, caller=S):
    return {"caller": caller, "callee": callee, "sites": [dict(s) for s in sites]}


def site(line, args=None, indent=0):
    s = {"line": line, "indent": indent}
    if args is not None:
        s["args"] = args
    return s


def bind(line, rhs, indent=0, **extra):
    return dict({"line": line, "rhs": rhs, "kind": "expr", "indent": indent}, **extra)


class WorkedExampleTest(unittest.TestCase):
    def artifact(self):
        return {
            "defs": {S: {"result": [bind(20, "compute(items)", 8)]}},
            "external_calls": {S: [
                ext(21, "log.info", "msg", 8),
                unres(21, "emit", "opaque_receiver", "x", 8),
                ext(22, "flush", indent=12),
                ext(23, "log.info", "done", 12),
            ]},
            "edges": [edge("m.py::compute#Function", site(20, "items", 8))],
        }

    LINES = [
        "20 result = compute(items)  [rslvd]",
        "21 log.info(msg)  [extrn]",
        "21 emit(x)  [unrslvd: opaque_receiver]",
        "22     flush()  [extrn]",
    ]

    def test_uncapped(self):
        data = self.artifact()
        before = copy.deepcopy(data)
        self.assertEqual(selvane.build_skims(data, None, None), {S: "\n".join(self.LINES)})
        self.assertEqual(selvane.build_skims(data), {S: "\n".join(self.LINES)})
        self.assertEqual(data, before)

    def test_capped_after_whole_source_lines(self):
        out = selvane.build_skims(self.artifact(), max_steps=2)
        self.assertEqual(out[S], "\n".join(self.LINES[:3] + ["... (6 steps total)"]))


def skim(data, candidates=None, max_steps=None, scope=S):
    return selvane.build_skims(data, candidates, max_steps)[scope].split("\n")


class AbsorptionAndTagsTest(unittest.TestCase):
    def test_statement_line_takes_best_tier_and_absorbs_calls(self):
        data = {
            "defs": {S: {"x": [bind(3, "f(g(h()))")]}},
            "external_calls": {S: [ext(3, "h"), unres(3, "g", "untyped_local"),
                                   ext(7, "h"), unres(8, "g"), ext(9, "new")]},
            "edges": [edge("m.py::f#Function", site(3), site(8))],
        }
        self.assertEqual(skim(data), [
            "3 x = f(g(h()))  [unrslvd: untyped_local]",
            "9 new()  [extrn]",
        ])

    def test_earlier_unresolved_reason_wins_a_tie(self):
        data = {"flow": {S: [{"line": 4, "text": "return a(b())", "indent": 0}]},
                "external_calls": {S: [unres(4, "b", "name_collision"), unres(4, "a", "opaque_receiver")]}}
        self.assertEqual(skim(data), ["4 return a(b())  [unrslvd: name_collision]"])

    def test_texts_of_one_line(self):
        data = {
            "defs": {S: {"y": [bind(2, "1"), bind(5, "2")], "z": [bind(5, "2")]}},
            "flow": {S: [{"line": 2, "text": "if (y = 1) > 0:", "indent": 0},
                         {"line": 6, "text": "break", "indent": 0}]},
        }
        # "y = 1" sits inside the flow text; identical texts are both kept
        self.assertEqual(skim(data), ["2 if (y = 1) > 0:", "5 y = 2", "5 z = 2", "6 break"])
        data["defs"][S]["w"] = [bind(6, "break")]  # now "break" sits inside "w = break"
        self.assertEqual(skim(data)[-2:], ["5 z = 2", "6 w = break"])

    def test_call_only_lines_order_and_dedup(self):
        data = {
            "external_calls": {S: [ext(5, "ext_a", "1"), ext(5, "shared", "p"),
                                   ext(9, "shared", "q"), ext(11, "ext_a", "again")]},
            "edges": [edge("m.py::R#Class.go#Method", site(5, "r"))],
        }
        cands = [{"caller": S, "callee_name": "cand", "candidates": ["x"], "sites": [site(5, "c")]},
                 {"caller": S, "callee_name": "shared", "candidates": [], "sites": [site(9)]}]
        self.assertEqual(skim(data, cands), [
            "5 ext_a(1)  [extrn]",
            "5 shared(p)  [extrn]",
            "5 R#Class.go#Method(r)  [rslvd]",
            "5 cand(c)  [cand: 1 -> x]",
        ])

    def test_resolved_names_are_after_the_first_separator(self):
        data = {"edges": [edge("a/b.py::X#Class.m#Method", site(1)),
                          edge("lib::ns::f", site(2)),
                          edge("no-separator", site(3))]}
        self.assertEqual(skim(data), ["1 X#Class.m#Method()  [rslvd]", "2 ns::f()  [rslvd]",
                                      "3 ()  [rslvd]"])

    def test_tag_forms(self):
        ids = ["a::f", "b::f", "c::f", "d::f", "e::f"]
        cands = [
            {"caller": S, "callee_name": "c0", "sites": [site(1)]},
            {"caller": S, "callee_name": "c1", "candidates": None, "sites": [site(2)]},
            {"caller": S, "callee_name": "c3", "candidates": ids[:3], "sites": [site(3)]},
            {"caller": S, "callee_name": "c5", "candidates": ids, "sites": [site(4)]},
        ]
        data = {"external_calls": {S: [ext(5, "legacy", kind="unknown"), unres(6, "bare"),
                                       unres(7, "empty", ""), ext(8, "other", kind="whatever")]}}
        self.assertEqual(skim(data, cands), [
            "1 c0()  [cand: 0]",
            "2 c1()  [cand: 0]",
            "3 c3()  [cand: 3 -> a::f, b::f, c::f]",
            "4 c5()  [cand: 5 -> a::f, b::f, c::f, +2 more]",
            "5 legacy()  [extrn]",
            "6 bare()  [unrslvd]",
            "7 empty()  [unrslvd]",
            "8 other()  [extrn]",
        ])

    def test_binding_operators(self):
        data = {"defs": {S: {"n": [bind(1, "0"), bind(2, "1", aug=True), bind(3, "2", aug=False),
                                   bind(4, "3", aug=True, op="-=")]}}}
        self.assertEqual(skim(data), ["1 n = 0", "2 n += 1", "3 n = 2", "4 n -= 3"])

    def test_non_text_values_print_as_the_host_prints_them(self):
        data = {"defs": {S: {"v": [bind(1, None)]}},
                "external_calls": {S: [ext(2, "f", None), unres(3, "g", 5)]}}
        data["external_calls"][S][0]["args"] = None
        self.assertEqual(skim(data), ["1 v = None", "2 f(None)  [extrn]", "3 g()  [unrslvd: 5]"])


class IndentTest(unittest.TestCase):
    def test_relative_and_capped_indentation(self):
        data = {"defs": {S: {"a": [bind(1, "0", 4), bind(2, "0", 34), bind(3, "0", 6)],
                             "b": [bind(4, "0")]}}}
        # base 0 because of b; then a's lines are relative to it
        self.assertEqual(skim(data), ["1     a = 0", "2                 a = 0", "3       a = 0", "4 b = 0"])
        del data["defs"][S]["b"]
        self.assertEqual(skim(data), ["1 a = 0", "2                 a = 0", "3   a = 0"])

    def test_first_record_of_a_line_sets_its_indent(self):
        data = {"defs": {S: {"a": [bind(1, "0", 4), bind(2, "f()", 4)]}},
                "external_calls": {S: [ext(2, "f", indent=40), ext(3, "g", indent=8)]}}
        self.assertEqual(skim(data), ["1 a = 0", "2 a = f()  [extrn]", "3     g()  [extrn]"])

    def test_flow_marker_without_indent_counts_as_zero(self):
        data = {"flow": {S: [{"line": 2, "text": "return 1", "indent": 8},
                             {"line": 90, "text": "... (+3 more)"}]}}
        self.assertEqual(skim(data), ["2         return 1", "90 ... (+3 more)"])


class CapTest(unittest.TestCase):
    def lines_artifact(self, n, extra_texts_on_next=0):
        binds = [bind(i, str(i)) for i in range(1, n + 1)]
        data = {"defs": {S: {"v": binds}}}
        if extra_texts_on_next:
            data["flow"] = {S: [{"line": n + 1, "text": f"t{k}", "indent": 0}
                                for k in range(extra_texts_on_next)]}
        return data

    def test_cap_cases(self):
        data = self.lines_artifact(39, 3)
        out = skim(data, max_steps=40)
        self.assertEqual(len(out), 43)
        self.assertEqual(out[-1], "... (42 steps total)")
        self.assertEqual(out[-2], "40 t2")

        exact = skim(self.lines_artifact(40), max_steps=40)
        self.assertEqual(len(exact), 41)
        self.assertEqual(exact[-1], "... (40 steps total)")

        self.assertEqual(skim(self.lines_artifact(39), max_steps=40)[-1], "39 v = 39")
        self.assertEqual(len(skim(self.lines_artifact(200), max_steps=None)), 200)
        default = selvane.build_skims(self.lines_artifact(200))[S].split("\n")
        self.assertEqual(len(default), 41)  # the default cap is SKIM_MAX_STEPS

    def test_zero_cap_keeps_the_first_source_line(self):
        data = {"defs": {S: {"a": [bind(1, "0")], "b": [bind(1, "1")], "c": [bind(2, "2")]}}}
        self.assertEqual(skim(data, max_steps=0), ["1 a = 0", "1 b = 1", "... (3 steps total)"])

    def test_total_counts_absorbed_and_repeated_calls(self):
        data = {"defs": {S: {"x": [bind(1, "f()")]}},
                "external_calls": {S: [ext(1, "f"), ext(2, "f"), ext(3, "f"), ext(4, "g")]}}
        self.assertEqual(skim(data, max_steps=1), ["1 x = f()  [extrn]", "... (5 steps total)"])

    def test_bad_cap_type(self):
        with self.assertRaises(TypeError):
            selvane.build_skims({}, None, "40")


class TablesTest(unittest.TestCase):
    def test_empty_inputs(self):
        self.assertEqual(selvane.build_skims({}), {})
        self.assertEqual(selvane.build_skims({}, []), {})
        self.assertEqual(selvane.build_skims({"defs": {}, "flow": {}, "external_calls": {},
                                              "edges": []}, None), {})

    def test_scopes_without_records(self):
        data = {"defs": {"a::<module>": {}, "b::f": {"x": []}}, "flow": {"c::g": []},
                "external_calls": {"d::h": []},
                "edges": [{"caller": "e::k", "callee": "x::y", "sites": []}]}
        self.assertEqual(selvane.build_skims(data, [{"caller": "f::m", "callee_name": "z"}]),
                         {"a::<module>": "", "b::f": "", "c::g": ""})

    def test_scopes_are_separate(self):
        data = {"external_calls": {"a::f": [ext(1, "log")], "b::g": [ext(1, "log")]}}
        self.assertEqual(selvane.build_skims(data), {"a::f": "1 log()  [extrn]",
                                                     "b::g": "1 log()  [extrn]"})

    def test_missing_required_fields(self):
        cases = [
            ({"defs": {S: {"x": [{"rhs": "1"}]}}}, None, "line"),
            ({"defs": {S: {"x": [{"line": 1}]}}}, None, "rhs"),
            ({"flow": {S: [{"line": 1}]}}, None, "text"),
            ({"flow": {S: [{"text": "t"}]}}, None, "line"),
            ({"external_calls": {S: [{"line": 1}]}}, None, "name"),
            ({"external_calls": {S: [{"name": "f"}]}}, None, "line"),
            ({"edges": [{"callee": "a::b", "sites": []}]}, None, "caller"),
            ({"edges": [{"caller": S, "sites": []}]}, None, "callee"),
            ({"edges": [{"caller": S, "callee": "a::b"}]}, None, "sites"),
            ({"edges": [edge("a::b", {"args": "x"})]}, None, "line"),
            ({}, [{"callee_name": "f"}], "caller"),
            ({}, [{"caller": S}], "callee_name"),
            ({}, [{"caller": S, "callee_name": "f", "sites": [{"indent": 0}]}], "line"),
        ]
        for data, cands, key in cases:
            with self.subTest(key=key, data=data):
                with self.assertRaises(KeyError) as cm:
                    selvane.build_skims(data, cands)
                self.assertEqual(cm.exception.args, (key,))

    def test_wrong_shapes(self):
        for data in ({"defs": []}, {"edges": {}}, {"flow": {S: {}}}, {"defs": {S: {"x": [bind("1", "0")]}}}):
            with self.subTest(data=data):
                with self.assertRaises(TypeError):
                    selvane.build_skims(data)


def with_threads(count, call):
    """Runs call() with the worker pool set to `count` threads."""
    old = os.environ.get("TOLVAR_JOBS")
    os.environ["TOLVAR_JOBS"] = str(count)
    try:
        return call()
    finally:
        if old is None:
            del os.environ["TOLVAR_JOBS"]
        else:
            os.environ["TOLVAR_JOBS"] = old


class LargeTablesTest(unittest.TestCase):
    """Tables of a few thousand rows, read in parts on several threads."""

    N = 5000  # enough parts for the scopes to be numbered in more than one hash partition
    TIE, LATE = "m.py::tie", "m.py::late"

    def artifact(self):
        half = self.N // 2
        edges = [edge("m.py::a", site(7), caller=self.TIE)]
        # Scope k < half is called from rows k (line 30) and k + half (line 29).
        edges += [edge("m.py::g%d" % r, site(30 - r // half), caller="m.py::d%d" % (r % half))
                  for r in range(self.N)]
        edges += [edge("m.py::b", site(7), caller=self.TIE), edge("m.py::c", site(1), caller=self.LATE)]
        return {"defs": {"m.py::d%d" % k: {"x": [bind(10, str(k))]} for k in range(self.N)},
                "edges": edges}

    def test_same_skims_on_any_number_of_threads(self):
        data = self.artifact()
        results = [with_threads(n, lambda: selvane.build_skims(data, None, None)) for n in (1, 4)]
        self.assertEqual(list(results[0]), list(results[1]))
        self.assertEqual(results[0], results[1])
        out = results[1]
        self.assertEqual(list(out), ["m.py::d%d" % k for k in range(self.N)] + [self.TIE, self.LATE])
        self.assertEqual(out["m.py::d5"], "10 x = 5\n29 g2505()  [rslvd]\n30 g5()  [rslvd]")
        self.assertEqual(out["m.py::d4000"], "10 x = 4000")
        # Calls of one line keep the order of their rows, however far apart.
        self.assertEqual(out[self.TIE], "7 a()  [rslvd]\n7 b()  [rslvd]")

    def test_first_failure_in_reading_order_wins(self):
        def broken(defs_at=None, last_edge=False, flow=None):
            data = self.artifact()
            if defs_at is not None:
                data["defs"]["m.py::d%d" % defs_at]["x"] = [{"rhs": "1"}]
            if last_edge:
                del data["edges"][-1]["caller"]
            if flow is not None:
                data["flow"] = flow
            return data
        cases = [
            (broken(defs_at=5, last_edge=True), KeyError, ("line",)),
            (broken(last_edge=True), KeyError, ("caller",)),
            (broken(defs_at=4500, flow=[]), KeyError, ("line",)),
            (broken(flow=[], last_edge=True), TypeError, ("flow must be a map",)),
        ]
        for data, error, args in cases:
            with self.subTest(args=args):
                with self.assertRaises(error) as cm:
                    with_threads(4, lambda: selvane.build_skims(data, None, None))
                self.assertEqual(cm.exception.args, args)


if __name__ == "__main__":
    unittest.main()
