"""The chat-model tables, the key lookup, the tool re-wrapping and the system prompt."""
import os
import platform
import subprocess
import sys
import unittest

import murvik

PLACEHOLDERS = ["__TIER_TAXONOMY__", "__REFERENCE_TOPICS_GUIDE__", "__NAVIGATION_CORE__",
                "__UI_SELECTION_BLOCK__", "__MARKUP_ENGINE_GUIDE__", "__TOOL_CONVENTIONS__",
                "__UI_BACKTICK_BLOCK__"]


class ModelTableTest(unittest.TestCase):
    def test_tables_shape(self):
        self.assertEqual(list(murvik.CLAUDE_MODELS), ["sonnet", "haiku", "opus"])
        self.assertEqual(len(murvik.OPENAI_MODELS), 21)
        chat = list(murvik.CHAT_MODELS)
        self.assertEqual(len(chat), 24)
        self.assertEqual(chat[:3], ["sonnet", "haiku", "opus"])
        self.assertEqual(chat[3:], list(murvik.OPENAI_MODELS))
        self.assertEqual(chat[-1], "qwen-plus-direct")
        for alias, (model_id, base_url, key) in murvik.OPENAI_MODELS.items():
            self.assertEqual(murvik.CHAT_MODELS[alias], model_id)
        self.assertEqual(murvik.OPENAI_MODELS["tolvar"][0], murvik.OPENAI_MODELS["deepseek"][0])
        self.assertIn("api.openai.com", murvik.OPENAI_MODELS["gpt"][1])
        self.assertTrue(murvik.OPENAI_MODELS["gemini"][1].endswith("/api/v1"))

    def test_key_env_for(self):
        cases = [("sonnet", "ANTHROPIC_API_KEY"), ("no-such-model", "ANTHROPIC_API_KEY"),
                 ("", "ANTHROPIC_API_KEY"), (None, "ANTHROPIC_API_KEY"),
                 ("gpt", "NONANTHROPIC_API_KEY"), ("qwen-plus-direct", "NONANTHROPIC_API_KEY"),
                 ("tolvar", "TOLVAR_TOKEN")]
        for model, key in cases:
            self.assertEqual(murvik.key_env_for(model), key, model)

    def test_proxy_url_is_read_at_load_only(self):
        code = ("import os, murvik\n"
                "os.environ['TOLVAR_PROXY_URL'] = 'http://changed'\n"
                "print(repr(murvik.OPENAI_MODELS['tolvar'][1]))\n")
        for value, expected in [("http://127.0.0.1:9/v1", "'http://127.0.0.1:9/v1'"), ("", "''")]:
            env = dict(os.environ, TOLVAR_PROXY_URL=value)
            out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                                 text=True, check=True).stdout.strip()
            self.assertEqual(out, expected)

    def test_tools_to_openai_shares_the_schema(self):
        schema = {"type": "object", "properties": {}}
        tools = [{"name": "t", "description": "d", "input_schema": schema, "extra": 1}]
        out = murvik._anthropic_tools_to_openai(tools)
        self.assertEqual(out, [{"type": "function",
                                "function": {"name": "t", "description": "d",
                                             "parameters": schema}}])
        self.assertEqual(list(out[0]), ["type", "function"])
        out[0]["function"]["parameters"]["required"] = ["x"]
        self.assertEqual(schema["required"], ["x"])
        self.assertEqual(murvik._anthropic_tools_to_openai([]), [])
        with self.assertRaises(KeyError) as cm:
            murvik._anthropic_tools_to_openai([{"name": "t", "input_schema": {}}])
        self.assertEqual(cm.exception.args, ("description",))


