"""Opening and sealing the parse cache of a real source tree through the cipher module.

Makes the cache as an editing session does (a copy of the tree, the batch map, one question
through murvik.ChatSession, the checkpoint on disk), then times cipher.decrypt of the file
and cipher.encrypt of the value it holds as a host sees them (medians of --repeat, host
objects made and taken included), then runs build/bench/cache_cipher on it for the native
figures. With --work the copy and its cache are kept, so the same file can be timed again by
another build; the cache key is TOLVAR_CACHE_KEY (one is drawn, and printed, when it is not
set).

    PYTHONPATH=build/python python3.13 bench/cache_cipher.py [TREE] [--work DIR] [--repeat N]
"""
import argparse
import os
import pathlib
import secrets
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time

import cipher
import murvik

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import editing_session as es  # noqa: E402


def timed(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), result


def make_cache(tree, work, exe):
    root = work / "tree"
    cache = root / es.CACHE_NAME
    if cache.exists():
        return cache
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(tree, root, symlinks=True, ignore=shutil.ignore_patterns("__pycache__"))
    out = work / "map.json"
    subprocess.run([exe, str(root), "--out", str(out)], check=True, stdout=subprocess.DEVNULL)
    import json
    with open(out, encoding="utf-8") as f:
        artifact = json.load(f)
    os.remove(out)
    os.environ["ANTHROPIC_BASE_URL"] = f"http://127.0.0.1:{es.closed_port()}"
    os.environ["ANTHROPIC_API_KEY"] = "bench"
    s = murvik.ChatSession(artifact, "sonnet", str(root), edit_config={"root": str(root)})
    del artifact
    es.ask(s)
    es.wait_for_save(cache, 0)
    del s
    return cache


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tree", nargs="?", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--work", help="directory for the copy, kept (default: a temporary one)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--exe", default=str(pathlib.Path(__file__).resolve().parent.parent
                                         / "build" / "bin" / "strelka2"))
    args = ap.parse_args()
    if not os.environ.get("TOLVAR_CACHE_KEY"):
        os.environ["TOLVAR_CACHE_KEY"] = secrets.token_hex(32)
        print(f"TOLVAR_CACHE_KEY={os.environ['TOLVAR_CACHE_KEY']}")
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="tolvar-cache-cipher-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        data = make_cache(args.tree, work, args.exe).read_bytes()
        t_open, value = timed(lambda: cipher.decrypt(data), args.repeat)
        t_seal, sealed = timed(lambda: cipher.encrypt(value), args.repeat)
        print(f"{'cache file':<40} {len(data) / 2**20:8.1f} MB")
        print(f"{'cipher.decrypt of the file (median)':<40} {t_open:8.3f} s")
        print(f"{'cipher.encrypt of its value (median)':<40} {t_seal:8.3f} s"
              f"   ({len(sealed) / 2**20:.1f} MB)")
        del value, sealed
        native = pathlib.Path(args.exe).parent.parent / "bench" / "cache_cipher"
        if native.exists():
            subprocess.run([str(native), str(work / "tree"), str(args.repeat)], check=True)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
