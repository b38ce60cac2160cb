"""The persistent parse cache (its packed form, save, load and checkpoint) and the
orientation cache, both sealed by the cache cipher."""
import json
import os
import random
import shutil
import subprocess
import sys
import time
import unittest

import cipher
import murvik
import strelka2

from _live import TEST_CACHE_KEY, Tree, captured_stderr, env, session, source_of

OTHER_KEY = "a7" * 32

TREE = {
    "pkg/__init__.py": "",
    "pkg/models.py": '"""m1"""\nclass Base:\n    def run(self):\n        return 1\n',
    "pkg/views.py": '"""v1"""\nfrom .models import Base\n\n\nclass View(Base):\n'
                    "    def show(self):\n        return self.run()\n\n\nKIND = Base\n",
    "lib/a.rb": "class Widget < Object\n  def a\n  end\nend\n",
    "README.md": "notes\n",
}
STATE_KEYS = ["meta", "frag", "post", "import_sig", "ancestry_raw", "instance_frag",
              "class_bases_prev", "sig2"]

_saved_key = None


def setUpModule():
    global _saved_key
    _saved_key = os.environ.get("TOLVAR_CACHE_KEY")
    os.environ["TOLVAR_CACHE_KEY"] = TEST_CACHE_KEY


def tearDownModule():
    if _saved_key is None:
        os.environ.pop("TOLVAR_CACHE_KEY", None)
    else:
        os.environ["TOLVAR_CACHE_KEY"] = _saved_key


def warmed(test, files=TREE):
    """A tree and an editing session that has analysed it and holds an index over it."""
    tree = Tree(test, files)
    s = session(tree.root)
    murvik._reindex_after_write(s, None, tree.root)
    return tree, s


def cache_file(tree):
    return tree.path(".tolvar/incremental_cache.json")


ODD_VALUES = (None, 0, -1, 2 ** 70, "", "x", [], [1], {}, {"a": 1}, True, 1.5)


def damage_somewhere(value, rng):
    """One random change deep inside a JSON value: a key removed, or a value replaced by
    one of another shape."""
    for _ in range(rng.randint(1, 8)):
        inner = list(value.items()) if isinstance(value, dict) else list(enumerate(value)) \
            if isinstance(value, list) else []
        inner = [(k, v) for k, v in inner if isinstance(v, (dict, list)) and v]
        if not inner or rng.random() < 0.2:
            break
        value = rng.choice(inner)[1]
    if isinstance(value, dict) and value:
        key = rng.choice(list(value))
        if rng.random() < 0.5:
            del value[key]
        else:
            value[key] = rng.choice(ODD_VALUES)
    elif isinstance(value, list) and value:
        value[rng.randrange(len(value))] = rng.choice(ODD_VALUES)


