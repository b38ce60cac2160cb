"""Where the calls of a real tree land: the ten most called definitions of its map.

Builds the map of a source tree (by default the interpreter's standard library) through
the strelka2 module and prints the ten definitions with the most call sites, then the
number of edges, of call sites and of resolved import records, each beside the figures of
the map compiler before built-in, local and outside-imported names were kept off project
definitions (the standard library's map at commit e2d4df8), or beside a map given with
--before. Every entry of the "after" list should be a definition those calls really reach.

    PYTHONPATH=build/python python3.13 bench/call_precision.py [TREE] [--before MAP.json]
"""
import argparse
import collections
import json
import pathlib
import sysconfig

import strelka2

# The standard library of Python 3.13.0 (/root/.pyenv/versions/3.13.0/lib/python3.13).
STDLIB_BEFORE = {
    "edges": 58660,
    "sites": 94605,
    "resolved_imports": 6041,
    "imports": 15568,
    "top": [
        ("site-packages/pip/_vendor/rich/pretty.py::list#Function", 2908),
        ("locale.py::str#Function", 2810),
        ("operator.py::eq#Function", 1791),
        ("site-packages/pip/_vendor/rich/pretty.py::set#Function", 1554),
        ("textwrap.py::dedent#Function", 809),
        ("site-packages/pip/_vendor/rich/pretty.py::dict#Function", 798),
        ("_pydecimal.py::Decimal#Class", 781),
        ("test/string_tests.py::BaseTest#Class.checkequal#Method", 709),
        ("site-packages/pip/_vendor/rich/pretty.py::tuple#Function", 491),
        ("test/test_argparse.py::NS#Class", 488),
    ],
}


def figures(artifact):
    sites = collections.Counter()
    for edge in artifact["edges"]:
        sites[edge["callee"]] += len(edge["sites"])
    imports = [i for f in artifact["files"] for i in f.get("imports", [])]
    return {
        "edges": len(artifact["edges"]),
        "sites": sum(sites.values()),
        "resolved_imports": sum(1 for i in imports if i.get("resolved")),
        "imports": len(imports),
        "top": sites.most_common(10),
    }


def main():
    stdlib = pathlib.Path(sysconfig.get_paths()["stdlib"])
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tree", nargs="?", default=str(stdlib))
    ap.add_argument("--before", help="a map of the same tree to compare with")
    args = ap.parse_args()

    tree = pathlib.Path(args.tree).resolve()
    if args.before:
        with open(args.before, encoding="utf-8") as f:
            before = figures(json.load(f))
    elif tree == stdlib.resolve():
        before = STDLIB_BEFORE
    else:
        before = None
    after = figures(strelka2.analyze_directory(tree))

    print("tree:", tree)
    for label, fig in (("before", before), ("after", after)):
        if fig is None:
            continue
        print("\nmost called definitions, %s:" % label)
        for callee, n in fig["top"]:
            print("  %6d  %s" % (n, callee))
    print("\n%-18s %10s %10s" % ("", "before", "after"))
    for key in ("edges", "sites", "resolved_imports", "imports"):
        print("%-18s %10s %10d" % (key.replace("_", " "), before[key] if before else "-",
                                   after[key]))


if __name__ == "__main__":
    main()
