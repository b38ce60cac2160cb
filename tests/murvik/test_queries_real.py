"""The queries on an artifact written by the map compiler's command line."""
import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from murvik import CodeIndex

EXE = Path(os.environ.get("TOLVAR_BUILD_DIR", "../../build")).resolve() / "bin" / "strelka2"

SOURCES = {
    "pkg/__init__.py": "",
    "pkg/util.py": "def clean(text):\n    return text.strip()\n",
    "pkg/store.py": (
        "import json\n"
        "from pkg.util import clean\n"
        "\n"
        "LIMIT = 10\n"
        "\n"
        "class Store:\n"
        "    def __init__(self, path):\n"
        "        self.path = path\n"
        "\n"
        "    def load(self, name):\n"
        "        data = open(self.path).read()\n"
        "        return clean(data)\n"
        "\n"
        "    def save(self, item):\n"
        "        json.dumps(item)\n"
        "\n"
        "class Cached(Store):\n"
        "    def load(self, name):\n"
        "        return name\n"
        "\n"
        "def make(path):\n"
        "    s = Store(path)\n"
        "    return s\n"
        "\n"
        "def run(p):\n"
        "    st = Store(p)\n"
        "    v = st.load('x')\n"
        "    out = helper(v, LIMIT)\n"
        "    return out\n"
        "\n"
        "def helper(a, b=2):\n"
        "    c = a + b\n"
        "    return c\n"),
    "main.py": (
        "from pkg.store import run, Cached\n"
        "\n"
        "def main():\n"
        "    r = run('data.txt')\n"
        "    make(r)\n"
        "    print(r)\n"
        "\n"
        "main()\n"),
}


class RealArtifact(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            for rel, text in SOURCES.items():
                (root / rel).parent.mkdir(parents=True, exist_ok=True)
                (root / rel).write_text(text, encoding="utf-8")
            out = subprocess.run([str(EXE), str(root)], capture_output=True, check=True)
        cls.ix = CodeIndex(json.loads(out.stdout))

    def id_of(self, text):
        [found] = self.ix._resolve(text)
        return found

    def test_structure(self):
        ix = self.ix
        h = ix.get_hierarchy("Cached")
        self.assertEqual([b["label"] for b in h["bases"]], ["Store"])
        self.assertEqual(ix.get_hierarchy("Store")["subclasses"][0]["overrides"], ["load"])
        card = ix.get_definition("helper")
        self.assertEqual((card["parameters"], card["param_defaults"]), (["a", "b"], {"b": "2"}))
        tree = ix.call_tree("main")
        self.assertEqual([(r["label"], r["depth"]) for r in tree["reached"]],
                         [("run", 1), ("make", 1), ("Store", 2), ("load", 2), ("helper", 2),
                          ("clean", 3)])
        wide = ix.call_tree("main", include_candidates=True)
        self.assertEqual([(r["id"], r.get("via")) for r in wide["reached"]][-1],
                         (self.id_of("Cached.load"), "candidate"))
        up = ix.call_tree("clean", "reverse")["reached"]
        self.assertEqual([(r["label"], r.get("leaf", False)) for r in up],
                         [("load", False), ("run", False), ("main", False), ("main.py", True)])
        self.assertEqual(ix.get_callers("Cached.load")["possible_callers_via_dispatch"][0]["label"],
                         "run")
        path = ix.trace_path("main", "helper")
        self.assertEqual((path["direction"], [b["label"] for b in path["path"]]),
                         ("forward", ["main", "run", "helper"]))
        self.assertEqual(path["hops"][1]["binds"], {"a": "v", "b": "LIMIT"})
        calls = ix.list_external_calls("Store")
        self.assertIn("json.dumps", [row["name"] for row in calls["external_calls"]])
        self.assertEqual(ix._scope_ids_for(self.id_of("pkg/store.py")),
                         sorted(s for s in ix.external_calls if s.startswith("pkg/store.py::")))

    def test_data_flow(self):
        ix = self.ix
        back = ix.backflow("helper")
        self.assertEqual(back["feeds"]["b"][0]["expr"], "LIMIT")
        self.assertEqual(back["origins"]["b"][0]["detail"], "pkg/store.py::LIMIT = 10")
        self.assertEqual(ix.profile("helper")["fed_by"], back["feeds"])
        clean = ix.backflow("clean")
        self.assertEqual(clean["origins"]["text"][0]["kind"], "external_return")
        dispatched = ix.backflow("Cached.load")
        self.assertEqual(dispatched["feeds"]["name"][0]["via_dispatch"], "Store#Class.load#Method")
        self.assertTrue(dispatched["note"].startswith("no proven DIRECT callers"))
        fwd = ix.forwardflow("helper")
        self.assertEqual(fwd["consumers"][0]["into"], "out")
        self.assertIn("returned", [s["kind"] for s in fwd["sinks"]])
        self.assertIn("into_external", [s["kind"] for s in fwd["sinks"]])


if __name__ == "__main__":
    unittest.main()
