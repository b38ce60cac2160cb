"""Bottom-up ordering of one response's line edits, and the overlap refusal."""
import os
import shutil
import tempfile
import unittest

import murvik


def overlap(path):
    return {"error": "several edits in THIS batch cover overlapping lines of " + path +
            " -- overlapping edits can't be auto-ordered. Make them one per turn (fresh line "
            "numbers land between edits) or use `anchor`."}


def edit(path, start, end=None, **extra):
    args = {"path": path, "start_line": start, "content": "x\n"}
    if end is not None:
        args["end_line"] = end
    args.update(extra)
    return ("edit_lines", args)


class BatchOrder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="bo_root_")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        for p in ("src/a.py", "b.py"):
            os.makedirs(os.path.dirname(os.path.join(cls.root, p)), exist_ok=True)
            open(os.path.join(cls.root, p), "w").close()
        files = [{"path": p, "language": "python", "line_count": 200} for p in ("src/a.py", "b.py")]
        cls.index = murvik.CodeIndex({"schema": 3, "root": "", "files": files, "edges": [],
                                      "references": [], "inheritance": [], "external_calls": {},
                                      "defs": {}, "flow": {}})

    def order(self, calls, root=True):
        return murvik._bottom_up_edit_order(self.index, self.root if root else None, calls)

    def test_example_batch(self):
        calls = [edit("a.py", 10, 12), ("read_source", {"name_or_id": "f"}), edit("a.py", 30, 31),
                 edit("b.py", 5), edit("src/a.py", 50)]
        self.assertEqual(self.order(calls), ([4, 1, 2, 3, 0], {}))
        self.assertEqual(self.order(calls, root=False), ([0, 1, 2, 3, 4], {}))

    def test_left_in_received_order(self):
        for calls in ([edit("a.py", 10)], [edit("a.py", 10), edit("b.py", 20)],
                      [edit("a.py", 1, 5), edit("a.py", 3, anchor="def f"), ("ls", {})]):
            self.assertEqual(self.order(calls), (list(range(len(calls))), {}), calls)

    def test_ranges(self):
        cases = [
            ([edit("a.py", 1, 5), edit("a.py", 6, 9)], [1, 0]),
            ([edit("a.py", 9, 3), edit("a.py", 12)], [1, 0]),            # reversed range is 3..9
            ([edit("a.py", 7, 20, mode="insert_after"), edit("a.py", 8)], [1, 0]),  # insert: one line
            ([edit("a.py", 10), edit("a.py", "12")], [1, 0]),             # digits in a text
            ([edit("a.py", 10), edit("a.py", 5, anchor="x"), edit("a.py", 20)], [2, 1, 0]),
            ([edit("a.py", "soon"), edit("a.py", 20), edit("a.py", 3, None, end_line=None)],
             [0, 1, 2]),                                                   # unreadable: in place
        ]
        for calls, want in cases:
            self.assertEqual(self.order(calls), (want, {}), calls)

    def test_overlap_refuses_the_whole_file(self):
        calls = [edit("a.py", 1, 5), edit("src/a.py", 5, 9), edit("b.py", 1, 5), edit("a.py", 20, 22),
                 edit("b.py", 8)]
        exec_order, errors = self.order(calls)
        self.assertEqual(exec_order, [0, 1, 4, 3, 2])
        self.assertEqual(errors, {0: overlap("a.py"), 1: overlap("src/a.py"), 3: overlap("a.py")})
        two_inserts = [edit("a.py", 4, mode="insert_before"), edit("a.py", 4, mode="insert_after")]
        self.assertEqual(set(self.order(two_inserts)[1]), {0, 1})

    def test_unresolved_paths_group_by_their_text(self):
        calls = [edit("nope.py", 1, 5), edit("nope.py", 3), edit("other.py", 4)]
        self.assertEqual(self.order(calls)[1], {0: overlap("nope.py"), 1: overlap("nope.py")})
        self.assertEqual(self.order([edit("nope.py", 1), edit("nope.py", 9)]), ([1, 0], {}))


if __name__ == "__main__":
    unittest.main()
