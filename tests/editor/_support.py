"""Temporary project roots for the editor tests: made under the system temp area and
removed with everything in them after each test."""

import os
import shutil
import tempfile
import unittest


class RootCase(unittest.TestCase):
    """Each test gets `self.root`, a fresh real (link-free) directory."""

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="tolvar_editor_test_"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, text, mode="w", newline=""):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if "b" in mode:
            with open(p, mode) as f:
                f.write(text)
        else:
            with open(p, mode, encoding="utf-8", newline=newline) as f:
                f.write(text)
        return p

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read().decode("utf-8")
