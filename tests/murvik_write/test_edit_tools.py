"""The four edit tools as transactions on a temporary project: receipts, the parse gate,
the snapshot stack, the ledger, rollback and the per-question bookkeeping."""
import contextlib
import json
import os
import pathlib
import shutil
import tempfile
import types
import unittest

import murvik
import strelka2

CRASH = " -- the tool call failed; check the input shape and retry"
REREAD = ("re-read the exact region with read_source (the pre-edit line numbers are valid "
          "again) and send a corrected, complete block.")
KEPT_NOTE = ("map re-indexed; every tool now sees the post-edit code (line numbers may have "
             "shifted -- trust NEW tool results)")

A_PY = ("def helper(x):\n"         # 1
        "    return x + 1\n"       # 2
        "\n"
        "\n"
        "def caller():\n"          # 5
        "    return helper(2)\n"   # 6
        "\n"
        "\n"
        "class Shape:\n"           # 9
        "    def area(self):\n"    # 10
        "        return 0\n")      # 11
HELPER = "a.py::helper#Function"


@contextlib.contextmanager
def env(name, value):
    saved = os.environ.get(name)
    os.environ[name] = value
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = saved


class Project(unittest.TestCase):
    """A project root with a.py and notes.txt, an editing session over its map."""

    def setUp(self):
        tmp = tempfile.mkdtemp(prefix="tolvar-edits-")
        self.addCleanup(shutil.rmtree, tmp, True)
        self.root = os.path.realpath(tmp)
        self.write("a.py", A_PY)
        self.write("notes.txt", "one\ntwo\n")
        self.s = self.session()

    def session(self, **fields):
        ix = murvik.CodeIndex(strelka2.analyze_directory(self.root), self.root)
        s = types.SimpleNamespace(edit_config={"root": self.root}, index=ix, narration=[],
                                  _scope_card_shown=False, _touched_scopes=[],
                                  edited_originals={}, turn_committed_write=False)
        s._record_narration = s.narration.append
        for k, v in fields.items():
            setattr(s, k, v)
        return s

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, text):
        p = pathlib.Path(self.root, rel)
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text, encoding="utf-8")

    def read(self, rel):
        return pathlib.Path(self.root, rel).read_text(encoding="utf-8")

    def call(self, name, **tool_input):
        return murvik.run_index_tool(self.s.index, name, tool_input, session=self.s)

    def ledger(self):
        with open(self.path(".tolvar/rollback_ledger.json"), encoding="utf-8") as f:
            return json.load(f)["steps"]

    def span_of(self, index, node_id):
        node = index.nodes.get(node_id)
        return node and (node["start_line"], node["end_line"])


