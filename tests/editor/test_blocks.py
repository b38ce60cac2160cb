"""Block edits by line and by anchor, file creation and deletion."""

import os
import stat
import unittest

import editor
from _support import RootCase


class TestApplyBlock(RootCase):
    def edit(self, text, *args, **kw):
        p = self.write("f.txt", text)
        return editor.apply_block(self.root, p, *args, **kw), self.read("f.txt")

    def test_replace_and_insert_table(self):
        abc = "a\nb\nc\n"
        cases = [
            # (text, start, end, content, mode, anchor) -> (file after, replaced, at)
            ((abc, 2, 2, "B", "replace", None), ("a\nB\nc\n", ["b"], 2)),
            ((abc, 2, 3, "", "replace", None), ("a\n", ["b", "c"], 2)),
            ((abc, 2, None, "B\n", "replace", None), ("a\nB\nc\n", ["b"], 2)),
            ((abc, 2, 2, "B\n\n", "replace", None), ("a\nB\n\nc\n", ["b"], 2)),
            ((abc, 4, None, "d", "insert_before", None), ("a\nb\nc\nd\n", [], 4)),
            ((abc, 3, 99, "d", "insert_after", None), ("a\nb\nc\nd\n", [], 3)),
            ((abc, 1, -5, "z", "insert_before", None), ("z\na\nb\nc\n", [], 1)),
            (("", 1, None, "only", "insert_before", None), ("only\n", [], 1)),
            (("a\nb", 2, None, "c", "insert_after", None), ("a\nb\nc\n", [], 2)),
            (("a\nb", 2, 2, "B", "replace", None), ("a\nB\n", ["b"], 2)),
            # The anchor wins over line numbers and addresses whole lines.
            ((abc, 1, 1, "X", "replace", "b\nc"), ("a\nX\n", ["b", "c"], 2)),
            ((abc, None, None, "X", "replace", "b\n"), ("a\nX\nc\n", ["b"], 2)),
            ((abc, None, None, "X", "insert_before", "b\n"), ("a\nX\nb\nc\n", [], 2)),
            ((abc, None, None, "X", "insert_after", "b\n"), ("a\nb\nX\nc\n", [], 2)),
            ((abc, 3, 3, "C", "replace", ""), ("a\nb\nC\n", ["c"], 3)),  # empty anchor: lines
            # Lines end at LF only, as the map numbers them: a form feed stays inside its line.
            (("a\fb\nc\n", 2, 2, "C", "replace", None), ("a\fb\nC\n", ["c"], 2)),
            (("a\fb\nc\n", None, None, "B", "replace", "b"), ("B\nc\n", ["a\fb"], 1)),
        ]
        for (text, start, end, content, mode, anchor), (after, replaced, at) in cases:
            got, now = self.edit(text, start, end, content, mode, anchor)
            self.assertEqual(now, after, (text, start, end, content, mode, anchor))
            self.assertEqual(got["replaced"], replaced)
            self.assertEqual(got["at"], at)
            self.assertEqual(list(got), ["replaced", "at", "syntax"])
            self.assertIsNone(got["syntax"])  # .txt has no check

    def test_refusals_leave_the_file_alone(self):
        abc = "a\nb\nc\n"
        cases = [
            (("", 1, None, "x", "replace"), "start_line 1 is out of range (file has 0 lines)"),
            (("", 1, None, "x", "insert_after"), "start_line 1 is out of range (file has 0 lines)"),
            ((abc, 4, None, "x", "insert_after"), "start_line 4 is out of range (file has 3 lines)"),
            ((abc, 5, None, "x", "insert_before"), "start_line 5 is out of range (file has 3 lines)"),
            ((abc, 0, None, "x", "insert_before"), "start_line 0 is out of range (file has 3 lines)"),
            ((abc, 0, None, "x", "replace"), "start_line 0 is out of range (file has 3 lines)"),
            ((abc, 2, 1, "x", "replace"), "end_line 1 is out of range (start 2, file has 3 lines)"),
            ((abc, 2, 4, "x", "replace"), "end_line 4 is out of range (start 2, file has 3 lines)"),
            ((abc, None, None, "x", "replace"), "give either start_line or anchor"),
            ((abc, 1, 1, "x", "upsert"), "unknown mode 'upsert' (replace | insert_before | insert_after)"),
        ]
        for (text, start, end, content, mode), message in cases:
            got, now = self.edit(text, start, end, content, mode)
            self.assertEqual(got, {"error": message}, (text, start, end, mode))
            self.assertEqual(now, text)
        got, _ = self.edit("x = 1\ny = 1\nx = 1\n", None, None, "z", "replace", "x = 1")
        self.assertEqual(got, {"error": "anchor occurs 2 times -- include more surrounding text "
                                        "so it matches exactly once"})
        got, _ = self.edit(abc, None, None, "z", "replace", "nope")
        self.assertTrue(got["error"].startswith("anchor not found in the file's current text"))
        missing = self.path("missing.txt")
        self.assertEqual(editor.apply_block(self.root, missing, 1, 1, "x", "bogus"),
                         {"error": missing + " does not exist (create_file makes new files)"})
        self.assertEqual(editor.apply_block(self.root, "/etc/hostname", 1, 1, "x"),
                         {"error": "path escapes the project root"})

    def test_line_ends_come_out_as_lf(self):
        p = self.write("crlf.txt", "a\r\nb\r\nc\rd\r\n")
        self.assertIn("error", editor.apply_block(self.root, p, None, None, "x", "replace", "a\r\n"))
        got = editor.apply_block(self.root, p, None, None, "B", "replace", "b\n")
        self.assertEqual(got["at"], 2)
        self.assertEqual(self.read("crlf.txt"), "a\nB\nc\nd\n")

    def test_encoding_failures_raise_and_keep_the_file(self):
        p = self.write("bad.txt", b"ok\n\xff\xfe\n", "wb")
        with self.assertRaises(UnicodeDecodeError) as caught:
            editor.apply_block(self.root, p, 1, 1, "x")
        self.assertEqual(str(caught.exception),
                         "'utf-8' codec can't decode byte 0xff in position 3: invalid start byte")
        good = self.write("good.txt", "a\n")
        with self.assertRaises(UnicodeEncodeError):
            editor.apply_block(self.root, good, 1, 1, "x\ud800")
        self.assertEqual(self.read("good.txt"), "a\n")
        with self.assertRaises(IsADirectoryError):
            editor.apply_block(self.root, self.root, 1, 1, "x")
        with self.assertRaises(TypeError):
            editor.apply_block(self.root, good, "1", 1, "x")
        os.mkfifo(self.path("pipe"))  # refused, not waited on
        with self.assertRaises(OSError) as caught:
            editor.apply_block(self.root, self.path("pipe"), 1, 1, "x")
        self.assertEqual(str(caught.exception), f"not a regular file: '{self.path('pipe')}'")

    def test_rewrite_keeps_mode_and_links_and_leaves_no_temporary(self):
        p = self.write("tool.sh", "echo a\n")
        os.chmod(p, 0o750)
        os.symlink("tool.sh", self.path("link.sh"))
        editor.apply_block(self.root, self.path("link.sh"), 1, 1, "echo b")
        self.assertTrue(os.path.islink(self.path("link.sh")))
        self.assertEqual(self.read("tool.sh"), "echo b\n")
        self.assertEqual(stat.S_IMODE(os.stat(p).st_mode), 0o750)
        self.assertEqual(sorted(os.listdir(self.root)), ["link.sh", "tool.sh"])

    def test_a_check_that_raises_takes_the_write_back(self):
        # The host compiler gives up on this text with a MemoryError, not a syntax error.
        too_deep = "x = " + "-" * 200000 + "1\n"
        p = self.write("deep.py", b"a = 1\r\n", "wb")
        with self.assertRaises(MemoryError):
            editor.apply_block(self.root, p, 1, 1, too_deep)
        with open(p, "rb") as f:
            self.assertEqual(f.read(), b"a = 1\r\n")
        with self.assertRaises(MemoryError):
            editor.create_file(self.root, self.path("new_deep.py"), too_deep)
        self.assertFalse(os.path.exists(self.path("new_deep.py")))

    def test_receipt_carries_the_parse_check(self):
        p = self.write("m.py", "def f():\n    return 1\n")
        self.assertEqual(editor.apply_block(self.root, p, 2, 2, "    return 2")["syntax"], "ok")
        got = editor.apply_block(self.root, p, 2, 2, "    return (")
        self.assertTrue(got["syntax"].startswith("SyntaxError: "), got)
        self.assertEqual(self.read("m.py"), "def f():\n    return (\n")  # the write stays


