"""Hostile tool arguments stay inside the project: texts holding a NUL, integers past 64
bits and lone surrogates, driven through every tool and through the editor's and the
shells' own entries, with a decoy tree beside the project that must stay untouched."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

import editor
import murvik
import strelka2

SECRET = "TOP-SECRET-DECOY"
BIG = 10 ** 30


def tree_state(top):
    """Every entry under `top` with its kind and content (links by their target)."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, top)
            if os.path.islink(p):
                state[rel] = ("link", os.readlink(p))
            elif os.path.isdir(p):
                state[rel] = ("dir",)
            else:
                with open(p, "rb") as f:
                    state[rel] = ("file", f.read())
    return state


class Decoy(unittest.TestCase):
    """A project `proj` and, beside it, an OUTSIDE tree holding a secret."""

    def setUp(self):
        base = os.path.realpath(tempfile.mkdtemp(prefix="tolvar-confine-"))
        self.addCleanup(shutil.rmtree, base, True)
        self.base = base
        self.root = os.path.join(base, "proj")
        self.outside = os.path.join(base, "OUTSIDE")
        for rel, text in (("proj/a.py", "def f():\n    return 1\n"), ("proj/d/n.md", "note\n"),
                          ("proj/.git/HEAD", "ref\n"), ("OUTSIDE/secret.txt", SECRET + "\n"),
                          ("OUTSIDE/tree/keep.txt", SECRET + "\n")):
            p = os.path.join(base, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w", encoding="utf-8") as f:
                f.write(text)
        self.index = murvik.CodeIndex(strelka2.analyze_directory(self.root), self.root)

    def session(self, **fields):
        s = types.SimpleNamespace(edit_config={"root": self.root}, index=self.index,
                                  narration=[], _scope_card_shown=False, _touched_scopes=[],
                                  edited_originals={}, turn_committed_write=False, **fields)
        s._record_narration = s.narration.append
        return s

    def hostile(self):
        # Checked, the text climbs back into the root; cut at the NUL, it names the secret.
        return "../OUTSIDE/secret.txt\x00/../../proj/a.py"

    def assert_untouched(self, before_out, before_root, result=None):
        self.assertEqual(tree_state(self.outside), before_out)
        self.assertEqual(tree_state(self.root), before_root)
        if result is not None:
            self.assertNotIn(SECRET, json.dumps(result))


def tool_schemas():
    for group in ("CHAT_TOOLS", "EDIT_TOOLS", "EXEC_TOOLS", "MEMORY_TOOLS", "ESCALATE_TOOLS"):
        yield from getattr(murvik, group)


def plain_value(prop):
    kind = prop.get("type")
    kind = kind[0] if isinstance(kind, list) else kind
    return {"string": "a.py", "integer": 1, "boolean": False, "array": [], "object": {}}.get(kind)


def base_input(schema):
    props = schema["input_schema"].get("properties", {})
    inp = {k: plain_value(v) for k, v in props.items() if k in schema["input_schema"].get("required", [])}
    if schema["name"] == "shell":
        inp["command"] = "ls"
    return inp, props


class NulInEveryArgument(Decoy):
    def test_every_tool_refuses_a_nul_in_each_text_argument(self):
        sessions = {"exec": self.session(exec_config={"root": self.root}),
                    "hosted": self.session(on_fly_shell=True), "read-only": None}
        before_out, before_root = tree_state(self.outside), tree_state(self.root)
        for label, s in sessions.items():
            for schema in tool_schemas():
                inp, props = base_input(schema)
                for key, prop in props.items():
                    kinds = prop.get("type")
                    kinds = kinds if isinstance(kinds, list) else [kinds]
                    for kind in kinds:
                        if kind == "string":
                            value = self.hostile()
                        elif kind == "array":
                            value = [self.hostile()]
                        else:
                            continue
                        with self.subTest(session=label, tool=schema["name"], arg=key, kind=kind):
                            r = murvik.run_index_tool(self.index, schema["name"],
                                                      dict(inp, **{key: value}), session=s)
                            self.assertIn("contains a NUL byte", r.get("error", ""))
                            self.assertIn(key, r["error"])
                            self.assert_untouched(before_out, before_root, r)

    def test_the_index_reads_no_file_for_a_nul_name(self):
        up = "../" * self.root.count("/")  # from the root up to /
        for name in (self.hostile(), "/proc/self/environ\x00/../../" + self.root + "/a.py",
                     up + "proc/self/environ\x00/" + up + self.root.lstrip("/") + "/a.py",
                     "d/n.md\x00junk"):
            with self.subTest(name=name):
                r = self.index.read_source(name)
                self.assertEqual(r, {"error": "no symbol or file matching " + repr(name)})

    def test_editor_entries(self):
        before_out, before_root = tree_state(self.outside), tree_state(self.root)
        self.assertFalse(editor._within_root(self.root, os.path.join(self.root, self.hostile())))
        self.assertFalse(editor._within_root(self.root + "\x00", self.root))
        for target in (os.path.join(self.root, ".\x00/a.py"), os.path.join(self.root, self.hostile()),
                       os.path.join(self.root, "..\x00/OUTSIDE")):
            with self.subTest(target=target):
                for r in (editor.delete_file(self.root, target),
                          editor.create_file(self.root, target, "x = 1\n"),
                          editor.apply_block(self.root, target, 1, 1, "x = 2\n")):
                    self.assertIn("contains a NUL byte", r["error"])
                self.assertIn("contains a NUL byte",
                              editor.resolve_target(self.root, target, ["a.py"])["error"])
        self.assert_untouched(before_out, before_root)

    def test_shells_run_nothing(self):
        marker = os.path.join(self.base, "ran")
        for command in ("touch " + marker + "\x00", "cat " + self.hostile(),
                        "find . -exec\x00 touch " + marker + " ;", "sort --output\x00 " + marker + " a.py"):
            with self.subTest(command=command):
                r = murvik.run_restricted_shell(self.root, command)
                self.assertTrue(r.get("refused"))
                self.assertIn("contains a NUL byte", r["error"])
                r = murvik.run_command(self.root, command, 5)
                self.assertIn("contains a NUL byte", r["error"])
                self.assertFalse(os.path.exists(marker))


class OutOfRangeIntegers(Decoy):
    def test_every_tool_answers_for_an_integer_past_64_bits(self):
        s = self.session(exec_config={"root": self.root})
        before_out = tree_state(self.outside)
        for schema in tool_schemas():
            inp, props = base_input(schema)
            keys = [k for k, p in props.items() if p.get("type") == "integer"] + ["n"]
            for key in keys:
                for value in (BIG, -BIG, str(BIG)):
                    with self.subTest(tool=schema["name"], arg=key, value=value):
                        r = murvik.run_index_tool(s.index, schema["name"], dict(inp, **{key: value}),
                                                  session=s)
                        self.assertIsInstance(r, (dict, list))
                        self.assertNotIn("OverflowError", json.dumps(r))
        self.assertEqual(tree_state(self.outside), before_out)

    def test_time_outs_clamp(self):
        r = murvik.run_restricted_shell(self.root, "ls", BIG)
        self.assertEqual(r["exit_code"], 0)
        r = murvik.run_index_tool(self.index, "shell", {"command": "ls", "timeout": BIG},
                                  session=self.session(on_fly_shell=True))
        self.assertEqual(r["exit_code"], 0)

    def test_editor_integers(self):
        target = os.path.join(self.root, "a.py")
        self.assertEqual(editor.apply_block(self.root, target, BIG, None, "x\n"),
                         {"error": "start_line 9223372036854775807 is out of range (file has 2 lines)"})
        self.assertIn("out of range", editor.apply_block(self.root, target, 1, -BIG, "x\n")["error"])
        self.assertEqual(editor.rollback_steps([], BIG), {"error": "only 0 step(s) on the snapshot stack"})
        self.assertEqual(editor.rollback_steps([], -BIG), {"error": "steps must be >= 1"})
        enriched = {"symbols": {"a.py::f#Function0": {}}, "edges": [], "defs": {}}
        self.assertEqual(editor.static_diff({"symbols": {}}, enriched, BIG)["symbols_added"],
                         ["a.py::f#Function0"])
        self.assertEqual(editor.ledger_append(self.root, {"big": BIG}), 1)
        editor.ledger_mark_rolled_back(self.root, BIG)
        self.assertTrue(editor.ledger_load(self.root)[0]["rolled_back"])


class SwappedLinks(Decoy):
    """Links put in place between a write and its rollback are never written through."""

    def call(self, s, name, **tool_input):
        return murvik.run_index_tool(s.index, name, tool_input, session=s)

    def test_rollback_refuses_a_file_swapped_for_a_link(self):
        s = self.session()
        self.assertIn("applied", self.call(s, "edit_lines", path="a.py", start_line=2,
                                           content="    return 2\n"))
        os.remove(os.path.join(self.root, "a.py"))
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.root, "a.py"))
        before_out = tree_state(self.outside)
        r = self.call(s, "rollback_edit")
        self.assertIn("could not restore", r["error"])
        self.assertIn("outside the project root", r["error"])
        self.assertEqual(tree_state(self.outside), before_out)

    def test_rollback_of_a_creation_refuses_a_directory_swapped_for_a_link(self):
        s = self.session()
        self.assertIn("created", self.call(s, "create_file", path="d/new.py", content="y = 1\n"))
        with open(os.path.join(self.outside, "tree", "new.py"), "w") as f:
            f.write(SECRET)
        os.rename(os.path.join(self.root, "d"), os.path.join(self.root, "d_moved"))
        os.symlink(os.path.join(self.outside, "tree"), os.path.join(self.root, "d"))
        before_out = tree_state(self.outside)
        r = self.call(s, "rollback_edit")
        self.assertIn("could not", r["error"])
        self.assertEqual(tree_state(self.outside), before_out)

    def test_the_editor_rollback_with_a_root(self):
        target = os.path.join(self.root, "a.py")
        snaps = [editor.take_snapshot({}, target, root=self.root)]
        os.remove(target)
        os.symlink(os.path.join(self.outside, "secret.txt"), target)
        with self.assertRaises(OSError):
            editor.rollback_steps(snaps, 1, root=self.root)
        self.assertEqual(tree_state(self.outside)["secret.txt"], ("file", (SECRET + "\n").encode()))

    def test_deletion_removes_a_link_not_its_target(self):
        link = os.path.join(self.root, "d", "to_secret")
        os.symlink(os.path.join(self.outside, "secret.txt"), link)
        before_out = tree_state(self.outside)
        self.assertIn("escapes", editor.delete_file(self.root, link)["error"])
        os.symlink(os.path.join(self.root, "a.py"), os.path.join(self.root, "d", "to_a"))
        self.assertEqual(editor.delete_file(self.root, os.path.join(self.root, "d", "to_a")),
                         {"deleted": os.path.join(self.root, "d", "to_a"), "was": "file"})
        self.assertTrue(os.path.exists(os.path.join(self.root, "a.py")))
        self.assertEqual(tree_state(self.outside), before_out)


