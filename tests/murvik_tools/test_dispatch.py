"""run_index_tool: argument normalisation, dispatch, refusals, crashes and progress."""
import unittest
from unittest import mock

import memory
import murvik
import tracer

from _fixture import RUN, TINT, Rooted, artifact, session

CRASH = " -- the tool call failed; check the input shape and retry"


def run(name, tool_input, s=None, index=None):
    return murvik.run_index_tool(index or murvik.CodeIndex(artifact()), name, tool_input,
                                 session=s)


class Normalisation(unittest.TestCase):
    def test_integer_arguments_in_the_callers_map(self):
        steps = [{"step": "a", "status": "done"}]
        cases = [("start_line", "395", 395), ("offset", " 40 ", 40), ("end_line", "-1", -1),
                 ("start_line", True, True), ("start_line", 12.0, 12.0), ("index", "1.5", "1.5"),
                 ("steps", steps, steps), ("start_line", None, None), ("end_line", "٣", 3)]
        for key, sent, want in cases:
            tool_input = {"name_or_id": "run", key: sent}
            run("get_definition", tool_input)
            self.assertEqual(tool_input[key], want, (key, sent))
            self.assertIs(type(tool_input[key]), type(want))
        self.assertIs(tool_input.get("steps", steps), steps)

    def test_digit_text_that_does_not_parse_fails_before_the_branch(self):
        s = session()
        for sent in ("--3", "²"):
            r = run("set_selection", {"names": ["run"], "start_line": sent}, s)
            self.assertEqual(r, {"error": "ValueError: invalid literal for int() with base 10: "
                                          + repr(sent) + CRASH})
        self.assertFalse(hasattr(s, "pending_selection"))
        self.assertEqual(murvik._as_int(" -7 "), -7)
        self.assertIsNone(murvik._as_int(False))
        self.assertIsNone(murvik._as_int("+7"))


class Dispatch(unittest.TestCase):
    def test_queries_pass_through(self):
        ix = murvik.CodeIndex(artifact())
        self.assertEqual(run("get_definition", {"name_or_id": "tint"}, index=ix),
                         ix.get_definition("tint"))
        self.assertEqual(run("call_tree", {"name_or_id": "run"}, index=ix),
                         ix.call_tree("run", "forward"))
        self.assertEqual(run("call_tree", {"name_or_id": "run", "direction": "up"}, index=ix),
                         {"error": "direction must be 'forward' (callees) or 'reverse' (callers)"})
        self.assertEqual(run("external_calls", {}, index=ix), ix.list_external_calls())
        self.assertEqual(run("trace_path", {"from_name_or_id": "run", "to_name_or_id": "tint"},
                             index=ix), ix.trace_path("run", "tint"))
        self.assertEqual(run("search_symbols", {"query": ["run", "tint"]}, index=ix),
                         ix.search_symbols(["run", "tint"]))
        self.assertEqual(run("get_callers", {"name_or_id": "nothing_here"}, index=ix),
                         {"error": "no symbol matching 'nothing_here'"})

    def test_failures_become_error_results(self):
        cases = [
            ("get_definition", {}, "KeyError: 'name_or_id'"),
            ("trace_path", {"from_name_or_id": "run"}, "KeyError: 'to_name_or_id'"),
            ("get_definition", None, "TypeError: argument of type 'NoneType' is not iterable"),
            ("get_definition", ["name_or_id"],
             "TypeError: list indices must be integers or slices, not str"),
            ("get_definition", {"name_or_id": 5}, "TypeError: name_or_id must be str, not int"),
            ("set_selection", {"names": {1, 2}},
             "TypeError: Object of type set is not JSON serializable"),
        ]
        for name, tool_input, text in cases:
            self.assertEqual(run(name, tool_input), {"error": text + CRASH}, (name, tool_input))

    def test_unknown_names_get_a_hint_from_the_offered_lists(self):
        for name, hint in (("read_sorce", " -- did you mean read_source?"),
                           ("Read_Source", " -- did you mean read_source?"),
                           ("recal", ""), ("edit_line", " -- did you mean edit_lines?"),
                           ("zzz", "")):
            self.assertEqual(run(name, {}), {"error": "unknown tool " + name + hint})

    def test_refusals(self):
        none = [("upgrade_to_pro", "no session -- escalation unavailable here"),
                ("shell", "command execution isn't enabled in this session"),
                ("execute_generated_testcase", "execution isn't enabled in this session"),
                ("edit_lines", "editing isn't enabled -- relaunch with --edit"),
                ("create_file", "editing isn't enabled -- relaunch with --edit"),
                ("delete_file", "editing isn't enabled -- relaunch with --edit"),
                ("rollback_edit", "editing isn't enabled -- relaunch with --edit"),
                ("remember", "no project root -- memory needs a repo on disk"),
                ("recall", "no project root -- memory needs a repo on disk"),
                ("forget", "no project root -- memory needs a repo on disk"),
                ("execute_from", "execution isn't enabled in this session"),
                ("check_last_execution", "no recorded execution yet -- run a .py file to record "
                 "one (click its run button on the graph, or call execute_from)")]
        for name, text in none:
            self.assertEqual(run(name, {"command": "ls", "code": "", "path": "x"}),
                             {"error": text}, name)
        s = session(exec_config={}, edit_config=None, on_fly_shell=False)
        self.assertEqual(run("shell", {"command": "ls"}, s),
                         {"error": "command execution isn't enabled in this session"})


