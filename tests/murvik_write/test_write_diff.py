"""The write-diff bubble and the parse gate's retry receipt and ledger entry."""
import difflib
import unittest

import murvik

WHAT = ("that edit made the file stop parsing, so it was reverted automatically -- the file "
        "and the map are back to their pre-edit state. Broken syntax never sticks.")
REREAD = ("re-read the exact region with read_source (the pre-edit line numbers are valid "
          "again) and send a corrected, complete block.")


class Recorder:
    def __init__(self):
        self.posted = []

    def _record_narration(self, text):
        self.posted.append(text)


def post(path, before, after):
    s = Recorder()
    murvik._narrate_write_diff(s, path, before, after)
    return s.posted


class Narration(unittest.TestCase):
    def test_creation_and_display_name(self):
        self.assertEqual(post("src/new.py", "", "a\nb\nc\n"),
                         ["```diff\n--- a/new.py\n+++ b/new.py\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n```"])
        self.assertTrue(post("C:\\proj\\src\\a.py", "x\n", "y\n")[0].startswith(
            "```diff\n--- a/a.py\n+++ b/a.py\n"))

    def test_nothing_posted(self):
        self.assertEqual(post("a.py", "x\ny\n", "x\ny"), [])  # same lines
        murvik._narrate_write_diff(None, "a.py", "", "x")     # no session

    def test_lines_split_at_every_line_boundary(self):
        crlf = post("a.py", "", "one\r\ntwo\r\n")[0]
        self.assertEqual(crlf, "```diff\n--- a/a.py\n+++ b/a.py\n@@ -0,0 +1,2 @@\n+one\n+two\n```")
        self.assertEqual(post("a.py", "x\r\ny\r\n", "x\ny\n"), [])  # only the line ends differ
        got = post("a.py", "p\rq\n", "p\rr\n")[0]
        self.assertIn("\n p\n-q\n+r\n", got)

    def test_hunks_match_the_host_format(self):
        before = [str(i) for i in range(40)]
        for gap in (6, 7):
            after = list(before)
            after[5] = "X"
            after[5 + gap + 1] = "Y"
            want = "\n".join(difflib.unified_diff(before, after, "a/m.py", "b/m.py", lineterm=""))
            self.assertEqual(post("m.py", "\n".join(before), "\n".join(after)),
                             ["```diff\n" + want + "\n```"])
            self.assertEqual(want.count("@@ -"), 1 if gap == 6 else 2)

    def test_cap(self):
        head = "--- a/f\n+++ b/f\n@@ -0,0 +1 @@\n+"  # 30 characters before the added line
        for size, cut in ((6000, False), (6001, True)):
            got = post("f", "", "é" * (size - len(head)))[0]
            diff = got[len("```diff\n"):-len("\n```")]
            if cut:
                self.assertEqual(diff, (head + "é" * (size - len(head)))[:6000] +
                                 "\n@@ ...diff truncated... @@")
            else:
                self.assertEqual(len(diff), 6000)


class RetryReceipt(unittest.TestCase):
    def test_receipt(self):
        r = murvik._retry_receipt("SyntaxError: bad (line 2)", "/r/src/a.py",
                                  {"path": "a.py", "start_line": 10, "end_line": 12,
                                   "content": "x = (\ny\n"}, 1)
        self.assertEqual(r, {"auto_reverted": True, "file": "a.py",
                             "syntax_error": "SyntaxError: bad (line 2)", "what_happened": WHAT,
                             "addressed": "replace at line 10-12",
                             "the_block_that_broke": ["1: x = (", "2: y"], "retry": REREAD})
        self.assertEqual(list(r), ["auto_reverted", "file", "syntax_error", "what_happened",
                                   "addressed", "the_block_that_broke", "retry"])

    def test_addressed_forms(self):
        anchor = "def f(x):\n    return 'q'" + "z" * 80
        cases = [
            ({"start_line": 10}, "replace at line 10"),
            ({"start_line": 4, "mode": "insert_after"}, "insert_after at line 4"),
            ({"anchor": anchor, "start_line": 3}, "anchor " + repr(anchor[:60])),
            ({"anchor": "", "start_line": None}, "new file"),
            ({}, "new file"),
        ]
        for tool_input, want in cases:
            self.assertEqual(murvik._retry_receipt("e", "a", tool_input, 1)["addressed"], want)

    def test_thrash_text_from_the_cap(self):
        retry = lambda n: murvik._retry_receipt("e", "a", {}, n)["retry"]
        self.assertEqual(retry(2), REREAD)
        for n in (3, 4):
            self.assertTrue(retry(n).startswith("this is auto-revert #%d in a row -- STOP "
                                                "editing blind." % n))
        self.assertEqual(murvik.REVERT_THRASH_CAP, 3)

    def test_ledger_entry(self):
        self.assertEqual(murvik._auto_revert_entry("/r/a.py", {"start_line": 2}, "e"),
                         {"path": "/r/a.py", "mode": "replace", "auto_reverted": True,
                          "syntax": "e"})
        self.assertEqual(murvik._auto_revert_entry("/r/a.py", {"content": "x"}, "e")["mode"],
                         "create")
        self.assertEqual(murvik._auto_revert_entry("/r/a.py", {"anchor": "x", "mode":
                                                               "insert_before"}, "e")["mode"],
                         "insert_before")


if __name__ == "__main__":
    unittest.main()