class StateDirectoryLinks(Decoy):
    """A `.tolvar` (or `.tolvar/memory`) committed as a link is never used."""

    def plant(self, rel):
        os.makedirs(os.path.dirname(os.path.join(self.root, rel)), exist_ok=True)
        os.symlink(os.path.join(self.outside, "tree"), os.path.join(self.root, rel))

    def test_the_ledger_refuses_a_linked_state_directory(self):
        with open(os.path.join(self.outside, "tree", "rollback_ledger.json"), "w") as f:
            json.dump({"steps": [{"path": SECRET, "n": 1}]}, f)
        self.plant(".tolvar")
        before_out = tree_state(self.outside)
        self.assertEqual(editor.ledger_load(self.root), [])
        with self.assertRaises(OSError) as caught:
            editor.ledger_append(self.root, {"path": "x"})
        self.assertIn(".tolvar' is a symbolic link", str(caught.exception))
        s = self.session()
        r = murvik.run_index_tool(s.index, "edit_lines", {"path": "a.py", "start_line": 2,
                                                          "content": "    return 3\n"}, session=s)
        self.assertIn(".tolvar' is a symbolic link", r["error"])
        r = murvik.run_index_tool(s.index, "rollback_edit", {}, session=s)
        self.assertIn(".tolvar' is a symbolic link", r["error"])
        self.assertEqual(tree_state(self.outside), before_out)

    def test_memory_refuses_a_linked_state_directory(self):
        import memory
        for rel in (".tolvar", ".tolvar/memory"):
            with self.subTest(link=rel):
                self.plant(rel)
                before_out = tree_state(self.outside)
                for r in (memory.remember(self.root, "style", "d", "b", "finding"),
                          memory.recall(self.root, "style"), memory.forget(self.root, "style"),
                          murvik.run_index_tool(self.index, "remember", {"name": "n", "description": "d",
                                                                         "body": "b"})):
                    self.assertIn("is a symbolic link", r["error"])
                self.assertEqual(memory.load_index(self.root), "")
                self.assertEqual(tree_state(self.outside), before_out)
                shutil.rmtree(os.path.join(self.root, ".tolvar"), ignore_errors=True)
                if os.path.islink(os.path.join(self.root, ".tolvar")):
                    os.remove(os.path.join(self.root, ".tolvar"))