class Outside(Rooted, unittest.TestCase):
    def test_memory_answers_pass_unchanged_and_failures_are_named(self):
        answer = object()
        with mock.patch.object(memory, "remember", return_value=answer) as remember:
            self.assertIs(murvik.run_index_tool(self.index, "remember", {"name": "n"}), answer)
        self.assertEqual(remember.call_args.args[1:], ("n", "", "", "finding"))
        self.assertEqual(str(remember.call_args.args[0]), self.root)

        class NoteError(Exception):
            pass
        with mock.patch.object(memory, "recall", side_effect=NoteError("gone")):
            self.assertEqual(murvik.run_index_tool(self.index, "recall", {"name": "n"}),
                             {"error": "NoteError: gone" + CRASH})

    def test_an_interrupt_passes_through_untraced(self):
        s = session()
        with mock.patch.object(memory, "forget", side_effect=KeyboardInterrupt):
            with self.assertRaises(KeyboardInterrupt):
                murvik.run_index_tool(self.index, "forget", {"name": "n", "progress": 50},
                                      session=s)
        self.assertEqual((s.live_activity, s.progress), ([], 0))

    def test_backflow_adds_the_values_a_run_observed(self):
        examples = [{"args": {"self": "<Door>", "shade": v}} for v in
                    ("'red'", "'red'", 1, 1.0, True, "'a'", "'b'", "'c'", "'d'")]
        ir = {"execution": {"collapsed": [{"callee": TINT, "examples": examples[:3]},
                                          {"callee": RUN, "examples": [{"args": {"q": 1}}]}],
                            "program_error": "",
                            "dynamic": [{"callee": TINT, "examples": examples[3:]}]}}
        with mock.patch.object(tracer, "load_execution_ir", return_value=ir) as load:
            r = murvik.run_index_tool(self.index, "backflow", {"name_or_id": "tint"})
            self.assertEqual(load.call_args.args, (self.root,))
            self.assertEqual(r["real_values"], {"self": ["<Door>"],
                                                "shade": ["'red'", 1, "'a'", "'b'", "'c'"]})
            load.reset_mock()
            r = murvik.run_index_tool(self.index, "backflow", {"name_or_id": "runner"})
            self.assertNotIn("real_values", r)
            load.assert_not_called()
        with mock.patch.object(tracer, "load_execution_ir", return_value={"execution": [1]}):
            r = murvik.run_index_tool(self.index, "backflow", {"name_or_id": "tint"})
            self.assertTrue(r["error"].startswith("AttributeError: "), r)


class Progress(unittest.TestCase):
    def test_only_numbers_in_range_raise_it(self):
        s = session()
        for sent, want in ((True, 0), (False, 0), ("50", 0), (150, 0), (-1, 0),
                           (float("nan"), 0), (42.9, 42), (40, 42), (60, 60), (100, 100)):
            run("list_external_calls", {"progress": sent}, s)
            self.assertEqual(s.progress, want, sent)
        run("list_external_calls", ["progress"], s)
        run("list_external_calls", {"progress": 10})
        murvik._note_progress(None, {"progress": 5})
        self.assertEqual(s.progress, 100)


if __name__ == "__main__":
    unittest.main()
