"""How two maps of one tree differ in their calls: sites gained, lost and moved.

A call site is keyed by its caller and line. A site is gained when the second map resolves
it and the first did not, lost the other way round, and moved when both resolve it to
different definitions. Unresolved entries of the external-calls table are compared by
(scope, name): their reason or candidates changed, or the entry appeared or went away.

    python3.13 bench/compare_maps.py BEFORE.json AFTER.json [--examples N]
"""
import argparse
import collections
import json


def call_sites(artifact):
    """(caller, line) -> sorted tuple of callee ids, one per resolved call on that line."""
    sites = collections.defaultdict(list)
    for edge in artifact.get("edges", []):
        for site in edge["sites"]:
            sites[(edge["caller"], site["line"])].append(edge["callee"])
    return {k: tuple(sorted(v)) for k, v in sites.items()}


def external_entries(artifact):
    """(scope, name) -> (reason, candidates) for every entry of the external-calls table."""
    out = {}
    for scope, entries in artifact.get("external_calls", {}).items():
        for e in entries:
            out[(scope, e["name"])] = (e.get("reason"), tuple(e.get("candidates", ())))
    return out


def compare(before, after):
    a, b = call_sites(before), call_sites(after)
    report = {"gained": [], "lost": [], "moved": []}
    for key in sorted(set(a) | set(b)):
        old, new = a.get(key, ()), b.get(key, ())
        if old == new:
            continue
        gone = collections.Counter(old) - collections.Counter(new)
        came = collections.Counter(new) - collections.Counter(old)
        moved = min(sum(gone.values()), sum(came.values()))
        gone_l, came_l = sorted(gone.elements()), sorted(came.elements())
        for i in range(moved):
            report["moved"].append((key, gone_l[i], came_l[i]))
        for callee in gone_l[moved:]:
            report["lost"].append((key, callee, None))
        for callee in came_l[moved:]:
            report["gained"].append((key, None, callee))

    ea, eb = external_entries(before), external_entries(after)
    ext = collections.Counter()
    ext_examples = collections.defaultdict(list)
    for key in set(ea) | set(eb):
        old, new = ea.get(key), eb.get(key)
        if old == new:
            continue
        if old is None:
            kind = f"external added ({new[0] or 'outside'})"
        elif new is None:
            kind = f"external removed ({old[0] or 'outside'})"
        elif old[0] != new[0]:
            kind = f"reason {old[0] or 'outside'} -> {new[0] or 'outside'}"
        else:
            kind = f"candidates changed ({new[0]})"
        ext[kind] += 1
        ext_examples[kind].append((key, old, new))
    return report, ext, ext_examples


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--examples", type=int, default=0, help="print this many examples of each")
    args = ap.parse_args()
    with open(args.before, encoding="utf-8") as f:
        before = json.load(f)
    with open(args.after, encoding="utf-8") as f:
        after = json.load(f)
    report, ext, ext_examples = compare(before, after)
    for kind in ("gained", "lost", "moved"):
        print(f"sites {kind}: {len(report[kind])}")
        for (caller, line), old, new in report[kind][: args.examples]:
            print(f"    {caller}:{line}  {old or '-'}  ->  {new or '-'}")
    for kind, n in sorted(ext.items()):
        print(f"{kind}: {n}")
        for key, old, new in sorted(ext_examples[kind])[: args.examples]:
            print(f"    {key[0]}  {key[1]}  {old}  ->  {new}")


if __name__ == "__main__":
    main()
