"""Target resolution under the project root and the root test."""

import os
import unittest

import editor
from _support import RootCase


class TestResolveTarget(RootCase):
    def test_loose_names_reach_the_one_known_file(self):
        want = self.path("sub/app.py")
        for name in ["app.py", "sub/app.py", "sub\\app.py", "APP.PY", "SUB\\APP.PY", "Sub/App.Py"]:
            self.assertEqual(editor.resolve_target(self.root, name, ["sub/app.py"]), want, name)
        # The known paths as the agent tools hold them: the keys of the index's table.
        self.assertEqual(editor.resolve_target(self.root, "app.py", {"sub/app.py": []}.keys()), want)

    def test_exact_match_has_no_precedence(self):
        known = ["app.py", "sub/app.py"]
        self.assertEqual(editor.resolve_target(self.root, "app.py", known), {
            "error": "'app.py' matches 2 files -- be more specific",
            "candidates": ["app.py", "sub/app.py"],
        })
        self.assertEqual(editor.resolve_target(self.root, self.path("app.py"), known),
                         self.path("app.py"))
        self.assertEqual(editor.resolve_target(self.root, "./app.py", known), self.path("app.py"))

    def test_many_hits_list_the_first_eight(self):
        known = [f"d{i}/util.py" for i in range(9)]
        got = editor.resolve_target(self.root, "util.py", known)
        self.assertEqual(got["error"], "'util.py' matches 9 files -- be more specific")
        self.assertEqual(got["candidates"], known[:8])
        self.assertEqual(list(got), ["error", "candidates"])

    def test_no_hit_joins_onto_the_root(self):
        cases = {
            "pp.py": self.path("pp.py"),       # part of a component is no hit
            "": self.root, ".": self.root,
            "new/x.py": self.path("new/x.py"),
            self.path("unindexed.txt"): self.path("unindexed.txt"),
            "a/../b.py": self.path("b.py"),
        }
        for name, want in cases.items():
            self.assertEqual(editor.resolve_target(self.root, name, ["app.py"]), want, name)

    def test_outside_the_root(self):
        outside = self.root + "2"
        link_out = self.path("out")
        os.symlink("/", link_out)
        os.mkdir(self.path("real"))
        os.symlink(self.path("real"), self.path("in"))
        for name in ["../x.py", "/etc/passwd", outside + "/a.py", "out/etc/passwd", "sub/../../x"]:
            self.assertEqual(
                editor.resolve_target(self.root, name, []),
                {"error": f"'{name}' is outside the project root -- edits are confined to it"},
                name)
        # A link that stays inside passes; the result keeps the link as written.
        self.assertEqual(editor.resolve_target(self.root, "in/f.py", []), self.path("in/f.py"))

    def test_within_root(self):
        os.symlink("/tmp", self.path("tmp"))
        cases = [(self.root, True), (self.path("a/b"), True), (self.root + "2", False),
                 (self.path("tmp/x"), False), (self.path("../x"), False), ("/", False)]
        for p, want in cases:
            self.assertIs(editor._within_root(self.root, p), want, p)


if __name__ == "__main__":
    unittest.main()
