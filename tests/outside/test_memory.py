"""Memory notes and the project state directory, as the editor and the agent module use them."""
import json
import os
import tempfile
import unittest
from pathlib import Path

import memory


class StateDirCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def test_created_on_demand_and_joinable(self):
        got = memory.ensure_tolvar_dir(str(self.root))
        self.assertEqual(Path(got), self.root / ".tolvar")
        self.assertTrue((self.root / ".tolvar").is_dir())
        # Again with a path value: nothing changes, the same directory comes back.
        (self.root / ".tolvar" / "keep.json").write_text("{}")
        self.assertEqual(memory.ensure_tolvar_dir(self.root), got)
        self.assertTrue(os.path.isfile(os.path.join(got, "keep.json")))

    def test_failures_are_os_errors(self):
        with self.assertRaises(OSError):
            memory.ensure_tolvar_dir(str(self.root / "no" / "such"))
        self.assertFalse((self.root / "no").exists())
        (self.root / "sub").mkdir()
        (self.root / "sub" / ".tolvar").write_text("not a directory")
        with self.assertRaises(OSError):
            memory.ensure_tolvar_dir(str(self.root / "sub"))


class NotesCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def test_types_offer_the_documented_kinds(self):
        self.assertEqual(set(memory.TYPES), {"convention", "gotcha", "decision", "finding", "preference"})
        self.assertIn("finding", memory.TYPES)

    def test_empty_repository(self):
        self.assertEqual(memory.load_index(self.root), "")
        self.assertFalse((self.root / ".tolvar").exists())  # reading creates nothing
        got = memory.recall(self.root, "anything")
        self.assertIn("error", got)
        self.assertNotIn("available", got)

    def test_remember_recall_forget(self):
        saved = memory.remember(self.root, "Build Cache", "where the build\ncache lives", "under build/", "finding")
        self.assertEqual(saved["saved"], "build-cache")
        memory.remember(self.root, "Tabs", "indentation rule", "use four spaces", "convention")
        index = memory.load_index(self.root)
        self.assertEqual(
            index.splitlines(),
            ["- Build Cache [finding]: where the build cache lives", "- Tabs [convention]: indentation rule"],
        )
        # A line of the index recalls its note.
        got = memory.recall(self.root, "Build Cache")
        self.assertEqual((got["name"], got["type"], got["body"]), ("Build Cache", "finding", "under build/"))
        self.assertEqual(memory.recall(self.root, "build-cache")["body"], "under build/")

        gone = memory.forget(self.root, "tabs")
        self.assertNotIn("error", gone)
        self.assertEqual(memory.load_index(self.root).splitlines(), ["- Build Cache [finding]: where the build cache lives"])
        missing = memory.recall(self.root, "Tabs")
        self.assertEqual(missing["available"], ["Build Cache"])
        self.assertIn("error", memory.forget(self.root, "Tabs"))

        memory.forget(self.root, "Build Cache")
        self.assertEqual(memory.load_index(self.root), "")

    def test_same_slug_updates_in_place(self):
        memory.remember(self.root, "API key", "first", "old body", "gotcha")
        first = json.loads((self.root / ".tolvar" / "memory" / "api-key.json").read_text())
        again = memory.remember(self.root, "api  KEY", "second", "new body", "decision")
        self.assertIn("updated", again["note"])
        self.assertEqual(len(memory.load_index(self.root).splitlines()), 1)
        got = memory.recall(self.root, "API key")
        self.assertEqual((got["type"], got["description"], got["body"]), ("decision", "second", "new body"))
        note = json.loads((self.root / ".tolvar" / "memory" / "api-key.json").read_text())
        self.assertEqual(note["created"], first["created"])
        self.assertEqual(note["name"], "api KEY")

    def test_refusals(self):
        cases = [
            (("!!!", "d", "b", "finding"), "name"),
            (("", "d", "b", "finding"), "name"),
            (("ok", "d", "b", "rumour"), "unknown memory type"),
        ]
        for args, word in cases:
            with self.subTest(args=args):
                got = memory.remember(self.root, *args)
                self.assertIn(word, got["error"])
        self.assertEqual(memory.load_index(self.root), "")
        for call in (lambda: memory.remember(self.root, "a\0b", "d", "b", "finding"),
                     lambda: memory.recall(self.root, "a\0b"), lambda: memory.forget(self.root, "a\0b")):
            self.assertIn("contains a NUL byte", call()["error"])
        with self.assertRaises(ValueError):
            memory.remember(str(self.root) + "\0/x", "ok", "d", "b", "finding")
        self.assertEqual(memory.list_notes(self.root), [])
        # No type, or one in other case, is accepted.
        self.assertEqual(memory.remember(self.root, "a", "d", "b", None)["type"], "finding")
        self.assertEqual(memory.remember(self.root, "b", "d", "b", "Gotcha")["type"], "gotcha")

    def test_names_never_leave_the_memory_folder(self):
        for name in ("../../outside", "/etc/passwd", "a/b\\c", "..", "note.json"):
            with self.subTest(name=name):
                got = memory.remember(self.root, name, "d", "body", "finding")
                if "error" in got:
                    continue
                self.assertTrue((self.root / ".tolvar" / "memory" / (got["saved"] + ".json")).is_file())
                self.assertEqual(memory.recall(self.root, name)["body"], "body")
        inside = {p.name for p in self.root.rglob("*") if p.is_file()}
        self.assertEqual(set(os.listdir(self.root)), {".tolvar"}, inside)

    def test_unicode_names_and_lost_index(self):
        memory.remember(self.root, "Große Datei", "größe", "ü", "finding")
        self.assertEqual(memory.recall(self.root, "große datei")["body"], "ü")
        (self.root / ".tolvar" / "memory" / "MEMORY.md").unlink()
        self.assertEqual(memory.load_index(self.root), "- Große Datei [finding]: größe\n")

    def test_unreadable_note_is_left_out(self):
        memory.remember(self.root, "good", "fine", "b", "finding")
        (self.root / ".tolvar" / "memory" / "bad.json").write_text("{not json")
        memory.remember(self.root, "other", "also fine", "b", "finding")
        self.assertEqual(len(memory.load_index(self.root).splitlines()), 2)
        self.assertIn("error", memory.recall(self.root, "bad"))


if __name__ == "__main__":
    unittest.main()
