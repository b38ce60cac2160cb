"""ChatSession construction: the order of its checks, its errors, the tools and prompt it
assembles, the provider row it opens, and escalation."""
import copy
import json
import os
import pathlib
import pickle
import unittest

import murvik

from _chatfix import Project, artifact

ALIASES = "['" + "', '".join(murvik.CHAT_MODELS) + "']"


def names(session):
    return [t["name"] for t in session.tools]


class ConstructionErrorTest(Project, unittest.TestCase):
    def test_shells_are_exclusive_and_checked_before_the_index(self):
        # A map that cannot be indexed shows that the assertion comes first.
        with self.assertRaises(AssertionError) as cm:
            murvik.ChatSession({"broken": True}, "sonnet", exec_config={"root": self.root},
                               on_fly_shell=True)
        self.assertEqual(str(cm.exception), murvik_exclusive())
        s = murvik.ChatSession(artifact(), "sonnet", self.root, exec_config={}, on_fly_shell=True)
        self.assertEqual([n for n in names(s) if n == "shell"], ["shell"])
        self.assertNotIn("execute_from", names(s))

    def test_documented_errors(self):
        os.environ["NONANTHROPIC_API_KEY"] = "k"
        cases = [
            ("nope", {}, "unknown chat model 'nope' (choose from " + ALIASES + ")"),
            ("tolvar", {}, "TOLVAR_TOKEN is not set -- required for --chat-model tolvar"),
            ("sonnet", {"TOLVAR_ESCALATE_MODEL": "gpt52"},
             "TOLVAR_ESCALATE_MODEL='gpt52' is on a different endpoint than 'sonnet' -- "
             "escalation is same-endpoint only"),
            ("gpt", {"TOLVAR_ESCALATE_MODEL": "deepseek-pro"},
             "TOLVAR_ESCALATE_MODEL='deepseek-pro' is on a different endpoint than 'gpt' -- "
             "escalation is same-endpoint only"),
            # Escalation stays within the session's wire format.
            ("gpt", {"TOLVAR_ESCALATE_MODEL": "opus"},
             "TOLVAR_ESCALATE_MODEL='opus' is on a different endpoint than 'gpt' -- "
             "escalation is same-endpoint only"),
            ("sonnet", {"TOLVAR_ESCALATE_MODEL": " bogus "},
             "unknown TOLVAR_ESCALATE_MODEL 'bogus' (choose from " + ALIASES + ")"),
        ]
        for model, env, text in cases:
            for k, v in env.items():
                os.environ[k] = v
            with self.assertRaises(ValueError, msg=model) as cm:
                murvik.ChatSession(artifact(), model, self.root)
            self.assertEqual(str(cm.exception), text)
            for k in env:
                os.environ.pop(k)

    def test_unknown_model_is_reported_after_the_index(self):
        with self.assertRaises(KeyError):
            murvik.ChatSession({"files": [{}]}, "nope")

    def test_an_empty_key_is_unset(self):
        os.environ["NONANTHROPIC_API_KEY"] = ""
        with self.assertRaisesRegex(ValueError, "^NONANTHROPIC_API_KEY is not set"):
            murvik.ChatSession(artifact(), "groq", self.root)


    def test_edit_config_must_name_a_root(self):
        cases = [
            ("yes", TypeError, "edit_config must be a map that names the project root under "
                               "'root', or None"),
            ([self.root], TypeError, "edit_config must be a map that names the project root "
                                     "under 'root', or None"),
            ({"path": self.root}, ValueError, "edit_config has no 'root': it must name the "
                                              "project root the session edits"),
            ({"root": 5}, ValueError, "edit_config's 'root' must be the project root's path, "
                                      "not 5"),
            ({"root": ""}, ValueError, "edit_config's 'root' must be the project root's path, "
                                       "not ''"),
        ]
        for edit_config, kind, text in cases:
            with self.subTest(edit_config=edit_config):
                with self.assertRaises(kind) as cm:
                    murvik.ChatSession(artifact(), "sonnet", self.root, edit_config=edit_config)
                self.assertEqual(str(cm.exception), text)
        # Off stays off, and a path object names a root as its text does.
        for off in (None, {}, [], ""):
            self.assertNotIn("edit_lines", names(murvik.ChatSession(artifact(), "sonnet",
                                                                    edit_config=off)))
        s = murvik.ChatSession(artifact(), "sonnet", self.root,
                               edit_config={"root": pathlib.Path(self.root)})
        self.assertEqual(s.edit_config, {"root": self.root})


