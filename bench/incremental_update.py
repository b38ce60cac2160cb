"""Incremental update against a batch run, through the strelka2 module.

On a real source tree (by default the interpreter's standard library, the tree of the map
throughput benchmark): the time of a batch analyze_directory, then of incremental_apply
after one file's body changed (names untouched), with the parse cache and the state
warmed by a cold start. Prints each time and the ratio apply/batch last.

    PYTHONPATH=build/python python3.13 bench/incremental_update.py [TREE] [--file REL]
"""
import argparse
import os
import pathlib
import re
import sys
import sysconfig
import tempfile
import time

import strelka2

INVENTORY = ("other_files", "unindexed", "unindexed_total", "skipped_dirs")
RETURN_LINE = re.compile(r"^([ \t]+return )(.+)$", re.M)


def parse_cache(root):
    ordered, cache = [], {}
    for path in map(str, strelka2.iter_files(root)):
        status, record = strelka2.classify_and_analyze(path, root)
        if status == "ok":
            ordered.append(path)
            cache[path] = record
    return ordered, cache


def body_changed_record(root, key):
    """The record of `key` after a body edit that keeps every name: the first return
    value of a nested block gains a parenthesis pair. Parsed from a copy elsewhere."""
    rel = os.path.relpath(key, root)
    text = pathlib.Path(key).read_text(encoding="utf-8", errors="replace")
    edited, n = RETURN_LINE.subn(r"\1(\2)", text, count=1)
    if n == 0:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        copy = pathlib.Path(tmp, rel)
        copy.parent.mkdir(parents=True, exist_ok=True)
        copy.write_text(edited, encoding="utf-8")
        status, record = strelka2.classify_and_analyze(str(copy), tmp)
    return record if status == "ok" else None


def pick_file(root, ordered, wanted):
    if wanted:
        key = os.path.join(root, wanted)
        return key if key in ordered else None
    # A mid-sized Python module outside the test suite.
    for key in ordered:
        rel = os.path.relpath(key, root)
        if key.endswith(".py") and not rel.startswith("test") and 20_000 < os.path.getsize(key) < 60_000:
            return key
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tree", nargs="?", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--file", help="the file to edit, relative to the tree")
    args = ap.parse_args()
    root = str(pathlib.Path(args.tree).resolve())

    t0 = time.perf_counter()
    batch = strelka2.analyze_directory(root)
    t_batch = time.perf_counter() - t0
    print(f"tree: {root}: {len(batch['files'])} files indexed")
    print(f"batch analyze_directory: {t_batch:.3f} s")

    ordered, cache = parse_cache(root)
    state = strelka2.incremental_state()
    t0 = time.perf_counter()
    cold = strelka2.incremental_apply(state, ordered, cache, set(ordered), set(), root)
    print(f"cold incremental_apply (no parsing): {time.perf_counter() - t0:.3f} s")
    for key in INVENTORY:
        batch.pop(key, None)
    if cold != batch:
        print("warning: the cold start differs from the batch artifact", file=sys.stderr)

    key = pick_file(root, ordered, args.file)
    record = body_changed_record(root, key) if key else None
    if record is None:
        sys.exit("no file with an editable body found")
    cache[key] = record
    t0 = time.perf_counter()
    strelka2.incremental_apply(state, ordered, cache, {key}, set(), root)
    t_apply = time.perf_counter() - t0
    print(f"one body change ({os.path.relpath(key, root)}): incremental_apply {t_apply:.3f} s")
    print(f"ratio apply/batch: {t_apply / t_batch:.4f}")


if __name__ == "__main__":
    main()