class LedgerLock(Decoy):
    def test_two_processes_appending_at_once_lose_no_step(self):
        code = ("import editor, sys\n"
                "for i in range(150): editor.ledger_append(sys.argv[1], {'i': i})\n")
        procs = [subprocess.Popen([sys.executable, "-c", code, self.root]) for _ in range(2)]
        for p in procs:
            self.assertEqual(p.wait(timeout=120), 0)
        steps = editor.ledger_load(self.root)
        self.assertEqual(len(steps), 300)
        self.assertEqual([st["n"] for st in steps], list(range(1, 301)))


class LocalShellDescendants(Decoy):
    def test_a_time_out_ends_children_that_left_the_group(self):
        cmd = ("setsid sh -c 'echo $$ > p1; exec sleep 300' & "
               "(set -m; sh -c 'echo $$ > p2; exec sleep 300' &); sleep 300")
        r = murvik.run_command(self.root, cmd, 2)
        self.assertTrue(r["timed_out"])
        for name in ("p1", "p2"):
            with open(os.path.join(self.root, name)) as f:
                pid = int(f.read())
            with self.assertRaises(ProcessLookupError, msg=name):
                os.kill(pid, 0)

    def test_status_and_output_come_through_the_runner(self):
        self.assertEqual(murvik.run_command(self.root, "echo hi; echo err >&2; exit 3", 30),
                         {"exit_code": 3, "stdout": "hi\n", "stderr": "err\n"})
        self.assertEqual(murvik.run_command(self.root, "kill -9 $$", 30)["exit_code"], -9)


class SurrogatesInCommands(Decoy):
    def test_a_lone_surrogate_gives_a_result(self):
        for shell in (lambda c: murvik.run_restricted_shell(self.root, c),
                      lambda c: murvik.run_command(self.root, c, 5)):
            r = shell("cat \ud800x")
            self.assertIn("lone surrogate", r["error"])
        r = murvik.run_index_tool(self.index, "shell", {"command": "ls \udc80"},
                                  session=self.session(on_fly_shell=True))
        self.assertIn("lone surrogate", r["error"])


if __name__ == "__main__":
    unittest.main()