class PackTest(unittest.TestCase):
    def test_packing_and_unpacking_keep_everything_in_order(self):
        _, s = warmed(self)
        packed = murvik._pack_incremental_cache(s._parse_cache)
        self.assertEqual(list(packed), ["cache_version", "results", "sig", "unindexed", "v2state"])
        self.assertEqual(packed["cache_version"], 2)
        self.assertEqual(list(packed["v2state"]), STATE_KEYS)
        for frag in packed["v2state"]["frag"].values():
            self.assertEqual(list(frag), ["edges", "refs", "external", "defs", "flow"])
        self.assertTrue(any(f["edges"] for f in packed["v2state"]["frag"].values()))
        for meta in packed["v2state"]["meta"].values():
            self.assertEqual(meta["referenced"], sorted(meta["referenced"]))
        text = json.dumps(packed)
        again = murvik._pack_incremental_cache(murvik._unpack_incremental_cache(json.loads(text)))
        self.assertEqual(json.dumps(again), text)

    def test_a_cache_without_a_state_packs_eight_empty_maps(self):
        _, s = warmed(self)
        packed = murvik._pack_incremental_cache(s._parse_cache)
        del packed["v2state"]
        packed["v2state"] = {k: {} for k in STATE_KEYS}
        bare = murvik._unpack_incremental_cache(packed)
        self.assertEqual(murvik._pack_incremental_cache(bare)["v2state"],
                         {k: {} for k in STATE_KEYS})

    def test_any_doubt_about_the_shape_is_a_miss(self):
        _, s = warmed(self)
        good = json.dumps(murvik._pack_incremental_cache(s._parse_cache))

        def first(m):
            return next(iter(m.values()))

        def frag_row(p, row):
            f = next(f for f in p["v2state"]["frag"].values() if f[row])
            return f[row]

        breakers = {
            "version 1": lambda p: p.update(cache_version=1),
            "no version": lambda p: p.pop("cache_version"),
            "a list": None,
            "results a list": lambda p: p.update(results=[]),
            "no sig2": lambda p: p["v2state"].pop("sig2"),
            "frag without flow": lambda p: first(p["v2state"]["frag"]).pop("flow"),
            "sig value a number": lambda p: p["sig"].update({first_key(p["sig"]): 5}),
            "edge row of two": lambda p: frag_row(p, "edges").__setitem__(0, ["a", "b"]),
            "a numeric caller id": lambda p: frag_row(p, "edges")[0].__setitem__(0, 7),
            "a line that is text": lambda p: frag_row(p, "refs")[0][3].__setitem__(0, "1"),
            "meta set a map": lambda p: first(p["v2state"]["meta"]).update(referenced={}),
            "ancestry of three": lambda p: p["v2state"]["ancestry_raw"].update(
                {first_key(p["v2state"]["ancestry_raw"]): [[], {}, 1]}),
        }
        for name, breaker in breakers.items():
            with self.subTest(name):
                packed = json.loads(good)
                if breaker is None:
                    packed = [packed]
                else:
                    breaker(packed)
                self.assertIsNone(murvik._unpack_incremental_cache(packed))

        packed = json.loads(good)
        packed["extra"] = 1
        packed["v2state"]["extra"] = {}
        first(packed["v2state"]["meta"])["more"] = ["x"]
        self.assertEqual(json.dumps(murvik._pack_incremental_cache(
            murvik._unpack_incremental_cache(packed))), good)


def first_key(m):
    return next(iter(m))