class TestCreateFile(RootCase):
    def test_create(self):
        p = self.path("a/b/new.py")
        self.assertEqual(editor.create_file(self.root, p, "x = 1"), {"created": p, "syntax": "ok"})
        self.assertEqual(self.read("a/b/new.py"), "x = 1")  # no line end added
        got = editor.create_file(self.root, self.path("n.c"), "int main( {\n")
        self.assertRegex(got["syntax"], r"^c (unexpected syntax|missing bracket/token) \(line 1\)$")
        self.assertIsNone(editor.create_file(self.root, self.path("notes.md"), "# x")["syntax"])

    def test_refusals(self):
        self.write("there.txt", "keep")
        os.mkdir(self.path("dir"))
        for rel in ["there.txt", "dir"]:
            p = self.path(rel)
            self.assertEqual(editor.create_file(self.root, p, "x"),
                             {"error": p + " already exists -- use edit_lines to change it"})
        self.assertEqual(self.read("there.txt"), "keep")
        self.assertEqual(editor.create_file(self.root, "/tmp/tolvar_escape.txt", "x"),
                         {"error": "path escapes the project root"})
        self.assertFalse(os.path.exists("/tmp/tolvar_escape.txt"))
        # A link inside the root that leads out of it is outside.
        os.symlink("/tmp", self.path("tmp"))
        self.assertEqual(editor.create_file(self.root, self.path("tmp/tolvar_escape.txt"), "x"),
                         {"error": "path escapes the project root"})
        with self.assertRaises(UnicodeEncodeError):
            editor.create_file(self.root, self.path("deep/s.txt"), "\udcff")
        self.assertFalse(os.path.exists(self.path("deep")))


