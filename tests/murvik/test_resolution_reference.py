"""The index's precomputed lookups against the ladder of rules run plainly over every node,
on the map of this repository's own test tree and on ids of unusual shapes."""
import os
import unittest
from pathlib import Path

import strelka2
from murvik import CodeIndex

from _artifacts import artifact, file, item

strip = strelka2.strip_uid_tags


def reference_resolve(ix, text):
    nodes = ix.nodes
    if text in nodes:
        return [text]

    def scan(pred):
        return [i for i in nodes if pred(i)]

    if "::" in text:
        needle = text.replace("\\", "/").lower()

        def form_ok(form):
            return form == needle or form.endswith("/" + needle)
        hits = scan(lambda i: form_ok(i.replace("\\", "/").lower())
                    or form_ok(strip(i).replace("\\", "/").lower()))
        if hits:
            return hits
    needle = text.lower()
    label = lambda i: (nodes[i].get("label") or "").lower()
    hits = scan(lambda i: label(i) == needle)
    if hits:
        return hits
    if "." in text:
        def qual_ok(q):
            return q == needle or q.endswith("." + needle)
        hits = scan(lambda i: qual_ok(i.split("::", 1)[1].lower())
                    or qual_ok(strip(i.split("::", 1)[1]).lower()))
        if hits:
            return hits
    hits = scan(lambda i: needle in label(i))
    if hits:
        return hits
    if text in ix.module_id_by_path:
        return [ix.module_id_by_path[text]]
    found = ix._resolve_line_locator(text)
    return [found] if found else []


def queries(ix, step):
    for n, (node_id, meta) in enumerate(ix.nodes.items()):
        if n % step:
            continue
        label, path = meta["label"], meta["path"]
        qual = node_id.split("::", 1)[1]
        yield from (node_id, label, label.upper(), label[: len(label) // 2 + 1], path,
                    f"{path}:{meta['start_line'] + 1}", strip(qual), strip(node_id).split("/", 1)[-1],
                    node_id.split("/")[-1], qual.rsplit(".", 1)[-1], "::" + qual,
                    path.replace("/", "\\") + "::" + strip(qual))


class AgainstTheLadder(unittest.TestCase):
    def check(self, ix, texts):
        for text in texts:
            self.assertEqual(ix._resolve(text), reference_resolve(ix, text), text)

    def test_the_map_of_the_test_tree(self):
        root = Path(os.environ.get("TOLVAR_SOURCE_DIR", "../..")) / "tests"
        ix = CodeIndex(strelka2.analyze_directory(root))
        self.assertGreater(len(ix.nodes), 500)
        self.check(ix, queries(ix, 7))

    def test_unusual_ids(self):
        ix = CodeIndex(artifact(
            file("web/site.css", item("a/b#Symbol", "CssRule", 1, 2, name="a/b"),
                 item(".x/y.z#Symbol", "CssRule", 3, 4, name=".x/y.z")),
            file("w\\in.py", item("K#Class.f#Method1", "Method", 1, 2)),
            file("dir#Class/m.py", item("f#Function0", start=1, end=2)),
            file("x/a.b/c.py", item("a.b#Function0", start=1, end=3)),
        ))
        texts = ["site.css::a/b", "b::x", "css::a/b", "web/site.css::.x/y.z", "y.z", "x/y.z",
                 "in.py::K.f", "W/IN.PY::k#class.f#method1", "m.py::f", "dir/m.py::f",
                 "dir#Class/m.py::f#Function0", "c.py::a.b", "a.b", "b", "::f", "::", ""]
        self.check(ix, texts)


if __name__ == "__main__":
    unittest.main()