class LoadSaveTest(unittest.TestCase):
    def test_a_new_editing_session_parses_only_what_changed_since_the_save(self):
        tree, s = warmed(self)
        murvik.save_incremental_cache(s)
        with open(cache_file(tree), "rb") as f:
            self.assertTrue(f.read().startswith(b"QMK1"))
        self.assertFalse(os.path.exists(cache_file(tree) + ".tmp"))

        tree.rewrite_same_stat("pkg/models.py", TREE["pkg/models.py"].replace("m1", "mX"))
        tree.write("pkg/views.py", TREE["pkg/views.py"].replace("v1", "v2"))
        fresh = session(tree.root)
        out = murvik._incremental_analyze(fresh, tree.root)
        self.assertEqual(source_of(out, "pkg/models.py"), "m1")  # from the saved cache
        self.assertEqual(source_of(out, "pkg/views.py"), "v2")
        other = session()  # not an editing session: the saved cache is not read
        out = murvik._incremental_analyze(other, tree.root)
        self.assertEqual(source_of(out, "pkg/models.py"), "mX")

    def test_a_saved_cache_without_a_state_loads_into_a_cold_init(self):
        tree, s = warmed(self)
        del_state = murvik._pack_incremental_cache(s._parse_cache)
        del_state["v2state"] = {k: {} for k in STATE_KEYS}
        os.makedirs(tree.path(".tolvar"))
        with open(cache_file(tree), "w") as f:  # a cache written before encryption
            json.dump(del_state, f)
        tree.rewrite_same_stat("pkg/models.py", TREE["pkg/models.py"].replace("m1", "mX"))
        fresh = session(tree.root)
        out = murvik._incremental_analyze(fresh, tree.root)
        self.assertEqual(source_of(out, "pkg/models.py"), "m1")
        self.assertTrue(fresh._parse_cache["v2state"]["meta"])

    def test_a_restored_session_follows_a_changed_re_export_as_a_batch_build_does(self):
        report = "def render_balance():\n    return 1\n\n\ndef render_total():\n    return 2\n"
        rename = "from .report import render_total as render_balance\n"
        rows = [  # (files besides the importer, the file changed, its new text)
            ({"pkg/__init__.py": "from .report import render_balance\n",
              "pkg/report.py": report}, "pkg/__init__.py", rename),
            ({"pkg/__init__.py": "from .mid import *\n",
              "pkg/mid.py": "from .report import render_balance\n",
              "pkg/report.py": report}, "pkg/mid.py", rename),
            ({"pkg/__init__.py": "from .a import *\n",
              "pkg/a.py": "def render_balance():\n    return 1\n",
              "pkg/b.py": "def render_balance():\n    return 2\n"}, "pkg/__init__.py",
             "from .b import *\n"),
        ]
        app = "from pkg import render_balance\n\n\ndef main():\n    return render_balance()\n"
        for files, rel, changed in rows:
            with self.subTest(rel=rel, changed=changed):
                tree, s = warmed(self, {**files, "app.py": app})
                murvik.save_incremental_cache(s)
                self.assertIsNotNone(murvik.load_incremental_cache(tree.root))
                tree.write(rel, changed)
                fresh = session(tree.root)
                fresh.index = murvik._reindex_after_write(fresh, None, tree.root)
                # The live walk skips the state directory, which a batch build would list.
                live = dict(fresh.index.raw)
                self.assertEqual(live.pop("skipped_dirs"), [".tolvar"])
                shutil.rmtree(tree.path(".tolvar"))
                expected = strelka2.analyze_directory(tree.root)
                callees = [e["callee"] for e in expected["edges"]
                           if e["caller"] == "app.py::main#Function"]
                self.assertEqual(callees, [e["callee"] for e in live["edges"]
                                           if e["caller"] == "app.py::main#Function"])
                self.assertEqual(json.dumps(live), json.dumps(expected))

    def test_a_cache_saved_without_import_surfaces_still_loads(self):
        tree, s = warmed(self)
        packed = murvik._pack_incremental_cache(s._parse_cache)
        metas = packed["v2state"]["meta"].values()
        self.assertTrue(all(m["import_surface"] for m in metas))
        for m in metas:
            del m["import_surface"]
        self.assertIsNotNone(murvik._unpack_incremental_cache(packed))

    def test_unusable_files_are_misses(self):
        tree, s = warmed(self)
        path = cache_file(tree)
        self.assertIsNone(murvik.load_incremental_cache(tree.root))  # none yet
        murvik.save_incremental_cache(s)
        with env(TOLVAR_CACHE_KEY=OTHER_KEY):
            self.assertIsNone(murvik.load_incremental_cache(tree.root))
        with open(path, "rb") as f:
            sealed = f.read()
        for damaged in (sealed[:-3], b"[1, 2]", b"\xff\xfe", b"not json"):
            with open(path, "wb") as f:
                f.write(damaged)
            self.assertIsNone(murvik.load_incremental_cache(tree.root))

    def test_a_saved_cache_the_run_fails_on_is_a_miss_and_the_next_save_replaces_it(self):
        tree, s = warmed(self)
        good = murvik._pack_incremental_cache(s._parse_cache)
        os.makedirs(tree.path(".tolvar"), exist_ok=True)
        expected = json.dumps(murvik._incremental_analyze(session(), tree.root))
        models = tree.path("pkg/models.py")

        def no_path(p):
            del p["results"][models]["path"]

        def no_path_cold(p):  # with no state every record is read at once
            no_path(p)
            p["v2state"] = {k: {} for k in STATE_KEYS}

        def stale_views(p):  # and a file changed since the save
            no_path(p)
            tree.write("pkg/views.py", TREE["pkg/views.py"].replace("v1", "v3"))
            nonlocal expected
            expected = json.dumps(murvik._incremental_analyze(session(), tree.root))

        for damage in (no_path, no_path_cold, stale_views):
            with self.subTest(damage=damage.__name__):
                packed = json.loads(json.dumps(good))
                damage(packed)
                with open(cache_file(tree), "w") as f:  # plaintext, as an older save
                    json.dump(packed, f)
                fresh = session(tree.root)
                with captured_stderr():
                    fresh.index = murvik._reindex_after_write(fresh, None, tree.root)
                self.assertEqual(json.dumps(fresh.index.raw), expected)
                murvik.save_incremental_cache(fresh)
                loaded = murvik.load_incremental_cache(tree.root)
                self.assertEqual(loaded["results"][models]["path"], "pkg/models.py")

    def test_random_damage_to_a_saved_cache_never_raises(self):
        tree, s = warmed(self)
        text = json.dumps(murvik._pack_incremental_cache(s._parse_cache))
        rng = random.Random(7)
        os.makedirs(tree.path(".tolvar"), exist_ok=True)
        for _ in range(150):
            packed = json.loads(text)
            for _ in range(rng.randint(1, 3)):
                damage_somewhere(packed, rng)
            with open(cache_file(tree), "w") as f:
                json.dump(packed, f)
            with captured_stderr():
                murvik._reindex_after_write(session(tree.root), None, tree.root)

    def test_a_failed_save_leaves_the_previous_file(self):
        tree, s = warmed(self)
        murvik.save_incremental_cache(s)
        os.mkdir(cache_file(tree) + ".tmp")  # the temporary file cannot be written
        tree.write("pkg/extra.py", "x = 1\n")
        murvik._reindex_after_write(s, s.index, tree.root)
        murvik.save_incremental_cache(s)
        loaded = murvik.load_incremental_cache(tree.root)
        self.assertNotIn(tree.path("pkg/extra.py"), loaded["results"])
        os.rmdir(cache_file(tree) + ".tmp")

    def test_nothing_to_save_creates_nothing(self):
        tree = Tree(self, TREE)
        no_cache = session(tree.root, index=murvik.CodeIndex(
            {"schema": 3, "root": tree.root, "files": [], "edges": []}))
        no_root = session()
        murvik._incremental_analyze(no_root, tree.root)
        no_root.index = murvik.CodeIndex({"schema": 3, "root": "", "files": [], "edges": []})
        for s in (no_cache, no_root):
            murvik.save_incremental_cache(s)
        self.assertFalse(os.path.exists(tree.path(".tolvar")))

    def test_an_editing_session_saves_where_the_next_one_loads(self):
        tree, s = warmed(self)
        elsewhere = Tree(self)
        s.index = murvik.CodeIndex({"schema": 3, "root": elsewhere.root, "files": [],
                                    "edges": []})
        murvik.save_incremental_cache(s)
        self.assertFalse(os.path.exists(elsewhere.path(".tolvar")))
        self.assertIsNotNone(murvik.load_incremental_cache(tree.root))
        del s.edit_config  # a host's own save of another session: the index's root
        murvik.save_incremental_cache(s)
        self.assertIsNotNone(murvik.load_incremental_cache(elsewhere.root))

    def test_a_malformed_key_writes_nothing_and_warns_once(self):
        tree, s = warmed(self)
        with env(TOLVAR_CACHE_KEY="not-hex"), captured_stderr() as err:
            murvik.save_incremental_cache(s)
            murvik._save_orientation_cache(tree.root, "m", "sig", "answer", [])
            murvik.save_incremental_cache(s)
        self.assertFalse(os.path.exists(tree.path(".tolvar")))
        lines = err.getvalue().splitlines()
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].startswith("[tolvar-incremental] "))
        os.makedirs(tree.path(".tolvar"))
        with open(cache_file(tree), "wb") as f:
            f.write(b"QMK1" + bytes(64))
        with env(TOLVAR_CACHE_KEY="not-hex"):
            self.assertIsNone(murvik.load_incremental_cache(tree.root))