class KeptEdits(Project):
    def test_kept_edit_receipt_index_ledger_and_bubble(self):
        old_index = self.s.index
        r = self.call("edit_lines", path="a.py", start_line=2, content="    y = x + 1\n    return y\n")
        self.assertEqual(list(r), ["applied", "replaced_lines_were", "ledger", "static_diff", "note",
                                   "syntax", "scope_profile", "scope_definition", "scope_note",
                                   "touched_symbol", "callers_of_touched",
                                   "touched_symbol_now_spans"])
        self.assertEqual(r["applied"], {"path": "a.py", "at_line": 2, "mode": "replace"})
        self.assertEqual(r["replaced_lines_were"], ["    return x + 1"])
        self.assertEqual(r["ledger"], "step #1 in rollback_ledger.json")
        self.assertEqual(r["note"], KEPT_NOTE)
        self.assertEqual(r["syntax"], "ok")
        self.assertEqual(r["touched_symbol"], HELPER)
        self.assertEqual(r["callers_of_touched"], ["a.py::caller#Function"])
        self.assertEqual(r["touched_symbol_now_spans"], [1, 3])
        # The map was re-indexed: the session holds a new index that sees the longer body;
        # the call's index is left as it was.
        self.assertIsNot(self.s.index, old_index)
        self.assertEqual(self.span_of(self.s.index, "a.py::caller#Function"), (6, 7))
        self.assertEqual(self.span_of(old_index, "a.py::caller#Function"), (5, 6))
        self.assertEqual(self.read("a.py").splitlines()[1:3], ["    y = x + 1", "    return y"])
        step, = self.ledger()
        self.assertEqual(list(step), ["path", "mode", "at", "removed", "put_in", "touched",
                                      "static_diff", "n", "ts"])
        self.assertEqual((step["path"], step["mode"], step["at"], step["removed"], step["put_in"],
                          step["touched"], step["n"]),
                         (self.path("a.py"), "replace", 2, ["    return x + 1"],
                          ["    y = x + 1", "    return y"], HELPER, 1))
        snap, = self.s.edit_snapshots
        self.assertEqual((snap["path"], snap["text_before"]), (self.path("a.py"), A_PY))
        self.assertEqual(self.s._touched_scopes, [HELPER])
        # The snapshot's artifact is the one the old index holds, usable as it is.
        restored = murvik._restore_index(None, self.root, snap["raw"])
        self.assertEqual(self.span_of(restored, "a.py::caller#Function"), (5, 6))
        self.assertEqual(self.s.narration, [
            "```diff\n--- a/a.py\n+++ b/a.py\n@@ -1,5 +1,6 @@\n def helper(x):\n"
            "-    return x + 1\n+    y = x + 1\n+    return y\n \n \n def caller():\n```"])

    def test_second_write_keeps_the_first_baseline_and_lists_a_scope_once(self):
        self.call("edit_lines", path="a.py", start_line=2, content="    return x + 2\n")
        r = self.call("edit_lines", path="a.py", start_line=2, content="    return x + 3\n")
        self.assertNotIn("scope_profile", r)  # cards ride on the question's first edit only
        self.assertEqual(self.s.edited_originals, {self.path("a.py"): A_PY})
        self.assertEqual(self.s._touched_scopes, [HELPER])
        self.assertEqual(len(self.s.edit_snapshots), 2)
        self.assertEqual(self.s.edit_snapshots[1]["text_before"].splitlines()[1], "    return x + 2")

    def test_pure_insert_exec_note_and_module_level_line(self):
        self.s.exec_config = {"root": self.root}
        r = self.call("edit_lines", path="a.py", start_line=3, mode="insert_before",
                      content="LIMIT = 3\n")
        self.assertEqual(r["replaced_lines_were"], "(pure insert, nothing removed)")
        self.assertEqual(r["applied"]["mode"], "insert_before")
        self.assertEqual(r["note"], KEPT_NOTE + " -- verify behavior with execute_from")
        self.assertEqual(list(r).index("note"), 4)  # the suffix keeps the key's place
        self.assertEqual(r["touched_symbol"], "a.py::<module>")
        self.assertEqual(r["callers_of_touched"], "none recorded")
        self.assertIn("constants_added", r["static_diff"])

    def test_anchor_addressed(self):
        r = self.call("edit_lines", path="a.py", anchor="return 0", content="        return 1\n")
        self.assertEqual((r["applied"]["at_line"], r["replaced_lines_were"], r["touched_symbol"]),
                         (11, ["        return 0"], "a.py::Shape#Class.area#Method"))
        r = self.call("edit_lines", path="a.py", anchor="def area(self):", mode="insert_after",
                      content="        y = (\n")
        self.assertEqual(r["addressed"], "anchor 'def area(self):'")

    def test_rename_and_removal_say_the_symbol_is_gone(self):
        r = self.call("edit_lines", path="a.py", start_line=1, content="def helper2(x):\n")
        self.assertEqual(r["symbol_gone"],
                         "'a.py::helper#Function' no longer resolves after this edit. likely a "
                         "RENAME -- new symbol(s) appeared: ['a.py::helper2#Function']. If so, "
                         "all good; aim follow-ups at the new name.")
        self.assertNotIn("touched_symbol_now_spans", r)
        r = self.call("edit_lines", path="a.py", start_line=9, end_line=11, content="SHAPE = 1\n")
        self.assertTrue(r["symbol_gone"].startswith(
            "'a.py::Shape#Class' no longer resolves after this edit. if you meant to "
            "REMOVE it, fine."), r["symbol_gone"])

    def test_file_the_map_does_not_hold(self):
        r = self.call("edit_lines", path="notes.txt", start_line=2, content="TWO\n")
        self.assertEqual(r["replaced_lines_were"], ["two"])
        self.assertFalse([k for k in r if "touched" in k or k == "symbol_gone"])
        self.assertIn("notes.txt", r["scope_note"])  # the cards are asked for by path
        self.assertEqual(self.s._touched_scopes, [])

    def test_create_file(self):
        r = self.call("create_file", path="pkg/new.py", content="def made():\n    return 1\n")
        self.assertEqual(list(r), ["created", "ledger", "static_diff", "note", "syntax"])
        self.assertEqual((r["created"], r["note"], r["syntax"]),
                         (self.path("pkg/new.py"), "map re-indexed", "ok"))
        self.assertIn("pkg/new.py::made#Function", self.s.index.nodes)
        self.assertIsNone(self.s.edited_originals[self.path("pkg/new.py")])
        self.assertIsNone(self.s.edit_snapshots[0]["text_before"])
        self.assertEqual(self.s.narration[0].splitlines()[:4],
                         ["```diff", "--- a/new.py", "+++ b/new.py", "@@ -0,0 +1,2 @@"])
        long = "".join("x%d = %d\n" % (i, i) for i in range(30))
        self.call("create_file", path="big.py", content=long)
        self.assertEqual(self.ledger()[1]["put_in"], ["x%d = %d" % (i, i) for i in range(20)])
        self.call("create_file", path="cr.py", content="x = 1\r\ny = 2\n")
        self.assertEqual(self.ledger()[2]["put_in"], ["x = 1\r", "y = 2"])  # line feeds only
        # An existing path is the editor's refusal; the stack is left as it was.
        r = self.call("create_file", path="a.py", content="x = 1\n")
        self.assertEqual(r, {"error": self.path("a.py") + " already exists -- use edit_lines to "
                                                          "change it"})
        self.assertEqual(len(self.s.edit_snapshots), 3)