def murvik_exclusive():
    return ("exec_config and on_fly_shell are mutually exclusive -- a session is either a "
            "local/VS-Code-extension session with real shell access, or a hosted session with "
            "the restricted one, never both")


class ToolsAndPromptTest(Project, unittest.TestCase):
    def test_tool_list_by_capability(self):
        base = [t["name"] for t in murvik.CHAT_TOOLS]
        memory = [t["name"] for t in murvik.MEMORY_TOOLS]
        edit = [t["name"] for t in murvik.EDIT_TOOLS]
        exe = [t["name"] for t in murvik.EXEC_TOOLS]
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        self.assertEqual(names(s), base + memory)
        s = murvik.ChatSession(artifact(), "sonnet", self.root, edit_config={"root": self.root},
                               memory_enabled=False, exec_config={"root": self.root},
                               ui_tools=False)
        self.assertEqual(names(s), [n for n in base if n not in ("set_selection",
                                                                 "in_flight_message")]
                         + edit + exe)
        self.assertNotIn(murvik.UI_TOOLS_PROMPT_ADDENDUM, s.system_prompt)
        self.assertIn(murvik.EDIT_PROMPT_ADDENDUM, s.system_prompt)
        self.assertIn(murvik.EXEC_PROMPT_ADDENDUM, s.system_prompt)
        for t in s.tools:
            self.assertIn("progress", t["input_schema"]["required"])
        # The shared tables are never changed.
        self.assertNotIn("progress", murvik.CHAT_TOOLS[0]["input_schema"]["properties"])

    def test_disabled_tools_and_escalation_switches(self):
        os.environ["TOLVAR_DISABLE_TOOLS"] = " shell ,, tolvar_grep ,no_such_tool"
        os.environ["TOLVAR_ESCALATE_MODEL"] = "   "
        s = murvik.ChatSession(artifact(), "sonnet", self.root, exec_config={"root": self.root})
        self.assertNotIn("shell", names(s))
        self.assertNotIn("tolvar_grep", names(s))
        self.assertNotIn("upgrade_to_pro", names(s))
        self.assertIsNone(s._escalate_alias)
        self.assertNotIn(murvik.ESCALATE_PROMPT_ADDENDUM, s.system_prompt)
        os.environ["TOLVAR_ESCALATE_MODEL"] = "opus"
        os.environ["TOLVAR_ESCALATE_DRYRUN"] = "1 "
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        self.assertEqual(names(s)[-1], "upgrade_to_pro")
        self.assertFalse(s._escalate_dryrun)
        self.assertIn(murvik.ESCALATE_PROMPT_ADDENDUM, s.system_prompt)

    def test_prompt_assembly(self):
        os.environ["TOLVAR_PROMPT_EXTRA"] = "  Be brief.  "
        s = murvik.ChatSession(artifact(), "sonnet", self.root, system_prompt="BASE")
        p = s.system_prompt
        self.assertTrue(p.startswith("BASE\n\nYour underlying language model this session is "
                                     "'claude-sonnet-5' -- "))
        self.assertIn(murvik.READONLY_PROMPT_ADDENDUM, p)
        self.assertIn(murvik.MEMORY_PROMPT + "\n\nYour memory for this repo is EMPTY", p)
        listing = ('\n\nTHE PROJECT ROOT -- the top level of list_files (the files here, plus '
                   'immediate folders with their recursive file counts), pinned so you start '
                   'oriented. Drill into a folder with list_files("folder"); re-call after edits '
                   'for a fresh copy:\n{"dir": ".", "subdirs": [{"name": "src", "files": 2}], '
                   '"files": []}\n\nBe brief.')
        self.assertTrue(p.endswith(listing), p[-400:])
        os.environ["TOLVAR_PROMPT_EXTRA"] = " \t "
        s = murvik.ChatSession(artifact(), "sonnet", self.root, memory_enabled=False)
        self.assertTrue(s.system_prompt.startswith(murvik.CHAT_SYSTEM_PROMPT))
        self.assertTrue(s.system_prompt.endswith('"files": []}'))
        self.assertIn("NOTE: this session has NO cross-session memory -- nothing carries to a "
                      "future session", s.system_prompt)

    def test_pinned_listing_is_cut_as_a_tool_result_is(self):
        data = artifact()
        data["files"] += [{"path": "package_%04d/m.py" % i, "language": "python",
                           "line_count": 1, "imports": [], "structure": []} for i in range(3000)]
        s = murvik.ChatSession(data, "sonnet", self.root)
        whole = json.dumps(s.index.list_files())
        self.assertGreater(len(whole), murvik.TOOL_RESULT_MAX_CHARS)
        # The note a list_files result gets when it is cut.
        cut = murvik._safe_json("list_files", {"dir": "x" * (2 * murvik.TOOL_RESULT_MAX_CHARS)})
        note = cut[cut.index("\n...[result truncated at "):]
        self.assertTrue(s.system_prompt.endswith(
            "re-call after edits for a fresh copy:\n" + whole[:murvik.TOOL_RESULT_MAX_CHARS] + note),
            s.system_prompt[-300:])

    def test_memory_index_is_pinned(self):
        import memory
        memory.remember(self.root, "style", "tabs not spaces", "The project uses tabs.",
                        "convention")
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        self.assertIn("WHAT YOU ALREADY KNOW about this repo (your memory index -- recall a line "
                      "for its full text):\n" + memory.load_index(self.root), s.system_prompt)
        # Without a source root the memory module is not asked.
        s = murvik.ChatSession(artifact(), "sonnet")
        self.assertIn("Your memory for this repo is EMPTY so far", s.system_prompt)


