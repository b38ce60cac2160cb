"""An editing ChatSession reads the saved parse cache from the moment it is made: its first
question gets what loading the cache at the question would give, whatever moved between."""
import gc
import json
import os
import shutil
import socket
import subprocess
import sys
import unittest

import murvik
import strelka2

from _live import TEST_CACHE_KEY, Tree, captured_stderr, env, session, source_of

OTHER_KEY = "a7" * 32
MODELS = '"""m1"""\nclass Base:\n    def run(self):\n        return 1\n'
VIEWS = '"""v1"""\nfrom .models import Base\n\n\nclass View(Base):\n    def show(self):\n' \
        "        return self.run()\n"
TREE = {"pkg/__init__.py": "", "pkg/models.py": MODELS, "pkg/views.py": VIEWS}


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def setUpModule():
    # The question ends at the provider, which nobody answers, right after the sweep.
    global _env
    _env = env(TOLVAR_CACHE_KEY=TEST_CACHE_KEY, ANTHROPIC_API_KEY="k",
               ANTHROPIC_BASE_URL=f"http://127.0.0.1:{closed_port()}")
    _env.__enter__()


def tearDownModule():
    _env.__exit__(None, None, None)


def cache_file(tree):
    return tree.path(".tolvar/incremental_cache.json")


def saved_tree(test):
    """A tree whose saved cache holds models.py as "m1" while the file on disk, under the
    same stat, says "mX": the index after a question shows whether the cache was used."""
    tree = Tree(test, TREE)
    warm = session(tree.root)
    murvik._reindex_after_write(warm, None, tree.root)
    murvik.save_incremental_cache(warm)
    tree.rewrite_same_stat("pkg/models.py", MODELS.replace("m1", "mX"))
    return tree, warm


def chat(tree):
    return murvik.ChatSession(strelka2.analyze_directory(tree.root), "sonnet", tree.root,
                              edit_config={"root": tree.root})


def first_question(s):
    try:
        s.ask("where is the entry point?")
    except murvik.APIError:
        pass
    murvik._wait_for_checkpoints()  # the question's save, before the tree goes
    return s.index.raw


class PrefetchTest(unittest.TestCase):
    def test_files_changed_after_the_prefetch_are_still_seen(self):
        tree, _ = saved_tree(self)
        s = chat(tree)
        murvik._wait_for_cache_prefetches()
        tree.write("pkg/views.py", VIEWS.replace("v1", "v2"))
        tree.remove("pkg/__init__.py")
        tree.write("pkg/extra.py", '"""e1"""\n')
        out = first_question(s)
        self.assertEqual(source_of(out, "pkg/models.py"), "m1")  # from the saved cache
        self.assertEqual(source_of(out, "pkg/views.py"), "v2")
        self.assertEqual(source_of(out, "pkg/extra.py"), "e1")
        self.assertNotIn("pkg/__init__.py", [f["path"] for f in out["files"]])

    def test_the_question_gets_the_cache_as_it_is_then(self):
        def save_late(tree, warm):
            os.remove(cache_file(tree))
            return lambda: murvik.save_incremental_cache(warm)

        def damage(tree, warm):
            return lambda: open(cache_file(tree), "wb").write(b"QMK1" + bytes(64))

        def other_key(tree, warm):
            return lambda: os.environ.__setitem__("TOLVAR_CACHE_KEY", OTHER_KEY)

        def right_key_late(tree, warm):
            os.environ["TOLVAR_CACHE_KEY"] = OTHER_KEY
            return lambda: os.environ.__setitem__("TOLVAR_CACHE_KEY", TEST_CACHE_KEY)

        def state_dir_link(tree, warm):
            elsewhere = Tree(self)
            shutil.copytree(tree.path(".tolvar"), elsewhere.path(".tolvar"))

            def swap():
                shutil.rmtree(tree.path(".tolvar"))
                os.symlink(elsewhere.path(".tolvar"), tree.path(".tolvar"))
            return swap

        # (what changes between the session's making and its question, the models.py seen)
        rows = [(save_late, "m1"), (damage, "mX"), (other_key, "mX"), (right_key_late, "m1"),
                (state_dir_link, "mX")]
        for change, seen in rows:
            with self.subTest(change.__name__), env(TOLVAR_CACHE_KEY=TEST_CACHE_KEY):
                tree, warm = saved_tree(self)
                later = change(tree, warm)
                s = chat(tree)
                murvik._wait_for_cache_prefetches()
                later()
                with captured_stderr():
                    out = first_question(s)
                self.assertEqual(source_of(out, "pkg/models.py"), seen)
                self.assertEqual(source_of(out, "pkg/views.py"), "v1")

    def test_a_saved_cache_the_run_fails_on_is_a_miss(self):
        tree, warm = saved_tree(self)
        packed = murvik._pack_incremental_cache(warm._parse_cache)
        del packed["results"][tree.path("pkg/models.py")]["path"]
        with open(cache_file(tree), "w") as f:  # plaintext, as an older save
            json.dump(packed, f)
        s = chat(tree)
        with captured_stderr() as err:
            out = first_question(s)
        self.assertEqual(source_of(out, "pkg/models.py"), "mX")
        self.assertIn("[tolvar-incremental] v2 failed (KeyError", err.getvalue())

    def test_the_v1_path_and_a_host_s_own_cache_take_nothing_from_it(self):
        tree, warm = saved_tree(self)
        with env(TOLVAR_INCREMENTAL_TABLES="0"):
            self.assertEqual(source_of(first_question(chat(tree)), "pkg/models.py"), "mX")
        s = chat(tree)
        murvik._wait_for_cache_prefetches()
        with env(TOLVAR_INCREMENTAL_TABLES="0"):
            self.assertEqual(source_of(first_question(s), "pkg/models.py"), "mX")
        # A host's cache from a session that parsed "mX": it wins over the saved "m1".
        other = session(tree.root)
        murvik._incremental_analyze_v1(other, tree.root)
        own = other._parse_cache
        s = chat(tree)
        s._parse_cache = own
        self.assertEqual(source_of(first_question(s), "pkg/models.py"), "mX")
        self.assertIs(s._parse_cache, own)

    def test_a_session_dropped_before_its_question(self):
        tree, _ = saved_tree(self)
        for _ in range(8):
            chat(tree)
        gc.collect()
        murvik._wait_for_cache_prefetches()
        # An interpreter that exits while the load runs waits for it.
        script = (
            "import sys, strelka2, murvik\n"
            "root = sys.argv[1]\n"
            "data = strelka2.analyze_directory(root)\n"
            "keep = murvik.ChatSession(data, 'sonnet', root, edit_config={'root': root})\n"
            "murvik.ChatSession(data, 'sonnet', root, edit_config={'root': root})\n")
        run = subprocess.run([sys.executable, "-c", script, tree.root], capture_output=True,
                             text=True, env=dict(os.environ, TOLVAR_CACHE_KEY=TEST_CACHE_KEY))
        self.assertEqual((run.returncode, run.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