class ScopeCards(Project):
    def test_once_per_question(self):
        first = self.call("edit_lines", path="a.py", start_line=6, content="    return helper(3)\n")
        self.assertTrue(self.s._scope_card_shown)
        self.assertEqual(first["scope_definition"]["id"], "a.py::caller#Function")
        self.assertEqual(first["scope_profile"]["symbol"]["id"], "a.py::caller#Function")
        again = self.call("edit_lines", path="a.py", start_line=6, content="    return helper(4)\n")
        self.assertNotIn("scope_note", again)
        self.s._scope_card_shown = False  # the next question
        self.assertIn("scope_note", self.call("edit_lines", path="a.py", start_line=2,
                                             content="    return x\n"))

    def test_switch_and_a_session_without_the_flag(self):
        with env("TOLVAR_NO_SCOPE_CARDS", "1"):
            r = self.call("edit_lines", path="a.py", start_line=2, content="    return x\n")
        self.assertNotIn("scope_profile", r)
        self.assertFalse(self.s._scope_card_shown)
        with env("TOLVAR_NO_SCOPE_CARDS", "true"):  # only "1" switches them off
            self.assertIn("scope_profile", self.call("edit_lines", path="a.py", start_line=2,
                                                     content="    return x\n"))
        self.s = self.session()
        del self.s._scope_card_shown, self.s._touched_scopes
        r = self.call("edit_lines", path="a.py", start_line=2, content="    return 7\n")
        self.assertNotIn("scope_profile", r)
        self.assertEqual(r["touched_symbol"], HELPER)

    def test_clip_card(self):
        small = {"a": 1}
        self.assertIs(murvik._clip_card(small), small)
        big = {"k": "é" * 3000}
        text = json.dumps(big)
        self.assertEqual(murvik._clip_card(big), {"truncated": text[:2400] + " ...[clipped -- call "
                                                  "profile/get_definition yourself for the rest]"})
        self.assertEqual(murvik._clip_card({"p": pathlib.Path("/x")}, 5),
                         {"truncated": '{"p":' + " ...[clipped -- call profile/get_definition "
                                                 "yourself for the rest]"})
        loop = {}
        loop["self"] = loop
        self.assertIs(murvik._clip_card(loop), loop)