class TestDeleteFile(RootCase):
    def test_delete(self):
        self.write("d/e/f.txt", "x")
        self.assertEqual(editor.delete_file(self.root, self.path("d")),
                         {"deleted": self.path("d"), "was": "directory"})
        self.assertFalse(os.path.exists(self.path("d")))
        target = self.write("t.txt", "x")
        os.symlink("t.txt", self.path("l.txt"))
        self.assertEqual(editor.delete_file(self.root, self.path("l.txt")),
                         {"deleted": self.path("l.txt"), "was": "file"})
        self.assertTrue(os.path.exists(target))
        missing = self.path("nope")
        self.assertEqual(editor.delete_file(self.root, missing), {"error": missing + " does not exist"})

    def test_links_to_directories_are_not_followed(self):
        self.write("real/keep.txt", "x")
        os.symlink("real", self.path("ldir"))
        got = editor.delete_file(self.root, self.path("ldir"))
        self.assertEqual(got, {"error": "could not delete " + self.path("ldir") +
                                        ": Cannot call rmtree on a symbolic link"})
        self.assertTrue(os.path.exists(self.path("real/keep.txt")))

    def test_protected_places(self):
        self.write(".git/config", "x")
        self.write(".tolvar/rollback_ledger.json", "{}")
        self.write("sub/.git/HEAD", "x")
        for target in [self.root, self.path("."), self.path(".git"), self.path(".git/config"),
                       self.path(".tolvar"), self.path("sub/.git"), self.path("sub/x/../.git/HEAD")]:
            got = editor.delete_file(self.root, target)
            self.assertIn("error", got, target)
            self.assertTrue(got["error"].startswith(target), got)
        self.assertTrue(os.path.exists(self.path(".git/config")))
        self.assertTrue(os.path.exists(self.path("sub/.git/HEAD")))
        self.assertEqual(editor.delete_file(self.root, "/tmp"), {"error": "path escapes the project root"})


if __name__ == "__main__":
    unittest.main()
