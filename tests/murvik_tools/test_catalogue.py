"""The tool catalogue, the advice gate and the progress field."""
import copy
import json
import os
import subprocess
import sys
import unittest

import memory
import murvik

CHAT = ["read_reference", "list_files", "list_dependencies", "list_unlisted_files",
        "list_unresolved_calls", "tolvar_grep", "search_symbols", "get_definition", "profile",
        "get_hierarchy", "list_external_calls", "get_callers", "call_tree", "skim_source",
        "read_source", "trace_path", "backflow", "forwardflow", "set_selection",
        "markup_list_files", "markup_find_anchor", "markup_get_definition", "in_flight_message"]
LISTS = {"CHAT_TOOLS": CHAT, "MEMORY_TOOLS": ["remember", "recall", "forget"],
         "EDIT_TOOLS": ["edit_lines", "create_file", "delete_file", "rollback_edit", "update_plan"],
         "EXEC_TOOLS": ["execute_from", "check_last_execution", "shell",
                        "execute_generated_testcase"],
         "SHELL_ONLY_TOOLS": ["shell"], "ESCALATE_TOOLS": ["upgrade_to_pro"]}
OPTIONAL_ONLY = {"list_files", "list_dependencies", "list_unlisted_files", "list_unresolved_calls",
                 "list_external_calls", "markup_list_files", "rollback_edit", "execute_from",
                 "check_last_execution"}


def names(tools):
    return [t["name"] for t in tools]


def every_tool():
    return [t for key in LISTS if key != "SHELL_ONLY_TOOLS" for t in getattr(murvik, key)]


def catalogue_with(env_value):
    """The lists as a fresh process with TOLVAR_TOOL_PHILOSOPHY set to env_value builds them."""
    env = dict(os.environ)
    env.pop("TOLVAR_TOOL_PHILOSOPHY", None)
    if env_value is not None:
        env["TOLVAR_TOOL_PHILOSOPHY"] = env_value
    code = ("import json, murvik; print(json.dumps([murvik.TOOL_PHILOSOPHY_ENABLED, "
            "{k: getattr(murvik, k) for k in %r}]))" % list(LISTS))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True).stdout
    return json.loads(out)


class Lists(unittest.TestCase):
    def test_members_in_order_and_shape(self):
        for key, want in LISTS.items():
            self.assertEqual(names(getattr(murvik, key)), want, key)
        all_tools = every_tool()
        self.assertEqual(len({t["name"] for t in all_tools}), 36)
        self.assertIs(murvik.SHELL_ONLY_TOOLS[0], murvik.EXEC_TOOLS[2])
        for t in all_tools:
            self.assertEqual(list(t), ["name", "description", "input_schema"])
            schema = t["input_schema"]
            self.assertEqual(schema["type"], "object")
            self.assertEqual("required" in schema, t["name"] not in OPTIONAL_ONLY, t["name"])
            for prop in schema["properties"].values():
                self.assertTrue(set(prop) <= {"type", "description", "enum", "items"})
            text = json.dumps(schema)
            for keyword in ('"default"', '"minimum"', '"maximum"', "additionalProperties"):
                self.assertNotIn(keyword, text)
            desc = t["description"]
            self.assertEqual(desc, " ".join(desc.split()), t["name"])

    def test_remember_takes_the_memory_types(self):
        remember = murvik.MEMORY_TOOLS[0]["input_schema"]
        self.assertEqual(list(remember["properties"]), ["name", "description", "body", "type"])
        self.assertEqual(remember["properties"]["type"]["enum"], list(memory.TYPES))
        self.assertEqual(remember["properties"]["type"]["description"],
                         "convention | gotcha | decision | finding | preference")
        self.assertEqual(remember["required"], ["name", "description", "body"])

    def test_quoted_sentences_stand_verbatim(self):
        by_name = {t["name"]: t for t in every_tool()}
        quotes = {
            "list_files": "ONE directory level of the map (like `ls`, not `ls -R`).",
            "list_dependencies": "OMIT name_or_id for THE WHOLE REPO",
            "tolvar_grep": "The PATTERN IS A PYTHON REGEX, not a literal",
            "search_symbols": "Takes a LIST of names to resolve in one call.",
            "call_tree": "Cycle-safe and capped -- a truncated closure says so.",
            "skim_source": "Long outlines page at 40 steps; a truncated tail names the offset "
                           "for the next page.",
            "read_source": "Oversized spans truncate with a note.",
            "in_flight_message": "It appears in the chat immediately.",
            "remember": "One fact per memory; saving a same-named one updates it.",
            "forget": "Delete a memory that turned out wrong or stale, and refresh the index.",
            "edit_lines": "Line numbers are absolute and always current -- the map re-indexes "
                          "after every write.",
            "delete_file": "NOT undoable: rollback_edit does not bring it back.",
            "rollback_edit": "Default steps=1.",
            "update_plan": "Keep EXACTLY ONE step in_progress",
            "execute_from": "saved as lastExecutionParsedIR.json (replacing the previous run)",
            "shell": "Run a shell COMMAND in the project root; returns stdout, stderr, exit code.",
            "execute_generated_testcase": "Python only.",
            "upgrade_to_pro": "Reverts when the task ends.",
        }
        for name, quote in quotes.items():
            self.assertIn(quote, by_name[name]["description"], name)
        grep = by_name["tolvar_grep"]["input_schema"]["properties"]["pattern"]["description"]
        self.assertIn("If it doesn't compile the search still runs, reading the broken part as "
                      "literal text, and the reply says so.", grep)