class SystemPromptTest(unittest.TestCase):
    def test_headless_prompt(self):
        text = murvik.chat_system_prompt()
        self.assertEqual(text, murvik.CHAT_SYSTEM_PROMPT)
        self.assertEqual(text, murvik.chat_system_prompt(None))
        for p in PLACEHOLDERS:
            self.assertNotIn(p, text)
        self.assertNotIn("UI context", text)
        self.assertIn("Writing the answer:\n- Internal ids", text)
        self.assertNotIn("\n\n\n", text)
        self.assertTrue(text.startswith(
            "You are Tolvar, an AI coding specialist built for SPEED and PRECISION."))
        self.assertIn("The compiler will guide you on correctness, you will guide it on intent.",
                      text)
        self.assertIn("Remember, CONCISE, PRECISE and FAST is your identity.", text)
        for block in [murvik.NAVIGATION_CORE, murvik.TIER_TAXONOMY, murvik.REFERENCE_TOPICS_GUIDE,
                      murvik.MARKUP_ENGINE_GUIDE, murvik.TOOL_CONVENTIONS]:
            self.assertEqual(text.count(block), 1)
        self.assertTrue(murvik.TIER_TAXONOMY.startswith("THE COMPILER PRODUCES:"))
        self.assertTrue(murvik.TOOL_CONVENTIONS.startswith("Conventions:"))

    def test_modes(self):
        note = murvik._UI_SELECTION_NOTE
        self.assertIn("[UI context: the user currently has <X> selected ...]", note)
        for mode in ["graph", "snippets"]:
            text = murvik.chat_system_prompt(mode)
            block = murvik._UI_BLOCKS[mode]
            for p in PLACEHOLDERS:
                self.assertNotIn(p, text)
            self.assertEqual(text.count(note), 1)
            self.assertIn(block["__UI_SELECTION_BLOCK__"] + note, text)
            self.assertIn("Writing the answer:\n" + block["__UI_BACKTICK_BLOCK__"] + "\n- Internal ids",
                          text)
        self.assertEqual(list(murvik._UI_BLOCKS), ["graph", "snippets"])

    def test_unknown_mode(self):
        # Whatever is not a mode is the same ValueError, shown as the host prints it.
        for ui, shown in [("", "''"), ("Graph", "'Graph'"), ("it's", '"it\'s"'), (5, "5"),
                          (b"graph", "b'graph'"), (["graph"], "['graph']"),
                          ("\ud800", "'\\ud800'")]:
            with self.assertRaises(ValueError) as cm:
                murvik.chat_system_prompt(ui)
            self.assertEqual(str(cm.exception),
                             f"unknown ui {shown}; expected None or one of ['graph', 'snippets']")

    def test_addenda_and_fixed_texts(self):
        addenda = {
            "READONLY_PROMPT_ADDENDUM": [],
            "EDIT_PROMPT_ADDENDUM": ["Each of your turns is capped at 20,000 output tokens",
                                     "rollback_ledger.json", "`touched_symbol_now_spans`"],
            "ESCALATE_PROMPT_ADDENDUM": ["YOU CAN TRADE UP FOR MORE REASONING", "`upgrade_to_pro`"],
            "ON_FLY_SHELL_PROMPT_ADDENDUM": [
                "grep, egrep, fgrep, find, ls, cat, head, tail, wc, sort, uniq, diff, file"],
            "UI_TOOLS_PROMPT_ADDENDUM": ["`set_selection`", "`in_flight_message`"],
            "PLANNER_PROMPT": ["`update_plan`"],
            "MEMORY_PROMPT": ["remember(name, description, body, type)", "recall(name)",
                              "forget(name)"],
            "PACE_PROMPT_ADDENDUM": [],
        }
        for name, phrases in addenda.items():
            text = getattr(murvik, name)
            self.assertTrue(text.startswith("\n\n") and not text.startswith("\n\n\n"), name)
            for phrase in phrases:
                self.assertIn(phrase, text, name)
        self.assertEqual(murvik.PLAN_NUDGE, (
            "(system) Heads up before you continue: you've started changing code and there's no "
            "plan on record yet. If more steps are coming -- another file, another symbol, a "
            "verification pass -- please lay them out with update_plan now and mention it to the "
            "user, then work through the list. The user is watching that checklist to follow "
            "where you're headed, so it genuinely helps them. (A true one-shot needs no plan.)"))
        self.assertTrue(murvik.CHAT_KICKOFF.startswith("Hi, I'm new to this codebase."))
        self.assertTrue(murvik.CHAT_KICKOFF.endswith(
            "((please use in_flight_message to keep user updated as u learn about this codebase))"))
        self.assertIn("KEEP THE WRITTEN ANSWER UNDER 350 WORDS -- spend", murvik.CHAT_KICKOFF)
        self.assertTrue(murvik.SELF_ORIENT_KICKOFF.endswith(
            "so keep any closing note to a line or two."))
        self.assertFalse(murvik.PLANNER_PROMPT_ENABLED)
        self.assertFalse(murvik.PLAN_NUDGE_ENABLED)
        self.assertEqual(murvik.PLAN_NUDGE_TOOLS, {"create_file", "edit_lines"})

    def test_exec_addendum_names_the_shell_and_system(self):
        text = murvik.EXEC_PROMPT_ADDENDUM
        self.assertTrue(text.startswith("\n\n"))
        system = (platform.system() + " " + platform.release()).strip()
        self.assertIn(f"ENVIRONMENT: {system}, commands run under POSIX sh ({murvik.POSIX_SHELL}).\n",
                      text)
        self.assertNotIn("On Windows", text)

    def test_pace_switch_read_at_load(self):
        code = "import murvik; print(murvik.PACE_ENABLED)"
        for value, expected in [(None, "True"), ("0", "False"), (" 0", "True"), ("false", "True")]:
            env = dict(os.environ)
            env.pop("TOLVAR_PACE", None)
            if value is not None:
                env["TOLVAR_PACE"] = value
            out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                                 text=True, check=True).stdout.strip()
            self.assertEqual(out, expected, value)


if __name__ == "__main__":
    unittest.main()
