"""Helpers of the strelka2 tests: analyse a small source written to a temporary tree."""
import os
import tempfile

import strelka2


def analyze(source, name="m.py"):
    """The per-file record of `source` (text or bytes) saved as `name` under a fresh root."""
    with tempfile.TemporaryDirectory(prefix="strelka2-test-") as root:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(source if isinstance(source, bytes) else source.encode("utf-8"))
        return strelka2.analyze_file(path, root)


def outline(items):
    """Items as 'qualified_name' strings, children in parentheses: 'A#Class(A#Class.f#Method)'."""
    parts = []
    for it in items:
        text = it["qualified_name"]
        if it["children"]:
            text += "(" + outline(it["children"]) + ")"
        parts.append(text)
    return ", ".join(parts)


def flat(items):
    """Every item of a tree, each before its children."""
    out = []
    for it in items:
        out.append(it)
        out.extend(flat(it["children"]))
    return out


def item(record, qualified_name):
    """The one item of the record's structure with that qualified name."""
    found = [it for it in flat(record["structure"]) if it["qualified_name"] == qualified_name]
    if len(found) != 1:
        raise AssertionError(f"{len(found)} items named {qualified_name!r} in {outline(record['structure'])}")
    return found[0]