class ProviderTest(Project, unittest.TestCase):
    def test_rows(self):
        s = murvik.ChatSession(artifact(), "haiku", self.root)
        self.assertEqual((s.provider, s.model_id, s._base_model_id, s.messages),
                         ("anthropic", "claude-haiku-4-5", "claude-haiku-4-5", []))
        with self.assertRaises(AttributeError):
            s.tools_openai
        with self.assertRaises(AttributeError):
            s._openai_native
        os.environ["NONANTHROPIC_API_KEY"] = "k"
        os.environ["TOLVAR_PROMPT_EXTRA"] = "extra words"
        s = murvik.ChatSession(artifact(), "gpt", self.root)
        self.assertEqual((s.provider, s.model_id, s._openai_native), ("openai", "gpt-5.6-terra",
                                                                      True))
        self.assertEqual(s.messages, [{"role": "system", "content": s.system_prompt}])
        self.assertTrue(s.system_prompt.endswith("extra words"))
        self.assertEqual(len(s.tools_openai), len(s.tools))
        self.assertEqual(s.tools_openai[0]["function"]["parameters"], s.tools[0]["input_schema"])
        self.assertIn("progress", s.tools_openai[0]["function"]["parameters"]["properties"])
        self.assertFalse(murvik.ChatSession(artifact(), "groq", self.root)._openai_native)

    def test_initial_fields(self):
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        expect = {"latest_reasoning": "", "plan": [], "_plan_nudged": False, "transcript": "",
                  "remember_chat": False, "display_log": [], "chat_history_path": None,
                  "pending_interjections": [], "live_activity": [], "progress": 0,
                  "_activity_seq": 0, "live_narration": [], "_narration_seq": 0,
                  "answering": False, "pending_selection": [], "_turn_runtime": None,
                  "_pending_run_notice": None, "turn_output_tokens": 0, "turn_live_estimate": 0,
                  "edit_snapshots": [], "turn_committed_write": False, "source_lines_read": 0,
                  "escalated": False, "escalation_reason": "", "memory_enabled": True,
                  "edit_config": None, "exec_config": None, "on_fly_shell": False}
        for k, v in expect.items():
            self.assertEqual(getattr(s, k), v, k)
        self.assertEqual(s.usage, {"input_tokens": 0, "output_tokens": 0,
                                   "cache_read_tokens": 0, "cache_write_tokens": 0})
        for absent in ("edited_originals", "_commit_rechecks", "_touched_scopes", "_parse_cache",
                       "_last_cache_save", "_consecutive_reverts", "_escalate_target"):
            self.assertFalse(hasattr(s, absent), absent)
        self.assertIs(s.index, s.index)
        self.assertIsInstance(s.index, murvik.CodeIndex)
        s.host_note = "hosts may attach fields"
        self.assertEqual(s.host_note, "hosts may attach fields")


