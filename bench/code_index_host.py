"""Code index construction from a host artifact, conversion included, against the map build.

The map of a real tree (by default the interpreter's standard library, the tree of the
map throughput benchmark) is built with build/bin/strelka2 on one thread and read back
with json.load, as a host holds it; then murvik.CodeIndex(data) is timed (the conversion
of the host's dict into the native artifact, once, and the native construction), and the
first use of the host views (all tables in one conversion). Prints each time and the
construction / map build ratio last.

    PYTHONPATH=build/python python3.13 bench/code_index_host.py [TREE] [--repeat N]
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sysconfig
import tempfile
import time

import murvik

EXE = pathlib.Path(__file__).resolve().parent.parent / "build" / "bin" / "strelka2"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tree", nargs="?", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--exe", default=str(EXE))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "map.json"
        t0 = time.perf_counter()
        subprocess.run([args.exe, args.tree, "--out", str(out)], check=True,
                       env={**os.environ, "TOLVAR_JOBS": "1"}, stdout=subprocess.DEVNULL)
        map_seconds = time.perf_counter() - t0
        with open(out, encoding="utf-8") as f:
            data = json.load(f)
    print(f"map build (one thread)     {map_seconds:8.3f} s  {args.tree}")

    builds = []
    for _ in range(max(1, args.repeat)):
        t0 = time.perf_counter()
        index = murvik.CodeIndex(data)
        builds.append(time.perf_counter() - t0)
    build = statistics.median(builds)
    print(f"CodeIndex(data)            {build:8.3f} s  (median of {len(builds)}, best "
          f"{min(builds):.3f} s; {len(data['files'])} files)")
    t0 = time.perf_counter()
    index.nodes  # noqa: B018 - the first view makes all of them
    print(f"first host view            {time.perf_counter() - t0:8.3f} s  ({len(index.nodes)} nodes)")
    print(f"construction / map build   {100 * build / map_seconds:8.1f} %")


if __name__ == "__main__":
    main()