class ParseGate(Project):
    def break_helper(self):
        return self.call("edit_lines", path="a.py", start_line=2, content="    return (x +\n")

    def test_revert_restores_file_stack_index_and_records_it(self):
        self.call("edit_lines", path="notes.txt", start_line=1, content="ONE\n")
        index, snapshots = self.s.index, list(self.s.edit_snapshots)
        r = self.break_helper()
        self.assertEqual(list(r), ["auto_reverted", "file", "syntax_error", "what_happened",
                                   "addressed", "the_block_that_broke", "retry"])
        self.assertTrue(r["auto_reverted"])
        self.assertTrue(r["syntax_error"].startswith("SyntaxError: "), r["syntax_error"])
        self.assertEqual((r["addressed"], r["the_block_that_broke"], r["retry"]),
                         ("replace at line 2", ["1:     return (x +"], REREAD))
        self.assertEqual(self.read("a.py"), A_PY)
        self.assertEqual(self.s.edit_snapshots, snapshots)
        # The index is rebuilt from the snapshot's artifact and answers as before the write.
        self.assertIsNot(self.s.index, index)
        self.assertEqual(self.s.index.get_definition(HELPER), index.get_definition(HELPER))
        self.assertEqual(self.s._consecutive_reverts, 1)
        step = self.ledger()[-1]
        self.assertEqual({k: step[k] for k in ("path", "mode", "auto_reverted", "syntax")},
                         {"path": self.path("a.py"), "mode": "replace", "auto_reverted": True,
                          "syntax": r["syntax_error"]})
        self.assertEqual(self.s.edited_originals, {self.path("notes.txt"): "one\ntwo\n"})
        self.assertEqual(len(self.s.narration), 1)

    def test_thrash_text_from_the_third_revert_and_reset_after_a_pass(self):
        retries = [self.break_helper()["retry"] for _ in range(4)]
        self.assertEqual(retries[:2], [REREAD, REREAD])
        for count, text in ((3, retries[2]), (4, retries[3])):
            self.assertTrue(text.startswith("this is auto-revert #%d in a row -- STOP editing "
                                            "blind." % count), text)
        self.call("edit_lines", path="a.py", start_line=2, content="    return x\n")
        self.assertEqual(self.s._consecutive_reverts, 0)
        self.assertEqual(self.break_helper()["retry"], REREAD)
        self.assertEqual(self.s._consecutive_reverts, 1)

    def test_broken_creation_is_deleted_again(self):
        r = self.call("create_file", path="bad.py", content="def f(:\n")
        self.assertEqual((r["auto_reverted"], r["file"], r["addressed"]), (True, "bad.py", "new file"))
        self.assertFalse(os.path.exists(self.path("bad.py")))
        self.assertEqual(self.s.edit_snapshots, [])
        self.assertEqual(self.ledger()[-1]["mode"], "create")
        self.assertNotIn(self.path("bad.py"), self.s.edited_originals)

    def test_a_revert_that_fails_says_so(self):
        # A creation's snapshot whose file cannot be deleted (a directory stands there).
        os.mkdir(self.path("stuck.py"))
        self.write("stuck.py/inner", "x")
        raw = self.s.index.raw
        stack = [{"ts": 0.0, "path": self.path("stuck.py"), "text_before": None, "raw": raw}]
        index = self.s.index
        r = murvik._syntax_gate(self.s, index, self.root, stack, "SyntaxError: bad (line 1)",
                                self.path("stuck.py"), {"content": "def f(:\n"})
        self.assertFalse(r["auto_reverted"])
        self.assertIn("could not delete " + self.path("stuck.py"), r["what_happened"])
        self.assertNotIn("reverted automatically", r["what_happened"])
        self.assertIn("delete_file", r["retry"])
        self.assertIs(self.s.index, index)  # the map is left as it is
        self.assertEqual(self.s._consecutive_reverts, 1)
        self.assertTrue(self.ledger()[-1]["revert_error"].startswith("could not delete "))
        self.assertTrue(os.path.isdir(self.path("stuck.py")))

    def test_gate_passes_and_restore_index(self):
        self.s._consecutive_reverts = 2
        for verdict in (None, "", "ok"):
            self.assertIsNone(murvik._syntax_gate(self.s, self.s.index, self.root, [], verdict,
                                                  self.path("a.py"), {}))
        self.assertEqual(self.s._consecutive_reverts, 0)
        ix = murvik._restore_index(self.s, self.root, self.s.index.raw)
        self.assertIs(self.s.index, ix)
        self.assertEqual(str(ix.source_root), self.root)
        self.assertIn(HELPER, ix.nodes)


