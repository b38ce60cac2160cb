"""The agent module's start-up: required imports, load-time switches, and the tables and
constants it leaves behind."""
import os
import subprocess
import sys
import unittest

import murvik


def run(code, **env_changes):
    env = dict(os.environ)
    for k, v in env_changes.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)


class StartupTest(unittest.TestCase):
    def test_a_missing_dependency_fails_the_load(self):
        for name in ("toon", "tracer", "memory", "selvane", "editor"):
            r = run("import sys; sys.modules[%r] = None\nimport murvik" % name)
            self.assertNotEqual(r.returncode, 0, name)
            self.assertIn("ModuleNotFoundError", r.stderr, name)
            self.assertIn(name, r.stderr)

    def test_pace_switch_reaches_sessions(self):
        code = ("import sys; sys.path.insert(0, %r)\n"
                "import murvik, _chatfix\n"
                "s = murvik.ChatSession(_chatfix.artifact(), 'sonnet', memory_enabled=False)\n"
                "print(murvik.PACE_PROMPT_ADDENDUM in s.system_prompt)"
                % os.path.dirname(os.path.abspath(__file__)))
        for value, expected in [("0", "False"), (" 0", "True"), ("false", "True")]:
            r = run(code, TOLVAR_PACE=value)
            self.assertEqual(r.stdout.strip(), expected, (value, r.stderr))

    def test_tables_and_constants(self):
        self.assertEqual(murvik.CHAT_SYSTEM_PROMPT, murvik.chat_system_prompt())
        self.assertEqual(len(murvik.SHELL_ONLY_TOOLS), 1)
        self.assertEqual(murvik.SHELL_ONLY_TOOLS[0]["name"], "shell")
        self.assertIs(murvik.SHELL_ONLY_TOOLS[0],
                      [t for t in murvik.EXEC_TOOLS if t["name"] == "shell"][0])
        self.assertEqual((murvik.MAX_OUTPUT_TOKENS, murvik.COMPACT_HIGH_TOKENS,
                          murvik.COMPACT_LOW_TOKENS, murvik.COMPACT_KEEP_RECENT,
                          murvik._STUB_MARK, murvik.TOOL_RESULT_MAX_CHARS,
                          murvik.DEF_INLINE_SKIM_MAX),
                         (20000, 128000, 64000, 10, "[context-evicted]", 48000, 15))
        self.assertEqual(murvik._KEY_ARG_FIELDS, ("name_or_id", "from_name_or_id", "path",
                                                  "query", "pattern", "command", "topic",
                                                  "names"))
        self.assertEqual(murvik._key_arg({"query": "", "names": ["a", "b"]}), "['a', 'b']")
        self.assertTrue(murvik._MD_BLOCK_START.match("  | a |"))
        self.assertFalse(murvik._MD_BLOCK_START.match("####### x"))
        self.assertTrue(murvik._MD_FENCE.match("\t~~~python"))
        for name in ("toon", "tracer", "memory", "cipher", "strelka2", "editor", "languages",
                     "tresk"):
            self.assertTrue(hasattr(murvik, name), name)


if __name__ == "__main__":
    unittest.main()