class PlantedLinkTest(unittest.TestCase):
    def setUp(self):
        if not hasattr(murvik, "CHAT_KICKOFF"):
            murvik.CHAT_KICKOFF = "Orient me in this codebase."
            self.addCleanup(delattr, murvik, "CHAT_KICKOFF")

    def test_links_under_the_cache_names_are_replaced_not_written_through(self):
        tree, s = warmed(self)
        outside = Tree(self, {"victim": "keep\n", "victim2": "keep too\n"})
        os.makedirs(tree.path(".tolvar"))
        os.symlink(outside.path("victim"), cache_file(tree) + ".tmp")
        orientation = murvik._orientation_cache_path(tree.root)
        os.symlink(outside.path("victim2"), orientation)
        murvik.save_incremental_cache(s)
        murvik._save_orientation_cache(tree.root, "m", "sig", "answer", [])
        self.assertEqual(outside.read("victim"), "keep\n")
        self.assertEqual(outside.read("victim2"), "keep too\n")
        self.assertFalse(os.path.islink(orientation))
        self.assertIsNotNone(murvik.load_incremental_cache(tree.root))
        self.assertEqual(murvik._load_orientation_cache(tree.root, "m", "sig"), "answer")

    def test_a_state_directory_that_is_a_link_is_never_used(self):
        # Caches saved into a directory of their own, then that directory planted as the
        # project's .tolvar: nothing is read from it and nothing more is written there.
        tree, s = warmed(self)
        outside = Tree(self)
        murvik.save_incremental_cache(s)
        murvik._save_orientation_cache(tree.root, "m", "sig", "answer", [])
        os.rename(tree.path(".tolvar"), outside.path("state"))
        os.symlink(outside.path("state"), tree.path(".tolvar"))
        before = sorted(os.listdir(outside.path("state")))
        stamps = {n: os.stat(outside.path("state/" + n)).st_mtime_ns for n in before}
        self.assertIsNone(murvik.load_incremental_cache(tree.root))
        self.assertIsNone(murvik._load_orientation_cache(tree.root, "m", "sig"))
        with captured_stderr() as err:
            murvik.save_incremental_cache(s)
            murvik._save_orientation_cache(tree.root, "m", "sig", "answer", [])
        self.assertEqual(sorted(os.listdir(outside.path("state"))), before)
        self.assertEqual({n: os.stat(outside.path("state/" + n)).st_mtime_ns for n in before}, stamps)
        # Said once per process (an earlier test may have had it said), never per save.
        lines = err.getvalue().splitlines()
        self.assertLessEqual(len(lines), 1)
        for line in lines:
            self.assertIn(".tolvar' is a symbolic link", line)


