"""Execution facts from a recorded run: statements, filter, examples, crash and notes."""
import unittest

import murvik

CLEAN_NOTE = ("the run finished cleanly but resolved no ambiguous call sites and saw no "
              "runtime-only calls")
RUNTIME = (" -- runtime-only: dispatched through a value (callback/thread/reflection), no "
           "static edge exists")


def recorded(collapsed=(), dynamic=(), program_error=None, hook_errors=None, edges=()):
    execution = {"collapsed": list(collapsed), "dynamic": list(dynamic),
                 "program_error": program_error}
    if hook_errors is not None:
        execution["hook_errors"] = hook_errors
    return {"execution": execution,
            "enriched": {"symbols": {"a.py::Shape.area": {"label": "area"},
                                     "a.py::cb": {"label": "cb"}},
                         "candidate_edges": list(edges)}}


AMBIG = {"caller": "a.py::main", "callee": "a.py::Shape.area", "count": 3,
         "examples": [{"args": {"self": "<Sq>", "k": "2"}, "ret": "4", "ms": 0.5},
                      {"args": {"self": "<Sq>", "k": "2"}, "ret": "9"},
                      {},
                      {"args": {"self": "<Ci>", "k": "1"}, "raised": "ValueError: x", "ret": "1"},
                      {"args": {"self": "<Tr>"}, "ret": "7"}]}
EDGE = {"caller": "a.py::main", "callee_name": "area",
        "candidates": ["a.py::Shape.area", "a.py::Circle.area"]}
DYN = {"caller": "a.py::run", "callee": "b.py::handler", "count": 1, "examples": [{"ret": "ok"}]}


class Facts(unittest.TestCase):
    def test_statements(self):
        r = murvik._execution_facts(recorded([AMBIG], [DYN], edges=[EDGE]), None)
        self.assertEqual(r, {"with_current_code": {
            "resolved": ["in a.py::main, area() resolved to a.py::Shape.area (x3) (was one of: "
                         "a.py::Shape.area | a.py::Circle.area) -- e.g. area(self=<Sq>, k=2) -> 4 "
                         "[0.5ms]; also area(self=<Ci>, k=1) -- RAISED ValueError: x"],
            "runtime_only": ["a.py::run called b.py::handler (x1)" + RUNTIME +
                             " -- e.g. handler() -> ok"]}})

    def test_bare_facts_and_alternatives(self):
        bare = {"caller": "m", "callee": "a.py::Shape.area", "count": 2}
        for edges in ((), ({"caller": "m", "callee_name": "area", "candidates": []},)):
            r = murvik._execution_facts(recorded([bare], [{"caller": "m", "callee": "x::y",
                                                           "count": 1}], edges=edges), [])
            self.assertEqual(r["with_current_code"]["resolved"],
                             ["in m, area() resolved to a.py::Shape.area (x2)"])
            self.assertEqual(r["with_current_code"]["runtime_only"],
                             ["m called x::y (x1)" + RUNTIME])
        unknown = dict(AMBIG, callee="c.py::Other.size", examples=[{"args": {}, "ret": "1"}])
        r = murvik._execution_facts(recorded([unknown]), None)
        self.assertEqual(r["with_current_code"]["resolved"],
                         ["in a.py::main, Other.size() resolved to c.py::Other.size (x3) -- e.g. "
                          "Other.size() -> 1"])

    def test_filter(self):
        rec = recorded([AMBIG], [DYN], edges=[EDGE])
        got = lambda about: murvik._execution_facts(rec, about)
        self.assertEqual(len(got(["MAIN"])["with_current_code"]["resolved"]), 1)
        self.assertEqual(got(["HANDLER"])["with_current_code"]["runtime_only"], [DYN["caller"] +
                         " called b.py::handler (x1)" + RUNTIME + " -- e.g. handler() -> ok"])
        self.assertEqual(got(["area"])["with_current_code"]["runtime_only"], [])
        # a runtime-only fact is not found through a label neither id holds
        dyn_label = {"caller": "a.py::run", "callee": "a.py::cb", "count": 1}
        rec2 = recorded([], [dyn_label])
        rec2["enriched"]["symbols"]["a.py::cb"]["label"] = "callback_fn"
        self.assertEqual(murvik._execution_facts(rec2, ["callback_fn"])["note"], "nothing matched")
        both = got([""])["with_current_code"]
        self.assertEqual((len(both["resolved"]), len(both["runtime_only"])), (1, 1))
        self.assertEqual(got(["zzz"]), {"with_current_code": {"resolved": [], "runtime_only": []},
                                        "note": "nothing matched"})

    def test_clean_crash_and_tracer_notes(self):
        self.assertEqual(murvik._execution_facts(recorded(hook_errors=0), None),
                         {"with_current_code": {"resolved": [], "runtime_only": []},
                          "note": CLEAN_NOTE})
        crash_note = ("the last run RAISED before finishing -- see run_raised for the traceback. "
                      "Any facts above cover what ran before the crash.")
        for size, want_len in ((4000, 4000), (4001, 4033)):
            tb = "  " + "t" * (size - 1) + "E\n"
            r = murvik._execution_facts(recorded(program_error=tb), ["zzz"])
            self.assertEqual(list(r), ["with_current_code", "run_raised", "note"])
            self.assertEqual(len(r["run_raised"]), want_len)
            self.assertEqual(r["note"], crash_note)
        self.assertTrue(r["run_raised"].startswith("...[earlier frames truncated]...\nt"))
        self.assertTrue(r["run_raised"].endswith("tE"))
        r = murvik._execution_facts(recorded([AMBIG], hook_errors=3), None)
        self.assertEqual(list(r), ["with_current_code", "tracer_note"])
        self.assertEqual(r["tracer_note"], "the tracer's own instrumentation hit 3 internal "
                         "error(s) while recording this run -- some calls may be missing from the "
                         "facts above. Not a crash of the traced program itself.")
        self.assertEqual(murvik._execution_facts({}, None)["note"], CLEAN_NOTE)

    def test_malformed_entries_raise(self):
        with self.assertRaises(KeyError):
            murvik._execution_facts(recorded([{"caller": "m", "count": 1}]), None)
        with self.assertRaises(KeyError):
            murvik._execution_facts(recorded(edges=[{"caller": "m"}]), None)
        with self.assertRaises(Exception):
            murvik._execution_facts(recorded([dict(AMBIG, examples=[{"args": ["x"]}])]), None)


if __name__ == "__main__":
    unittest.main()
