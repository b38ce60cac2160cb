"""The source, file, search and markup tools through run_index_tool."""
import os
import unittest

import murvik

from _fixture import RUN, Rooted, session



class SourceTools(Rooted, unittest.TestCase):
    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.root, "src"))
        for name, count in (("vehicle.py", 40), ("lib.py", 20)):
            with open(os.path.join(self.root, "src", name), "w", encoding="utf-8") as f:
                f.write("".join(f"line_{i} = {i}\n" for i in range(1, count + 1)))

    def run_tool(self, name, tool_input, s=None):
        return murvik.run_index_tool(self.index, name, tool_input, session=s)

    def test_read_source_counts_the_lines_it_returned(self):
        s = session(source_lines_read=0)
        r = self.run_tool("read_source", {"name_or_id": RUN, "start_line": "3",
                                          "end_line": 7}, s)
        self.assertEqual(r, self.index.read_source(RUN, 3, 7))
        self.assertEqual(s.source_lines_read, r["end_line"] - r["start_line"] + 1)
        before = s.source_lines_read
        self.run_tool("read_source", {"name_or_id": "nothing_here"}, s)
        self.assertEqual(s.source_lines_read, before)
        self.assertIn("error", self.run_tool("read_source", {"name_or_id": RUN,
                                                             "start_line": 1.5}))

    def test_arguments_and_defaults(self):
        ix = self.index
        self.assertEqual(self.run_tool("list_files", {}), ix.list_files(""))
        self.assertEqual(self.run_tool("skim_source", {"name_or_id": "run", "offset": None}),
                         ix.skim_source("run", 0))
        self.assertEqual(self.run_tool("list_codeindex_unlisted",
                                       {"name_or_id": "", "path": "src/lib.py"}),
                         ix.list_unresolved_calls("src/lib.py"))
        self.assertEqual(self.run_tool("tolvar_grep", {"pattern": "line_1[0-2] ", "context": "x"}),
                         ix.grep("line_1[0-2] ", None, 0, False))
        self.assertEqual(self.run_tool("list_unlisted_files", ["a", "list"]),
                         ix.list_unlisted_files())
        self.assertEqual(self.run_tool("markup_list_files", "text"), ix.markup_list_files())
        self.assertEqual(self.run_tool("list_dependencies", {}), ix.list_dependencies())
        self.assertIn("error", self.run_tool("skim_source", {"name_or_id": "run",
                                                             "offset": "many"}))


if __name__ == "__main__":
    unittest.main()