class Rollback(Project):
    def test_two_steps_with_a_creation(self):
        before = self.s.index
        self.call("edit_lines", path="a.py", start_line=2, content="    return 5\n")
        self.call("create_file", path="b.py", content="def bee():\n    return 1\n")
        self.call("edit_lines", path="notes.txt", start_line=1, content="ONE\n")
        r = self.call("rollback_edit", steps="2")
        self.assertEqual(r, {"rolled_back_steps": 2, "restored": ["notes.txt", "b.py (deleted)"],
                             "note": "files and map reverted to the pre-write snapshot; line "
                                     "numbers from before those edits are valid again"})
        self.assertFalse(os.path.exists(self.path("b.py")))
        self.assertEqual(self.read("notes.txt"), "one\ntwo\n")
        self.assertEqual(self.read("a.py").splitlines()[1], "    return 5")
        self.assertNotIn("b.py::bee#Function", self.s.index.nodes)
        self.assertEqual(len(self.s.edit_snapshots), 1)
        self.assertEqual([s.get("rolled_back", False) for s in self.ledger()], [False, True, True])
        # Missing, None and 0 steps undo one write; the map is the one before it.
        r = self.call("rollback_edit", steps=0)
        self.assertEqual(r["restored"], ["a.py"])
        self.assertEqual(self.read("a.py"), A_PY)
        self.assertEqual(self.s.index.get_definition(HELPER), before.get_definition(HELPER))
        self.assertEqual(self.call("rollback_edit"),
                         {"error": "nothing to roll back (no writes this session)"})

    def test_more_steps_than_snapshots(self):
        self.call("edit_lines", path="a.py", start_line=2, content="    return 5\n")
        index = self.s.index
        self.assertEqual(self.call("rollback_edit", steps=3),
                         {"error": "only 1 step(s) on the snapshot stack"})
        self.assertIs(self.s.index, index)
        self.assertEqual(len(self.s.edit_snapshots), 1)

    def test_after_an_automatic_revert_the_edit_step_is_marked(self):
        self.call("edit_lines", path="a.py", start_line=2, content="    return 5\n")
        self.call("edit_lines", path="a.py", start_line=2, content="    return (\n")
        self.call("rollback_edit")
        steps = self.ledger()
        self.assertEqual([(s.get("auto_reverted", False), s.get("rolled_back", False))
                          for s in steps], [(False, True), (True, False)])

    def test_partial_rollback_says_what_was_restored(self):
        self.call("edit_lines", path="a.py", start_line=2, content="    return 5\n")
        self.call("create_file", path="b.py", content="def bee():\n    return 1\n")
        self.call("edit_lines", path="a.py", start_line=6, content="    return helper(9)\n")
        # The created file can no longer be deleted as a file.
        os.unlink(self.path("b.py"))
        os.mkdir(self.path("b.py"))
        self.write("b.py/keep", "x")
        r = self.call("rollback_edit", steps=3)
        self.assertEqual(list(r), ["error", "rolled_back_steps", "restored", "note"])
        self.assertTrue(r["error"].startswith("could not delete " + self.path("b.py") + ": "))
        self.assertNotIn(CRASH, r["error"])
        self.assertEqual((r["rolled_back_steps"], r["restored"]), (1, ["a.py"]))
        self.assertIn("only the newest 1 of the 3 step(s) were undone", r["note"])
        self.assertEqual(self.read("a.py").splitlines()[5], "    return helper(2)")
        # The write that failed stays undoable; the map (built from the artifact of the last
        # snapshot restored: after the creation) and the ledger follow the disk.
        self.assertEqual(len(self.s.edit_snapshots), 2)
        self.assertIsNone(self.s.edit_snapshots[-1]["text_before"])
        self.assertIn("b.py::bee#Function", self.s.index.nodes)
        self.assertEqual(murvik.CodeIndex(strelka2.analyze_directory(self.root)).nodes.keys()
                         - {"b.py::<module>", "b.py::bee#Function"},
                         self.s.index.nodes.keys() - {"b.py::<module>", "b.py::bee#Function"})
        self.assertEqual([s.get("rolled_back", False) for s in self.ledger()], [False, False, True])


    def test_a_text_that_cannot_be_written_back_stops_the_rollback(self):
        self.call("edit_lines", path="notes.txt", start_line=1, content="ONE\n")
        os.unlink(self.path("notes.txt"))
        os.mkdir(self.path("notes.txt"))
        index = self.s.index
        r = self.call("rollback_edit")
        self.assertTrue(r["error"].startswith("could not restore " + self.path("notes.txt") +
                                              ": IsADirectoryError: "), r["error"])
        self.assertEqual((r["rolled_back_steps"], r["restored"]), (0, []))
        self.assertEqual(r["note"], "nothing was undone: the files, the map and the snapshot "
                                    "stack are as they were")
        self.assertEqual(len(self.s.edit_snapshots), 1)
        self.assertIs(self.s.index, index)
        self.assertEqual(os.listdir(self.path("notes.txt")), [])
        self.assertEqual(sorted(os.listdir(self.root)), [".tolvar", "a.py", "notes.txt"])
        self.assertFalse(any(s.get("rolled_back") for s in self.ledger()))


