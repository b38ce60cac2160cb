"""The snapshot stack with rollback, and the rollback ledger."""

import json
import os
import unittest

import editor
from _support import RootCase


class TestSnapshots(RootCase):
    def test_snapshot_shape_and_shared_artifact(self):
        raw = {"files": []}
        p = self.write("f.py", "a\r\nb\n")
        snap = editor.take_snapshot(raw, p)
        self.assertEqual(list(snap), ["ts", "path", "text_before", "raw"])
        self.assertIsInstance(snap["ts"], float)
        self.assertEqual(snap["text_before"], "a\nb\n")
        self.assertIs(snap["raw"], raw)
        self.assertIsNone(editor.take_snapshot(raw, self.path("new.py"))["text_before"])
        self.assertIsNone(editor.take_snapshot(raw, None)["path"])
        self.write("bad.py", b"\xff", "wb")
        with self.assertRaises(UnicodeDecodeError):
            editor.take_snapshot(raw, self.path("bad.py"))

    def test_refusals_leave_the_stack(self):
        stack = [editor.take_snapshot({}, None), editor.take_snapshot({}, None)]
        for steps, message in [(0, "steps must be >= 1"), (-2, "steps must be >= 1"),
                               (3, "only 2 step(s) on the snapshot stack")]:
            self.assertEqual(editor.rollback_steps(stack, steps), {"error": message})
            self.assertEqual(len(stack), 2)

    def test_create_then_edit_rolled_back_together(self):
        raw0, raw1 = {"v": 0}, {"v": 1}
        p = self.path("n.py")
        stack = [editor.take_snapshot(raw0, p)]
        editor.create_file(self.root, p, "x = 1\n")
        stack.append(editor.take_snapshot(raw1, p))
        editor.apply_block(self.root, p, 1, 1, "x = 2")
        got = editor.rollback_steps(stack, 2)
        self.assertEqual(got["restored"], [p, p + " (deleted)"])
        self.assertIs(got["raw"], raw0)
        self.assertFalse(os.path.exists(p))
        self.assertEqual(stack, [])

    def test_two_edits_of_one_file_restore_the_older_text(self):
        p = self.write("f.txt", "one\n")
        stack = []
        for text in ["two", "three"]:
            stack.append(editor.take_snapshot({}, p))
            editor.apply_block(self.root, p, 1, 1, text)
        self.assertEqual(editor.rollback_steps(stack, 2)["restored"], [p, p])
        self.assertEqual(self.read("f.txt"), "one\n")

    def test_snapshot_without_path_and_of_a_missing_path(self):
        raw = {"r": 1}
        stack = [editor.take_snapshot(raw, None)]
        self.assertEqual(editor.rollback_steps(stack, 1), {"restored": [], "raw": raw})
        p = self.path("later.txt")
        stack = [editor.take_snapshot(raw, p)]
        self.write("later.txt", "made since")
        self.assertEqual(editor.rollback_steps(stack, 1)["restored"], [p + " (deleted)"])
        self.assertFalse(os.path.exists(p))

    def test_failed_deletion_stops_and_says_what_was_restored(self):
        created, edited = self.path("gone.txt"), self.write("kept.txt", "old\n")
        stack = [editor.take_snapshot({}, created)]          # creation, since deleted
        stack.append(editor.take_snapshot({}, edited))
        editor.apply_block(self.root, edited, 1, 1, "new")
        got = editor.rollback_steps(stack, 2)
        self.assertEqual(got["error"], f"could not delete {created}: [Errno 2] No such file or "
                                       f"directory: '{created}'")
        self.assertEqual(got["restored"], [edited])
        self.assertEqual(self.read("kept.txt"), "old\n")
        self.assertEqual(stack, [])


class TestLedger(RootCase):
    def ledger_file(self):
        return self.path(".tolvar/" + editor.LEDGER_NAME)

    def test_first_append_makes_the_directory_and_the_file(self):
        self.assertEqual(editor.LEDGER_NAME, "rollback_ledger.json")
        self.assertEqual(editor.ledger_load(self.root), [])
        self.assertFalse(os.path.exists(self.path(".tolvar")))
        entry = {"path": "/x/é.py", "mode": "replace", "n": "mine", "put_in": ["ü"]}
        self.assertEqual(editor.ledger_append(self.root, entry), 1)
        self.assertEqual(entry["n"], "mine")  # the caller's map is not changed
        self.assertEqual(editor.ledger_append(self.root, {"mode": "create"}), 2)
        steps = editor.ledger_load(self.root)
        self.assertEqual([list(s) for s in steps],
                         [["path", "mode", "n", "put_in", "ts"], ["mode", "n", "ts"]])
        self.assertEqual(steps[0]["path"], "/x/é.py")
        with open(self.ledger_file(), encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text, json.dumps({"steps": steps}, indent=1))
        self.assertIn("\\u00e9", text)

    def test_an_unreadable_ledger_is_kept_aside(self):
        os.makedirs(self.path(".tolvar"))
        for i, bad in enumerate(["{not json", '{"no_steps": []}']):
            with open(self.ledger_file(), "w") as f:
                f.write(bad)
            self.assertEqual(editor.ledger_load(self.root), [])
            self.assertEqual(editor.ledger_append(self.root, {"k": i}), 1)
            self.assertEqual([s["k"] for s in editor.ledger_load(self.root)], [i])
            aside = self.ledger_file() + ".unreadable" + ("" if i == 0 else ".2")
            with open(aside) as f:
                self.assertEqual(f.read(), bad)

    def test_marking_takes_the_newest_unmarked_steps(self):
        for k in range(3):
            editor.ledger_append(self.root, {"k": k})
        editor.ledger_mark_rolled_back(self.root, 1)
        flags = lambda: [s.get("rolled_back") for s in editor.ledger_load(self.root)]
        self.assertEqual(flags(), [None, None, True])
        editor.ledger_mark_rolled_back(self.root, 5)
        self.assertEqual(flags(), [True, True, True])

    def test_marking_skips_automatic_reverts(self):
        # An edit kept, then an edit the parse gate reverted: rolling back one step undoes
        # the kept edit, which is the step to mark.
        editor.ledger_append(self.root, {"path": "a", "mode": "replace"})
        editor.ledger_append(self.root, {"path": "a", "mode": "replace", "auto_reverted": True,
                                         "syntax": "SyntaxError: x (line 1)"})
        editor.ledger_mark_rolled_back(self.root, 1)
        self.assertEqual([s.get("rolled_back") for s in editor.ledger_load(self.root)],
                         [True, None])

    def test_marking_without_a_ledger_writes_an_empty_one(self):
        editor.ledger_mark_rolled_back(self.root, 1)
        with open(self.ledger_file()) as f:
            self.assertEqual(f.read(), '{\n "steps": []\n}')

    def test_a_root_that_cannot_hold_a_ledger_raises(self):
        self.write("plain/.tolvar", "a file")
        cases = [
            (self.path("no/such/root"), FileNotFoundError, "No such file"),
            (self.path("plain"), NotADirectoryError, ".tolvar"),
            (self.root + "\0/../elsewhere", OSError, "embedded null byte"),
        ]
        for root, kind, words in cases:
            with self.subTest(root=root):
                with self.assertRaises(kind) as caught:
                    editor.ledger_append(root, {"k": 1})
                self.assertIn(words, str(caught.exception))
        self.assertEqual(sorted(os.listdir(self.root)), ["plain"])


if __name__ == "__main__":
    unittest.main()
