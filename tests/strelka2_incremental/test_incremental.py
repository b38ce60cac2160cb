"""The incremental update of the map through the strelka2 module, used as the agent's
re-analysis uses it: a parse cache of pristine records, a state kept between calls."""
import collections.abc
import json
import os
import pathlib
import tempfile
import unittest

try:
    import strelka2
except ImportError:  # the module is not built yet
    strelka2 = None

WIRED = strelka2 is not None and hasattr(strelka2, "incremental_apply")
INVENTORY = ("other_files", "unindexed", "unindexed_total", "skipped_dirs")

TREE = {
    "app/models.py": "class Base:\n    def run(self):\n        pass\n",
    "app/views.py": "from .models import Base\n\nclass View(Base):\n    def show(self):\n"
    "        self.run()\n",
    "app/util.py": "def helper():\n    return 1\n",
    "rb/w1.rb": "class Widget < Object\n  def a\n  end\nend\n",
    "rb/w2.rb": "class Widget\n  def b\n    a\n  end\nend\n",
    "web/app.ts": "import { helper } from './lib';\nexport function main(): void { helper(); }\n",
    "web/lib.ts": "export function helper(): void {}\n",
    "README.md": "not code\n",
}


class Project:
    """A tree on disk and the caller's parse cache over it."""

    def __init__(self, tmp, files):
        self.root = str(pathlib.Path(tmp).resolve())
        self.cache = {}
        self.state = strelka2.incremental_state()
        self.dirty = set()
        for rel, text in files.items():
            self.write(rel, text)

    def write(self, rel, text):
        p = pathlib.Path(self.root, rel)
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
        self.dirty.add(str(p))

    def remove(self, rel):
        p = pathlib.Path(self.root, rel)
        p.unlink()
        self.dirty.add(str(p))

    def apply(self):
        ordered, changed, deleted, seen = [], set(), set(), set()
        for path in map(str, strelka2.iter_files(self.root)):
            seen.add(path)
            if path in self.dirty or path not in self.cache:
                status, payload = strelka2.classify_and_analyze(path, self.root)
                if status != "ok":
                    if self.cache.pop(path, None) is not None:
                        deleted.add(path)
                    continue
                self.cache[path] = payload
                changed.add(path)
            if path in self.cache:
                ordered.append(path)
        for key in [k for k in self.cache if k not in seen]:
            del self.cache[key]
            deleted.add(key)
        self.dirty.clear()
        return strelka2.incremental_apply(self.state, ordered, self.cache, changed, deleted,
                                          self.root)

    def batch(self):
        a = strelka2.analyze_directory(self.root)
        for key in INVENTORY:
            a.pop(key, None)
        return a