class CheckpointTest(unittest.TestCase):
    def test_the_checkpoint_waits_a_full_interval_after_each_attempt(self):
        tree, s = warmed(self)
        self.assertEqual(murvik.INCREMENTAL_CACHE_SAVE_INTERVAL_S, 900)
        rows = [(None, True), (-899, False), (-900, True), (+3600, False)]
        for offset, saves in rows:
            with self.subTest(offset=offset):
                if os.path.exists(cache_file(tree)):
                    os.unlink(cache_file(tree))
                if offset is not None:
                    s._last_cache_save = time.time() + offset
                before = time.time()
                murvik._maybe_save_incremental_cache(s)
                self.assertEqual(os.path.exists(cache_file(tree)), saves)
                if saves:
                    self.assertGreaterEqual(s._last_cache_save, before)

    def test_the_question_s_checkpoint_is_finished_when_the_interpreter_exits_at_once(self):
        tree = Tree(self, TREE)
        script = (
            "import os, socket, sys, strelka2, murvik\n"
            "root = sys.argv[1]\n"
            "with socket.socket() as s:\n"
            "    s.bind(('127.0.0.1', 0))\n"
            "    port = s.getsockname()[1]\n"
            "os.environ['ANTHROPIC_BASE_URL'] = f'http://127.0.0.1:{port}'\n"
            "os.environ['ANTHROPIC_API_KEY'] = 'k'\n"
            "s = murvik.ChatSession(strelka2.analyze_directory(root), 'sonnet', root,\n"
            "                       edit_config={'root': root})\n"
            "try:\n"
            "    s.ask('q')\n"
            "except murvik.APIError:\n"
            "    pass\n")
        run = subprocess.run([sys.executable, "-c", script, tree.root], capture_output=True,
                             text=True, env=dict(os.environ, TOLVAR_CACHE_KEY=TEST_CACHE_KEY))
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        loaded = murvik.load_incremental_cache(tree.root)
        self.assertIn(tree.path("pkg/views.py"), loaded["results"])

    def test_only_editing_sessions_checkpoint_and_a_failure_still_advances(self):
        tree, s = warmed(self)
        del s.edit_config
        murvik._maybe_save_incremental_cache(s)
        self.assertFalse(hasattr(s, "_last_cache_save"))
        self.assertFalse(os.path.exists(tree.path(".tolvar")))
        s.edit_config = {"root": tree.root}
        with open(tree.path(".tolvar"), "w") as f:  # the state directory cannot be made
            f.write("")
        murvik._maybe_save_incremental_cache(s)
        self.assertGreater(s._last_cache_save, 0)


