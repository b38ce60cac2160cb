"""The index the edit tools leave after each write or rollback against a fresh index over
the same artifact, and after each write that artifact against the batch map: a seeded
sequence of line edits, creations, deletions and rollbacks over a small project in every
analysed language."""
import json
import os
import random
import shutil
import sys
import tempfile
import types
import unittest

import murvik
import strelka2

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "murvik"))
from test_reanalysis import EVERY_LANGUAGE, NAMES  # noqa: E402

# Every table a host can read, but the web records the tools carry over on purpose.
TABLES = ("enriched", "raw", "skims_full", "nodes", "edges", "third_party", "other_files",
          "source_root", "imports_by_file", "callers_of", "callees_of", "edge_sites",
          "candidate_edges", "candidates_by_caller", "candidate_callers_of", "bases_of",
          "subclasses_of", "references", "referenced_by", "references_out", "children_of",
          "overridden_by", "dispatch_bases_of", "dispatch_hubs", "dispatch_callers_of",
          "dispatch_callees_of", "defs", "flow", "external_calls", "unlisted_calls",
          "unindexed", "skipped_dirs", "module_defs", "bindings", "binding_names",
          "file_lines", "file_language", "files_meta", "module_id_by_path", "mention_index")
INVENTORY = ("other_files", "unindexed", "unindexed_total", "skipped_dirs")
QUERIES = ("get_definition", "get_callers", "get_hierarchy", "search_symbols")


def without_state_dir(artifact):
    """The artifact's text but for the project's state directory among the skipped ones:
    a write's ledger makes it only after the write's re-analysis."""
    a = dict(artifact)
    skipped = [d for d in a.pop("skipped_dirs", []) if d != ".tolvar"]
    if skipped:
        a["skipped_dirs"] = skipped
    return json.dumps(a)


class WriteSequenceTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.mkdtemp(prefix="tolvar-differential-")
        self.addCleanup(shutil.rmtree, tmp, True)
        self.root = os.path.realpath(tmp)
        for rel, text in EVERY_LANGUAGE.items():
            self.write(rel, text)
        ix = murvik.CodeIndex(strelka2.analyze_directory(self.root), self.root)
        self.s = types.SimpleNamespace(edit_config={"root": self.root}, index=ix, narration=[],
                                       _scope_card_shown=False, _touched_scopes=[],
                                       edited_originals={}, turn_committed_write=False)
        self.s._record_narration = self.s.narration.append

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def tool(self, name, **tool_input):
        return murvik.run_index_tool(self.s.index, name, tool_input, session=self.s)

    def code_files(self):
        return sorted(f["path"] for f in self.s.index.raw["files"])

    def step(self, rng, n):
        files = self.code_files()
        op = rng.random()
        if op < 0.1:
            # A question's re-analysis: the files as they are, or one only touched.
            if op < 0.05:
                path = os.path.join(self.root, rng.choice(files))
                st = os.stat(path)
                os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))
            return {"question": murvik._reindex_after_write(self.s, self.s.index, self.root)}
        if op < 0.25 and self.s.edit_snapshots:
            return self.tool("rollback_edit", steps=rng.randint(1, 2))
        if op < 0.25:
            rel = rng.choice(files)
            stem, ext = os.path.splitext(rel)
            with open(os.path.join(self.root, rel), encoding="utf-8") as f:
                return self.tool("create_file", path=f"{stem}_new{n}{ext}", content=f.read())
        if op < 0.35 and len(files) > 4:
            return self.tool("delete_file", path=rng.choice(files))
        rel = rng.choice(files)
        with open(os.path.join(self.root, rel), encoding="utf-8") as f:
            lines = f.read().split("\n")
        at = rng.randrange(max(1, len(lines) - 1))
        name = rng.choice(NAMES)
        line = lines[at].replace(name, name + "2") if name in lines[at] else lines[at] + " "
        return self.tool("edit_lines", path=rel, start_line=at + 1, content=line)

    def assert_fresh(self, label, against_batch):
        live = self.s.index
        fresh = murvik.CodeIndex(json.loads(json.dumps(live.raw)), self.root)
        for table in TABLES:
            self.assertEqual(getattr(live, table), getattr(fresh, table), f"{label}: {table}")
        for query in QUERIES:
            for name in NAMES:
                key = "query" if query == "search_symbols" else "name_or_id"
                self.assertEqual(murvik.run_index_tool(live, query, {key: name}),
                                 murvik.run_index_tool(fresh, query, {key: name}),
                                 f"{label}: {query} {name}")
        if not against_batch:
            return
        self.assertEqual(without_state_dir(live.raw),
                         without_state_dir(murvik._incremental_analyze(None, self.root)),
                         f"{label}: the artifact with its inventory")
        core = {k: v for k, v in live.raw.items() if k not in INVENTORY}
        batch = strelka2.analyze_directory(self.root)
        for k in INVENTORY:
            batch.pop(k, None)
        self.assertEqual(json.dumps(core), json.dumps(batch), f"{label}: the artifact")

    def test_every_write_and_rollback_leaves_the_index_a_fresh_build_gives(self):
        rng = random.Random(29)
        for n in range(60):
            result = self.step(rng, n)
            if "question" in result:
                result = {}
            self.assertNotIn("failed; check the input shape", json.dumps(result), f"step {n}")
            # A rollback puts back the index of its snapshot, which predates a deletion
            # made since; the next write's re-analysis follows the disk again.
            self.assert_fresh(f"step {n}", "rolled_back_steps" not in result)
            if "rolled_back_steps" in result:
                # The question after it brings the map back to the disk.
                murvik._reindex_after_write(self.s, self.s.index, self.root)
                self.assert_fresh(f"step {n}, the question after it", True)


if __name__ == "__main__":
    unittest.main()