class AdviceGate(unittest.TestCase):
    def test_switch_values_read_at_load(self):
        for value, enabled in ((None, False), ("0", False), (" off ", False), ("no", False),
                               ("false", False), ("OFF", True), ("False", True), ("1", True),
                               ("", True)):
            self.assertEqual(catalogue_with(value)[0], enabled, repr(value))

    def test_only_recall_carries_an_authored_fragment(self):
        enabled, authored = catalogue_with("1")
        off = {k: getattr(murvik, k) for k in LISTS}
        self.assertFalse(murvik.TOOL_PHILOSOPHY_ENABLED)
        for key in LISTS:
            for a, b in zip(authored[key], off[key]):
                if a["name"] == "recall":
                    self.assertNotEqual(a["description"], b["description"])
                    self.assertTrue(b["description"].endswith(" -- )."), b["description"])
                else:
                    self.assertEqual(a, b)

    def test_gate_replaces_every_occurrence_and_collapses_in_place(self):
        frag = murvik._TOOL_PHILOSOPHY_STRIPS["trace_path"][1]
        tools = [{"name": "trace_path", "description": "Finds\n chains" + frag + " and" + frag
                  + "  here."},
                 {"name": "not_listed", "description": "keeps\n  its  blanks "}]
        first = tools[0]
        out = murvik._apply_tool_philosophy_gate(tools)
        self.assertIs(out, tools)
        self.assertIs(tools[0], first)
        self.assertEqual(first["description"], "Finds chains and here.")
        self.assertEqual(tools[1]["description"], "keeps\n  its  blanks ")


class ProgressField(unittest.TestCase):
    def test_added_to_copies_only(self):
        before = copy.deepcopy(murvik.CHAT_TOOLS + murvik.EDIT_TOOLS)
        offered = murvik._with_progress_field(murvik.CHAT_TOOLS + murvik.EDIT_TOOLS)
        self.assertEqual(murvik.CHAT_TOOLS + murvik.EDIT_TOOLS, before)
        for tool, orig in zip(offered, before):
            schema = tool["input_schema"]
            self.assertEqual(list(schema["properties"])[-1], "progress")
            self.assertEqual(schema["properties"]["progress"], murvik.PROGRESS_FIELD)
            self.assertEqual(schema["required"], orig["input_schema"].get("required", []) +
                             ["progress"])
        self.assertEqual(murvik._with_progress_field(offered), offered)
        again = murvik._with_progress_field(offered)
        self.assertTrue(all(a is b for a, b in zip(again, offered)))
        tint = offered[7]["input_schema"]["properties"]
        self.assertIs(tint["name_or_id"], murvik.CHAT_TOOLS[7]["input_schema"]["properties"]["name_or_id"])
        self.assertIs(tint["progress"], murvik.PROGRESS_FIELD)
        self.assertTrue(murvik.PROGRESS_FIELD["description"].startswith(
            "REQUIRED on every call: how far through the user's request you are, 0-100."))

    def test_odd_schemas(self):
        has = {"name": "x", "description": "d",
               "input_schema": {"type": "object", "properties": {"progress": {"type": "integer"}}}}
        bare = {"name": "y", "description": "d"}
        out = murvik._with_progress_field([has, bare])
        self.assertEqual(out[0], has)
        self.assertEqual(out[1]["input_schema"],
                         {"properties": {"progress": murvik.PROGRESS_FIELD},
                          "required": ["progress"]})
        self.assertNotIn("input_schema", bare)


if __name__ == "__main__":
    unittest.main()