@unittest.skipUnless(WIRED, "the incremental update is not registered on the module")
class IncrementalApplyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.p = Project(self.tmp.name, TREE)

    def tearDown(self):
        self.tmp.cleanup()

    def assertSameAsBatch(self, artifact):
        self.assertEqual(json.dumps(artifact), json.dumps(self.p.batch()))

    def test_steps_match_the_batch_run(self):
        cold = self.p.apply()
        self.assertSameAsBatch(cold)
        self.assertEqual(list(cold), ["schema", "root", "files", "edges", "references",
                                      "inheritance", "external_calls", "defs", "flow",
                                      "third_party"])
        self.assertEqual(cold["root"], self.p.root)
        steps = [
            ("write", "app/util.py", "def helper():\n    return 2\n"),
            ("write", "app/views.py", "from .util import helper\n\nclass View:\n"
                                      "    def show(self):\n        helper()\n"),
            ("write", "web/extra.ts", "export function helper(): void {}\n"),
            ("remove", "web/lib.ts", None),
            ("write", "rb/w2.rb", "class Widget < Object\n  def c\n  end\nend\n"),
        ]
        for kind, rel, text in steps:
            with self.subTest(step=(kind, rel)):
                if kind == "write":
                    self.p.write(rel, text)
                else:
                    self.p.remove(rel)
                self.assertSameAsBatch(self.p.apply())

    def test_pristine_records_keep_only_the_import_resolution(self):
        self.p.apply()
        views = self.p.cache[os.path.join(self.p.root, "app/views.py")]
        self.assertIn("calls", views)  # scaffolding stays for later steps
        self.assertEqual(views["imports"][0]["resolved"], ["app/models.py"])
        # A new file that an import now names: the host's own record is updated in place.
        self.p.write("app/extra.py", "def extra():\n    pass\n")
        self.p.write("app/views.py", "from .extra import extra\n")
        self.p.apply()
        views = self.p.cache[os.path.join(self.p.root, "app/views.py")]
        self.assertEqual(views["imports"][0]["resolved"], ["app/extra.py"])
        self.assertIs(views["imports"][0]["local_intent"], True)

    def test_state_entries_follow_the_files(self):
        state = self.p.state
        self.assertEqual(state.keys(), ["meta", "frag", "post", "import_sig", "ancestry_raw",
                                        "instance_frag"])
        self.assertNotIn("class_bases_prev", state)
        state["sig2"] = {}
        self.p.apply()
        gone = os.path.join(self.p.root, "app/util.py")
        self.p.remove("app/util.py")
        self.p.apply()
        for key in ("meta", "frag", "post", "import_sig", "ancestry_raw", "instance_frag"):
            with self.subTest(key=key):
                self.assertEqual(set(state[key]), set(self.p.cache))
                self.assertNotIn(gone, state[key])
        bases = state["class_bases_prev"]
        self.assertEqual(bases["app/views.py::View#Class"], ("app/models.py::Base#Class",))
        self.assertIs(state["sig2"], state.get("sig2"))  # the caller's own key, untouched
        self.assertEqual(state["import_sig"][os.path.join(self.p.root, "app/views.py")],
                         (("app/models.py",),))
        with self.assertRaises(KeyError):
            state["meta"] = {}

    def test_state_is_a_read_only_mapping(self):
        fresh = strelka2.incremental_state()
        keys = ["meta", "frag", "post", "import_sig", "ancestry_raw", "instance_frag"]
        self.assertIsInstance(fresh, collections.abc.Mapping)
        self.assertEqual((list(fresh), len(fresh)), (keys, 6))
        self.assertEqual(dict(fresh), {k: {} for k in keys})
        self.assertEqual(fresh.items(), [(k, {}) for k in keys])
        self.assertEqual(fresh.values(), [{}] * 6)
        self.assertNotIn(5, fresh)
        state = self.p.state
        state["sig2"] = {}
        self.p.apply()
        self.assertEqual(list(state), keys + ["class_bases_prev", "sig2"])
        self.assertEqual(len(state), 8)
        self.assertEqual([k for k, _ in state.items()], list(state))
        self.assertIs(dict(state.items())["sig2"], state["sig2"])

    def test_missing_record_raises(self):
        with self.assertRaises(KeyError):
            strelka2.incremental_apply(strelka2.incremental_state(), ["/nowhere/a.py"], {},
                                       {"/nowhere/a.py"}, set(), "/nowhere")


@unittest.skipUnless(WIRED, "the incremental update is not registered on the module")
class CouplingMetaTest(unittest.TestCase):
    def test_definitions_members_and_tokens(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = pathlib.Path(tmp, "app", "run.py")
            p.parent.mkdir()
            p.write_text("LIMIT = Widget(3)\nclass Job:\n    def run(self):\n"
                         "        n = 1\n        self.repo.save()\n\ndef main():\n    pass\n")
            meta = strelka2._file_coupling_meta(strelka2.analyze_file(str(p), tmp))
        self.assertEqual(list(meta), ["def_names", "member_names", "referenced", "language"])
        self.assertEqual(meta["def_names"], {"fn:main", "cls:Job", "mod:LIMIT"})
        self.assertIn("app/run.py::<module>|main", meta["member_names"])
        self.assertEqual({m.rsplit("|", 1)[1] for m in meta["member_names"]}, {"main", "run"})
        # The callee's tokens, the constructed type, the method's scope key.
        self.assertTrue({"self", "repo", "save", "Widget", "Job"} <= meta["referenced"])
        self.assertEqual(meta["language"], "python")

    def test_constants(self):
        self.assertEqual(strelka2._COHORT_LANGS, {"rust", "c", "cpp", "ruby"})
        self.assertEqual(strelka2._IDENT_TOKEN_RE.findall("2fast ./models/user"),
                         ["fast", "models", "user"])


if __name__ == "__main__":
    unittest.main()