class HostToolCallTest(Project, unittest.TestCase):
    def test_a_host_call_with_the_session_writes_its_fields(self):
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        r = murvik.run_index_tool(s.index, "get_definition", {"name_or_id": "run", "progress": 40},
                                  s)
        self.assertEqual(r["id"], "src/vehicle.py::run#Function0")
        self.assertEqual(s.progress, 40)
        self.assertEqual([a["targets"] for a in s.live_activity],
                         [["src/vehicle.py::run#Function0"]])
        murvik.run_index_tool(s.index, "in_flight_message", {"message": "Reading `run`."}, s)
        self.assertEqual([n["seq"] for n in s.live_narration], [1])


class ChatHistoryTest(Project, unittest.TestCase):
    def test_history_surface(self):
        import json
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        s.record_exchange("ignored", "<p>ignored</p>")
        self.assertEqual(s.display_log, [])
        path = os.path.join(self.root, ".tolvar", "chat.json")
        s.enable_chat_history(path)
        self.assertEqual((s.remember_chat, s.chat_history_path), (True, path))
        s.record_exchange("hi \u00e9", "<p>hello</p>")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text, '[{"role": "user", "content": "hi \\u00e9"}, '
                               '{"role": "assistant", "content": "<p>hello</p>"}]')
        again = murvik.ChatSession(artifact(), "sonnet", self.root)
        again.enable_chat_history(path)
        self.assertEqual(again.display_log, json.loads(text))
        self.assertEqual(again.messages, [])

    def test_ctrl_c_while_saving_reaches_the_host_as_itself(self):
        import memory
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        path = os.path.join(self.root, ".tolvar", "chat.json")
        s.enable_chat_history(path)
        seen = []

        def interrupted(root):
            # The session's fields stay readable while the save runs.
            seen.append(s.display_log)
            raise KeyboardInterrupt

        saved, memory.ensure_tolvar_dir = memory.ensure_tolvar_dir, interrupted
        try:
            with self.assertRaises(KeyboardInterrupt):
                s.record_exchange("q", "<p>a</p>")
        finally:
            memory.ensure_tolvar_dir = saved
        self.assertEqual(len(seen[0]), 2)
        self.assertEqual(len(s.display_log), 2)
        self.assertFalse(os.path.exists(path))