class Deletion(Project):
    def test_directory_and_committed_flag(self):
        self.write("pkg/mod.py", "def m():\n    return 1\n")
        self.s = self.session()
        self.assertIn("pkg/mod.py::m#Function", self.s.index.nodes)
        r = self.call("delete_file", path="pkg")
        self.assertEqual(r, {"deleted": self.path("pkg"), "was": "directory"})
        self.assertFalse(os.path.exists(self.path("pkg")))
        self.assertTrue(self.s.turn_committed_write)
        self.assertNotIn("pkg/mod.py::m#Function", self.s.index.nodes)
        self.assertEqual((self.s.edit_snapshots, self.s.edited_originals, self.s._touched_scopes),
                         ([], {}, []))
        self.assertFalse(os.path.exists(self.path(".tolvar/rollback_ledger.json")))
        self.assertEqual(self.call("rollback_edit"),
                         {"error": "nothing to roll back (no writes this session)"})
        r = self.call("delete_file", path="pkg")
        self.assertEqual(r, {"error": self.path("pkg") + " does not exist"})


class Refusals(Project):
    def test_editing_not_enabled(self):
        calls = (("edit_lines", {"path": "a.py", "start_line": 1, "content": "x\n"}),
                 ("create_file", {"path": "n.py", "content": "x = 1\n"}),
                 ("delete_file", {"path": "a.py"}),
                 ("rollback_edit", {}))
        for session in (None, types.SimpleNamespace(), types.SimpleNamespace(edit_config={})):
            for name, tool_input in calls:
                self.assertEqual(murvik.run_index_tool(self.s.index, name, dict(tool_input), session),
                                 {"error": "editing isn't enabled -- relaunch with --edit"}, name)
        self.assertEqual(self.read("a.py"), A_PY)
        self.assertFalse(os.path.exists(self.path("n.py")))

    def test_paths_outside_the_root(self):
        outside = tempfile.mkdtemp(prefix="tolvar-outside-")
        self.addCleanup(shutil.rmtree, outside, True)
        victim = os.path.join(outside, "v.py")
        with open(victim, "w") as f:
            f.write("x = 1\n")
        os.symlink(outside, self.path("link"))
        escapes = {"error": "path escapes the project root"}
        self.assertEqual(self.call("create_file", path="../evil.py", content="x = 1\n"), escapes)
        self.assertEqual(self.call("create_file", path="link/new.py", content="x = 1\n"), escapes)
        self.assertEqual(self.call("delete_file", path=victim), escapes)
        self.assertEqual(self.call("delete_file", path="link/v.py"), escapes)
        r = self.call("edit_lines", path=victim, start_line=1, content="y = 2\n")
        self.assertEqual(r, {"error": "'" + victim + "' is outside the project root -- edits "
                                                     "are confined to it"})
        self.assertEqual(os.listdir(outside), ["v.py"])
        with open(victim) as f:
            self.assertEqual(f.read(), "x = 1\n")
        self.assertEqual(self.s.edit_snapshots, [])

    def test_bad_input_is_a_crash_result_before_any_write(self):
        r = self.call("edit_lines", path="a.py", start_line=1)
        self.assertEqual(r, {"error": "KeyError: 'content'" + CRASH})
        self.assertEqual(self.read("a.py"), A_PY)

    def test_a_target_that_is_not_utf8_is_named_so(self):
        with open(self.path("latin.py"), "wb") as f:
            f.write(b"x = '\xff'\n")
        for name, args in [("edit_lines", {"start_line": 1, "content": "x = 1\n"}),
                           ("create_file", {"content": "x = 1\n"})]:
            with self.subTest(name):
                r = self.call(name, path="latin.py", **args)
                self.assertEqual(r, {"error": self.path("latin.py") + " is not UTF-8 text; the "
                                              "edit tools change only UTF-8 text files"})
        self.assertEqual(self.s.edit_snapshots, [])
        with open(self.path("latin.py"), "rb") as f:
            self.assertEqual(f.read(), b"x = '\xff'\n")
        self.assertEqual(self.read("a.py"), A_PY)


