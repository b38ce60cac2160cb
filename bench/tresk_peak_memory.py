"""Peak memory of the web anchor index's command line against the bytes it reads.

    python3 bench/tresk_peak_memory.py [DIR ...]

Runs build/bin/tresk on each directory (by default the installed HTML documentation:
/usr/share/doc, and a toolchain's generated API documentation when one is installed) and
on a one-line style sheet of 50 MB made in a temporary directory, and prints per input the
bytes of the files the walk reads, the peak resident memory, their ratio (the goal is at
most 4), the time, and how many files were left out as data blobs or over their parse
budget. The parse budget bounds each file's parse time, whatever the file holds.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TRESK = ROOT / "build" / "bin" / "tresk"
SUFFIXES = {".html", ".htm", ".css", ".js", ".mjs", ".py"}
SKIP = {".git", ".venv", "node_modules", "__pycache__", "backups", "ui_backups"}


def input_bytes(target):
    """Bytes of the regular files the walk reads (links to files inside the root count)."""
    if os.path.isfile(target):
        return os.path.getsize(target)
    total = 0
    for dirpath, dirnames, filenames in os.walk(target):
        dirnames[:] = [d for d in dirnames if d not in SKIP]
        for name in filenames:
            if os.path.splitext(name)[1].lower() in SUFFIXES:
                try:
                    total += os.stat(os.path.join(dirpath, name)).st_size
                except OSError:
                    pass
    return total


def measure(target, out, tmp):
    # GNU time runs tresk from a small process of its own: a child forked from this one
    # would report this process's own peak when it is larger.
    report = os.path.join(tmp, "time.txt")
    start = time.monotonic()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, TRESK, target, "--out", out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.monotonic() - start
    with open(report) as f:
        peak = int(f.read().split()[-1]) * 1024
    with open(out, "rb") as f:
        art = json.load(f)
    reasons = {}
    for row in art.get("unindexed", []):
        reasons[row["reason"]] = reasons.get(row["reason"], 0) + 1
    return {"status": status, "peak": peak, "seconds": seconds, "files": len(art["files"]),
            "left_out": reasons, "output": os.path.getsize(out)}


def main():
    targets = sys.argv[1:] or ["/usr/share/doc", *sorted(glob.glob(
        os.path.expanduser("~/.rustup/toolchains/stable-*/share/doc/rust/html/std")))[:1]]
    with tempfile.TemporaryDirectory() as tmp:
        css = os.path.join(tmp, "one-line.css")
        with open(css, "w") as f:
            f.write(".a { color: red }" * (50 * 2**20 // 17))
        out = os.path.join(tmp, "out.json")
        print(f"{'input':<60} {'MB read':>8} {'peak MB':>8} {'ratio':>6} {'s':>6}  files, left out")
        for target in [t for t in targets if os.path.exists(t)] + [css]:
            n = input_bytes(target)
            r = measure(target, out, tmp)
            label = target if target != css else "one-line CSS of 50 MB"
            print(f"{label[-60:]:<60} {n / 2**20:8.1f} {r['peak'] / 2**20:8.1f} "
                  f"{r['peak'] / max(n, 1):6.2f} {r['seconds']:6.1f}  {r['files']}, "
                  f"{r['left_out'] or 'none'} (status {r['status']}, output {r['output'] / 2**20:.1f} MB)")


if __name__ == "__main__":
    main()