class OrientationTest(unittest.TestCase):
    def setUp(self):
        if not hasattr(murvik, "CHAT_KICKOFF"):
            murvik.CHAT_KICKOFF = "Orient me in this codebase."
            self.addCleanup(delattr, murvik, "CHAT_KICKOFF")

    def test_an_answer_is_served_while_signature_model_and_kickoff_match(self):
        tree = Tree(self, {"a.py": "x = 1\n"})
        sig = murvik._project_signature(tree.root)
        self.assertIsNone(murvik._load_orientation_cache(tree.root, "m1", sig))
        murvik._save_orientation_cache(tree.root, "m1", sig, "# The map", ["a.py::<module>"])
        self.assertTrue(os.path.isdir(tree.path(".tolvar")))
        self.assertEqual(murvik._project_signature(tree.root), sig)  # .tolvar never counts
        self.assertEqual(murvik._load_orientation_cache(tree.root, "m1", sig), "# The map")
        self.assertIsNone(murvik._load_orientation_cache(tree.root, "m2", sig))
        self.assertIsNone(murvik._load_orientation_cache(tree.root, "m1", "0" * 40))
        with env(TOLVAR_CACHE_KEY=OTHER_KEY):
            self.assertIsNone(murvik._load_orientation_cache(tree.root, "m1", sig))
        kickoff = murvik.CHAT_KICKOFF
        murvik.CHAT_KICKOFF = kickoff + " "
        try:
            self.assertIsNone(murvik._load_orientation_cache(tree.root, "m1", sig))
        finally:
            murvik.CHAT_KICKOFF = kickoff
        with open(murvik._orientation_cache_path(tree.root), "rb") as f:
            payload = cipher.decrypt(f.read())
        self.assertEqual(list(payload), ["sig", "model", "answer", "selection", "kickoff"])

    def test_legacy_plain_json(self):
        tree = Tree(self, {"a.py": "x = 1\n"})
        path = murvik._orientation_cache_path(tree.root)
        os.makedirs(os.path.dirname(path))
        entry = {"sig": "s", "model": "m", "answer": "old", "kickoff": murvik.CHAT_KICKOFF}
        for stored, served in ((entry, "old"), ([entry], None), (7, None)):
            with open(path, "w") as f:
                json.dump(stored, f)
            self.assertEqual(murvik._load_orientation_cache(tree.root, "m", "s"), served)


if __name__ == "__main__":
    unittest.main()
