"""Activity events: labels, breadcrumbs, targets and the bounded log."""
import unittest

import murvik

from _fixture import RUN, TINT, artifact, session


class Labels(unittest.TestCase):
    def test_labels(self):
        cases = [
            ("get_definition", {"name_or_id": "src/vehicle.py::Door.tint"},
             "what is vehicle.py \u203a Door \u203a tint?"),
            ("get_definition", {}, "what is ?"),
            ("list_external_calls", {}, "checking library calls across the repo..."),
            ("list_external_calls", {"name_or_id": ""}, "checking library calls across the repo..."),
            ("external_calls", {}, "checking library calls in ..."),
            ("call_tree", {"name_or_id": "a.py::run", "direction": "reverse"},
             "checking reverse calls from a.py \u203a run..."),
            ("call_tree", {"name_or_id": "run"}, "checking forward calls from run..."),
            ("shell", {"command": "x" * 100}, "running: " + "x" * 70),
            ("execute_from", {}, "running the program with the tracer..."),
            ("execute_from", {"path": ""}, "running  with the tracer..."),
            ("search_symbols", {"query": ["Door", "tint"]}, "where is Door, tint?"),
            ("search_symbols", {}, "where is ?"),
            ("tolvar_grep", {"pattern": 12.0}, "tolvaring 12.0..."),
            ("list_unresolved_calls", {"name_or_id": "a.py"}, "checking unresolved calls in a.py..."),
            ("markup_find_anchor", {"query": None}, "pinning down None..."),
            ("recall", {}, "meditating..."),
        ]
        for name, tool_input, label in cases:
            self.assertEqual(murvik._ACTIVITY_LABELS[name](tool_input), label, (name, tool_input))
        self.assertEqual(len(murvik._ACTIVITY_LABELS), 33)

    def test_breadcrumbs(self):
        for raw, want in (("lib/db.py::connect", "db.py \u203a connect"),
                          ("src/a.py::Outer::inner", "a.py \u203a Outer \u203a inner"),
                          ("src/a.py::<module>", "a.py \u203a <module>"),
                          ("C:\\proj\\a.py::f", "a.py \u203a f"),
                          ("x.py::A#Class.go#Method1", "x.py \u203a A#Class \u203a go#Method1"),
                          ("handlers", "handlers"), ("src/app.py:40", "src/app.py:40"),
                          (None, ""), (False, ""), ("  ", "")):
            self.assertEqual(murvik._readable_id(raw), want, raw)


class Events(unittest.TestCase):
    def setUp(self):
        self.index = murvik.CodeIndex(artifact())

    def event(self, name, tool_input):
        return murvik._activity_event(self.index, name, tool_input)

    def test_kinds_and_targets(self):
        self.assertEqual(self.event("get_definition", {"name_or_id": TINT}),
                         {"label": "what is vehicle.py \u203a Door#Class \u203a tint#Method2?",
                          "kind": "read", "targets": [TINT]})
        self.assertEqual(self.event("trace_path", {"from_name_or_id": "run",
                                                   "to_name_or_id": "tint"})["targets"],
                         [RUN, TINT])
        self.assertEqual(self.event("edit_lines", {"path": "src/vehicle.py", "start_line": 15}),
                         {"label": "editing src/vehicle.py...", "kind": "edit", "targets": [TINT],
                          "path": "src/vehicle.py", "line": 15})
        self.assertEqual(self.event("create_file", {"path": "src/new.py"}),
                         {"label": "creating src/new.py...", "kind": "edit", "targets": [],
                          "path": "src/new.py", "line": None})
        self.assertEqual(self.event("edit_lines", {"path": "src/vehicle.py", "start_line": 0}
                                    )["targets"], ["src/vehicle.py::<module>"])
        self.assertEqual(self.event("edit_lines", {"path": ""})["targets"], [])
        self.assertEqual(self.event("list_files", {}),
                         {"label": "checking what's here...", "kind": None, "targets": []})
        for name in ("delete_file", "update_plan", "set_selection", "in_flight_message",
                     "upgrade_to_pro", "nonsense"):
            self.assertIsNone(self.event(name, {}), name)

    def test_targets_cap_each_value_and_keep_the_first(self):
        labels = [f"t{i}" for i in range(7)]
        files = [{"path": f"m{i}.py", "language": "python", "line_count": 3, "imports": [],
                  "structure": [{"name": "job", "qualified_name": "job#Function0",
                                 "type": "Function", "start_line": 1, "end_line": 2,
                                 "children": []}]} for i in range(len(labels))]
        art = {"schema": 3, "root": "", "files": files, "edges": [], "references": [],
               "inheritance": [], "external_calls": {}, "defs": {}, "flow": {}}
        ix = murvik.CodeIndex(art)
        jobs = [f"m{i}.py::job#Function0" for i in range(7)]
        got = murvik._resolve_targets(ix, ["job", "m6.py::job#Function0", "m0.py"])
        self.assertEqual(got, jobs[:5] + [jobs[6], "m0.py::<module>"])

    def test_the_log_keeps_twelve(self):
        s = session()
        log = s.live_activity
        for i in range(13):
            murvik.run_index_tool(self.index, "get_definition", {"name_or_id": "run"}, session=s)
        murvik.run_index_tool(self.index, "update_plan", {"steps": []}, session=s)
        self.assertIs(s.live_activity, log)
        self.assertEqual([e["seq"] for e in log], list(range(2, 14)))
        self.assertEqual(s._activity_seq, 13)
        self.assertEqual(list(log[0]), ["seq", "label", "kind", "targets"])
        bare = session()
        del bare.live_activity
        murvik._record_activity(bare, self.index, "list_files", {})
        self.assertEqual(bare.live_activity[0]["seq"], 1)
        murvik._record_activity(None, self.index, "list_files", {})


if __name__ == "__main__":
    unittest.main()
