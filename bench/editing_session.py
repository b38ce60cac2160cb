"""The editing loop against the batch map build, through murvik.ChatSession and run_index_tool.

On a copy of a real source tree (by default the interpreter's standard library), in one run:
the batch map build by build/bin/strelka2 (median of --repeat runs, in a child), then an
editing session as a host drives it: the first question without a parse cache on disk and,
in a second session, with one; kept one-function `edit_lines` writes (the first of the
session, then the later ones); the first query after each write; `rollback_edit` of every
write and the first query after it; the cost of a question on which the checkpoint save is
due; the session's peak memory beside the map build's. Each figure is printed with its
ratio to the batch build. The question goes to a provider address nobody listens on, so
`ask` ends with APIError right after the work it does before asking the model.

    PYTHONPATH=build/python python3.13 bench/editing_session.py [TREE] [--work DIR] [--repeat N]
"""
import argparse
import json
import os
import pathlib
import re
import resource
import secrets
import shutil
import socket
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time

import murvik

RETURN_LINE = re.compile(r"^([ \t]+)return (\w[^\n#]*)$")
DEF_LINE = re.compile(r"^([ \t]*)def \w+\(.*\):\s*$")
WRITES = 4
CACHE_NAME = pathlib.Path(".tolvar", "incremental_cache.json")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peak_mb(who):
    return resource.getrusage(who).ru_maxrss / 1024


def build_map(exe, tree, out, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        subprocess.run([exe, tree, "--out", out], check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def ask(session):
    """Seconds until the question reaches the (absent) model."""
    t0 = time.perf_counter()
    try:
        session.ask("where is the entry point?")
    except murvik.APIError:
        pass
    return time.perf_counter() - t0


def wait_for_save(path, after, limit=120.0):
    """Waits until the cache file was replaced after `after` (a save may run off the
    question's path); the seconds waited."""
    t0 = time.perf_counter()
    while time.perf_counter() - t0 < limit:
        try:
            if path.stat().st_mtime_ns > after:
                return time.perf_counter() - t0
        except FileNotFoundError:
            pass
        time.sleep(0.02)
    sys.exit(f"no checkpoint appeared at {path}")


def edit_targets(artifact, root):
    """(path, line, new text, locator) of WRITES one-line edits in distinct functions of one
    mid-sized module: a returned value gains a parenthesis pair. Found in the text, so that
    no host view of the index's tables is made (freeing one is host work after a write)."""
    for rel in sorted(f["path"] for f in artifact["files"]):
        if not rel.endswith(".py") or rel.startswith("test"):
            continue
        full = os.path.join(root, rel)
        if not 20_000 < os.path.getsize(full) < 60_000:
            continue
        lines = pathlib.Path(full).read_text(encoding="utf-8").split("\n")
        picked, in_def = [], None
        for n, line in enumerate(lines, 1):
            d = DEF_LINE.match(line)
            if d:
                in_def = len(d.group(1))
                continue
            m = RETURN_LINE.match(line)
            if m and in_def is not None and len(m.group(1)) > in_def:
                picked.append((rel, n, f"{m.group(1)}return ({m.group(2)})", f"{rel}:{n}"))
                in_def = None
                if len(picked) == WRITES:
                    return picked
    sys.exit("no module with enough editable functions")


def tool(session, name, **tool_input):
    return murvik.run_index_tool(session.index, name, tool_input, session=session)


def first_query(session, locator):
    t0 = time.perf_counter()
    tool(session, "get_callers", name_or_id=locator)
    return time.perf_counter() - t0


def report(label, seconds, base):
    print(f"{label:<58} {seconds:8.3f} s   {seconds / base:6.2f}x map")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tree", nargs="?", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--work", help="directory for the copy (default: a temporary one)")
    ap.add_argument("--repeat", type=int, default=3, help="map builds to take the median of")
    ap.add_argument("--exe", default=str(pathlib.Path(__file__).resolve().parent.parent
                                         / "build" / "bin" / "strelka2"))
    args = ap.parse_args()

    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="tolvar-editing-"))
    work.mkdir(parents=True, exist_ok=True)
    root = str((work / "tree").resolve())
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(args.tree, root, symlinks=True, ignore=shutil.ignore_patterns("__pycache__"))
    os.environ["ANTHROPIC_BASE_URL"] = f"http://127.0.0.1:{closed_port()}"
    os.environ["ANTHROPIC_API_KEY"] = "bench"
    os.environ["TOLVAR_CACHE_KEY"] = secrets.token_hex(32)
    try:
        out = str(work / "map.json")
        t_map = build_map(args.exe, root, out, args.repeat)
        map_mb = peak_mb(resource.RUSAGE_CHILDREN)

        def load_map():  # as a host does, holding no copy beside the session's
            with open(out, encoding="utf-8") as f:
                return json.load(f)

        artifact = load_map()
        targets = edit_targets(artifact, root)
        print(f"tree: {args.tree} ({len(artifact['files'])} files indexed), copy at {root}")
        print(f"{'batch map build, build/bin/strelka2 (median)':<58} {t_map:8.3f} s")

        cache = pathlib.Path(root, CACHE_NAME)
        config = {"root": root}
        s = murvik.ChatSession(artifact, "sonnet", root, edit_config=config)
        del artifact
        report("first question, no cache on disk", ask(s), t_map)
        waited = wait_for_save(cache, 0)
        print(f"  (checkpoint on disk {waited:.3f} s after the question returned)")

        print(f"edits: {WRITES} functions of {targets[0][0]}")
        write_times, query_times = [], []
        for rel, line, text, locator in targets:
            t0 = time.perf_counter()
            r = tool(s, "edit_lines", path=rel, start_line=line, content=text)
            write_times.append(time.perf_counter() - t0)
            if "applied" not in r:
                sys.exit(f"the edit was not kept: {r}")
            query_times.append(first_query(s, locator))
        report("edit_lines, first write of the session", write_times[0], t_map)
        report(f"edit_lines, writes 2-{WRITES} (median)", statistics.median(write_times[1:]), t_map)
        print(f"{'first query after a write (max)':<58} {max(query_times) * 1000:8.1f} ms")

        t0 = time.perf_counter()
        r = tool(s, "rollback_edit", steps=WRITES)
        t_rollback = time.perf_counter() - t0
        if "error" in r:
            sys.exit(f"the rollback failed: {r}")
        report(f"rollback_edit of {WRITES} writes", t_rollback, t_map)
        print(f"{'first query after the rollback':<58} "
              f"{first_query(s, targets[0][3]) * 1000:8.1f} ms")

        # A question with nothing changed on disk, then one on which the checkpoint is due.
        t_plain = ask(s)
        s._last_cache_save = 0.0
        before = cache.stat().st_mtime_ns
        t_due = ask(s)
        wait_for_save(cache, before)
        print(f"{'question, nothing changed':<58} {t_plain:8.3f} s")
        print(f"{'question with the checkpoint due (wait on its path)':<58} "
              f"{max(0.0, t_due - t_plain):8.3f} s")
        session_mb = peak_mb(resource.RUSAGE_SELF)
        del s, r

        s2 = murvik.ChatSession(load_map(), "sonnet", root, edit_config=config)
        report("first question, cache on disk", ask(s2), t_map)
        del s2
        print(f"{'peak memory of the editing session (host objects included)':<58} "
              f"{session_mb:8.0f} MB   map build {map_mb:.0f} MB")
    finally:
        if os.path.exists(work / "map.json"):
            os.remove(work / "map.json")
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