class WrittenThenFailed(Project):
    def test_a_failed_reindex_reports_the_write(self):
        self.s._parse_cache = "not a cache"
        r = self.call("edit_lines", path="a.py", start_line=2, content="    return 5\n")
        self.assertEqual(list(r), ["written", "error", "note"])
        self.assertEqual(r["written"], "a.py")
        self.assertTrue(r["error"].startswith("TypeError: "), r["error"])
        self.assertNotIn(CRASH, r["error"])
        self.assertIn("do not send it again", r["note"])
        self.assertEqual(self.read("a.py").splitlines()[1], "    return 5")
        self.assertEqual(len(self.s.edit_snapshots), 1)  # rollback_edit can still undo it
        del self.s._parse_cache
        self.assertEqual(self.call("rollback_edit")["restored"], ["a.py"])
        self.assertEqual(self.read("a.py"), A_PY)


class HostPage(Project):
    def test_heads_up_only_in_the_module_directory(self):
        self.write("server.py", "X = 1\n")
        self.s = self.session()
        saved = murvik.__file__
        try:
            murvik.__file__ = os.path.join(self.root, "murvik.so")
            r = self.call("edit_lines", path="server.py", start_line=1, content="X = 2\n")
            self.assertTrue(r["heads_up"].startswith("this file builds the page the user is "
                                                     "LOOKING AT"))
            self.assertEqual(list(r).index("heads_up"), 6)
            self.assertNotIn("heads_up", self.call("edit_lines", path="a.py", start_line=2,
                                                   content="    return 1\n"))
            pages = murvik.HOST_PAGE_FILES
            murvik.HOST_PAGE_FILES = None  # a broken setting counts as no page files
            try:
                self.assertNotIn("heads_up", self.call("edit_lines", path="server.py",
                                                       start_line=1, content="X = 4\n"))
            finally:
                murvik.HOST_PAGE_FILES = pages
        finally:
            murvik.__file__ = saved
        self.assertNotIn("heads_up", self.call("edit_lines", path="server.py", start_line=1,
                                               content="X = 3\n"))
        self.assertEqual(len(murvik.HOST_PAGE_FILES), 8)


if __name__ == "__main__":
    unittest.main()