class EscalationTest(Project, unittest.TestCase):
    def test_escalate_and_restore(self):
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        self.assertEqual(s.escalate("hard"), {"error": "escalation not enabled for this session"})
        s.restore_model()
        self.assertEqual(s.model_id, "claude-sonnet-5")
        os.environ["TOLVAR_ESCALATE_MODEL"] = "opus"
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        self.assertEqual(s._escalate_target, "claude-opus-5")
        self.assertEqual(s.escalate("too hard"),
                         {"ok": "upgraded for the remainder of this task -- your context "
                                "carried over", "reason_recorded": "too hard"})
        self.assertEqual((s.model_id, s.escalated), ("claude-opus-5", True))
        self.assertEqual(s.escalate("again"), {"ok": "already upgraded -- you are on the larger "
                                                     "model", "model": "claude-opus-5"})
        s.restore_model()
        self.assertEqual((s.model_id, s.escalated, s.escalation_reason),
                         ("claude-sonnet-5", False, "too hard"))

    def test_dry_run_and_same_endpoint(self):
        os.environ["TOLVAR_ESCALATE_MODEL"] = "opus"
        os.environ["TOLVAR_ESCALATE_DRYRUN"] = "1"
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        s.escalate("why")
        self.assertEqual(s.escalate("why")["model"], "claude-sonnet-5")
        os.environ.pop("TOLVAR_ESCALATE_DRYRUN")
        os.environ["NONANTHROPIC_API_KEY"] = "k"
        os.environ["TOLVAR_ESCALATE_MODEL"] = "gpt52"
        s = murvik.ChatSession(artifact(), "gpt", self.root)
        s.escalate("why")
        self.assertEqual(s.model_id, "gpt-5.2")


if __name__ == "__main__":
    unittest.main()


class FieldCopyTest(Project, unittest.TestCase):
    """What a host reads of a container field is a copy that refuses changes, which would
    otherwise be lost without a word; assigning the field is how to change it."""

    def test_changes_to_a_copy_fail_loudly(self):
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        s.messages = [{"role": "user", "content": [{"type": "text", "text": "q"}]}]
        s.plan = [{"step": "a", "status": "pending"}]
        changes = [
            ("messages", lambda m: m.append({"role": "user", "content": "x"})),
            ("messages", lambda m: m.extend([])),
            ("messages", lambda m: m.__setitem__(0, {})),
            ("messages", lambda m: m.__delitem__(0)),
            ("messages", lambda m: m.pop()),
            ("messages", lambda m: m.clear()),
            ("messages", lambda m: m.sort()),
            ("messages", lambda m: m[0]["content"].append({})),
            ("messages", lambda m: m[0]["content"][0].__setitem__("text", "changed")),
            ("messages", lambda m: m[0].update(role="assistant")),
            ("messages", lambda m: m[0].pop("role")),
            ("messages", lambda m: m[0].setdefault("extra", 1)),
            ("plan", lambda p: p.insert(0, {})),
            ("tools", lambda t: t.remove(t[0])),
            ("usage", lambda u: u.__setitem__("input_tokens", 5)),
            ("live_activity", lambda a: a.append({})),
            ("pending_selection", lambda p: p.append("id")),
        ]
        for field, change in changes:
            with self.subTest(field=field):
                with self.assertRaisesRegex(TypeError, "assign the field a new value instead"):
                    change(getattr(s, field))
        self.assertEqual(s.messages, [{"role": "user", "content": [{"type": "text", "text": "q"}]}])
        self.assertEqual(s.plan, [{"step": "a", "status": "pending"}])
        self.assertEqual(s.usage["input_tokens"], 0)
        with self.assertRaises(TypeError):
            m = s.messages
            m += [{}]

    def test_a_copy_reads_and_converts_as_plain_data(self):
        s = murvik.ChatSession(artifact(), "sonnet", self.root)
        s.messages = [{"role": "user", "content": "q"}]
        m = s.messages
        self.assertIsInstance(m, list)
        self.assertIsInstance(m[0], dict)
        self.assertEqual(json.dumps(m), '[{"role": "user", "content": "q"}]')
        for other in (copy.deepcopy(m), pickle.loads(pickle.dumps(m)), list(m) + [], m[:]):
            self.assertIs(type(other), list)
            self.assertEqual(other, m)
        mine = copy.deepcopy(m)
        self.assertIs(type(mine[0]), dict)
        mine.append({"role": "assistant", "content": "a"})
        mine[0]["content"] = "q2"
        s.messages = mine
        self.assertEqual(s.messages, [{"role": "user", "content": "q2"},
                                      {"role": "assistant", "content": "a"}])
        s.plan = s.plan + [{"step": "b", "status": "pending"}]
        self.assertEqual(s.plan, [{"step": "b", "status": "pending"}])
