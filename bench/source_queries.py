"""The code index's text search and web anchor queries on a real tree.

A copy of the tree (by default the interpreter's standard library) is mapped with
build/bin/strelka2 and indexed with its source root. Timed:
- grep for a common identifier (default `self`): the first call of a fresh index (which
  builds no web anchor index), then the median of repeated calls, against `grep -n` of the
  same pattern over the same files (the indexed files, then the markup files) writing its
  output to a pipe that is read, as a ratio (GNU grep writing to /dev/null stops at the
  first match of each file, which would make it look faster than it is);
- the web anchor index of a fresh index (the first markup query), and that of the index
  that replaces it after a one-file write, which reuses the records of unchanged files.

    PYTHONPATH=build/python python3.13 bench/source_queries.py [TREE] [--pattern P] [--repeat N]
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sysconfig
import tempfile
import time

import murvik

EXE = pathlib.Path(__file__).resolve().parent.parent / "build" / "bin" / "strelka2"


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def median_time(fn, repeat):
    return statistics.median(timed(fn)[0] for _ in range(max(1, repeat)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tree", nargs="?", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--pattern", default="self")
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree")
        shutil.copytree(args.tree, root, symlinks=True,
                        ignore=shutil.ignore_patterns("__pycache__"))
        out = os.path.join(tmp, "map.json")
        subprocess.run([str(EXE), root, "--out", out], check=True, stdout=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as f:
            data = json.load(f)
        ix = murvik.CodeIndex(data, root)

        first, result = timed(lambda: ix.grep(args.pattern))
        warm = median_time(lambda: ix.grep(args.pattern), args.repeat)
        cold_markup, web = timed(ix.markup)
        files = [m["path"] for m in ix.files_meta]
        listed = set(files)
        files += [p for p in web["files"] if p not in listed]
        listing = "\0".join(files).encode()

        def plain_grep():
            subprocess.run(["xargs", "-0", "grep", "-n", "--", args.pattern], cwd=root,
                           input=listing, stdout=subprocess.PIPE, check=False)

        baseline = median_time(plain_grep, args.repeat)
        print(f"tree                        {args.tree} ({len(files)} files searched)")
        print(f"grep {args.pattern!r}: {result['count']} hits")
        print(f"  first call                {first:8.3f} s")
        print(f"  median of {args.repeat}              {warm:8.3f} s")
        print(f"  grep -n to a pipe         {baseline:8.3f} s")
        print(f"  ratio                     {warm / baseline:8.2f}")

        victim = next(p for p in files if p.endswith(".py"))
        with open(os.path.join(root, victim), "a", encoding="utf-8") as f:
            f.write("\n# touched\n")
        fresh = murvik._reindex_after_write(None, ix, root)
        after_write, _ = timed(fresh.markup)
        print(f"web anchor index, fresh     {cold_markup:8.3f} s  ({len(web['files'])} files)")
        print(f"  after a one-file write    {after_write:8.3f} s")


if __name__ == "__main__":
    main()
