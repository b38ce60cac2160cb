"""The enriched-map command line, as the native executable and as the module's _main."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import selvane

BUILD = os.environ.get("TOLVAR_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
EXE = os.path.join(BUILD, "bin", "selvane")
USAGE = "usage: selvane [-h] [--out OUT] [--pretty] raw\n"

ARTIFACT = {
    "schema": 3, "root": "/proj",
    "files": [{"path": "pkg/ünï.py", "docstring": "Grüße — ✓",
               "structure": [{"qualified_name": "f#Function", "name": "f", "type": "Function",
                              "start_line": 1, "end_line": 2, "children": [], "parameters": ["x=1.0"]}]}],
    "edges": [{"caller": "pkg/ünï.py::<module>", "callee": "pkg/ünï.py::f#Function",
               "sites": [{"line": 4, "indent": 0, "args": "'é'"}]}],
    "defs": {"pkg/ünï.py::<module>": {"r": [{"line": 3, "rhs": "1e-05", "kind": "literal", "indent": 0}]}},
    "third_party": {"ratio": 1.0, "big": 1e16, "n": 12345678901234567},
    "unindexed_total": 3,
}


def run_exe(args, cwd):
    return subprocess.run([EXE, *args], cwd=cwd, capture_output=True, text=True)


def run_main(args, cwd):
    code = "import sys, selvane; sys.argv = ['selvane'] + sys.argv[1:]; selvane._main()"
    env = dict(os.environ, COLUMNS="80")
    return subprocess.run([sys.executable, "-c", code, *args], cwd=cwd, capture_output=True,
                          text=True, env=env)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.raw = os.path.join(self.dir, "map.json")
        with open(self.raw, "w", encoding="utf-8") as f:
            json.dump(ARTIFACT, f, ensure_ascii=False)

    def tearDown(self):
        self.tmp.cleanup()

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def runners(self):
        return (("exe", run_exe), ("module", run_main))

    def test_default_run(self):
        enriched = selvane.parse(json.loads(json.dumps(ARTIFACT)))
        want = json.dumps(enriched, ensure_ascii=False).encode("utf-8")
        for label, run in self.runners():
            with self.subTest(runner=label):
                r = run(["map.json"], self.dir)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout, "Wrote 2 symbols, 1 edges, 0 candidate edge(s) to map.parsed.json\n")
                out = self.read("map.parsed.json")
                self.assertEqual(out, want)
                self.assertIn("Grüße — ✓".encode(), out)
                self.assertNotIn(b"unindexed_total", out)
                os.remove(os.path.join(self.dir, "map.parsed.json"))

    def test_pretty_and_out(self):
        enriched = selvane.parse(json.loads(json.dumps(ARTIFACT)))
        want = json.dumps(enriched, ensure_ascii=False, indent=2).encode("utf-8")
        for label, run in self.runners():
            with self.subTest(runner=label):
                for args in (["--pretty", "--out", "o1.json", "map.json"], ["map.json", "--ou=o1.json", "--pr"]):
                    with open(os.path.join(self.dir, "o1.json"), "w") as f:
                        f.write("old content that is longer than nothing" * 1000)
                    r = run(args, self.dir)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(r.stdout.endswith(" to o1.json\n"))
                    self.assertEqual(self.read("o1.json"), want)
                    self.assertIn(b'\n  "symbols": {\n', want)
                    self.assertIn(b'"candidate_edges": [],', want)

    def test_output_path_choice(self):
        cases = [
            (["--out", "", "map.json"], "map.json", "map.parsed.json"),
            (["sub/a.b.json"], "sub/a.b.json", "sub/a.b.parsed.json"),
            (["map"], "map", "map.parsed.json"),
            ([".hidden"], ".hidden", ".hidden.parsed.json"),
            (["./sub//x.json"], "sub/x.json", "sub/x.parsed.json"),
        ]
        os.makedirs(os.path.join(self.dir, "sub"))
        for args, src, out in cases:
            with open(os.path.join(self.dir, src), "w") as f:
                json.dump({"files": []}, f)
            for label, run in self.runners():
                with self.subTest(args=args, runner=label):
                    r = run(args, self.dir)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, f"Wrote 0 symbols, 0 edges, 0 candidate edge(s) to {out}\n")
                    self.assertTrue(os.path.exists(os.path.join(self.dir, out)))
                    os.remove(os.path.join(self.dir, out))

    def test_bad_inputs_exit_1_without_output(self):
        cases = {
            "bom.json": b"\xef\xbb\xbf{}",
            "latin.json": b'{"a": "\xe9"}',
            "broken.json": b'{"files": [',
            "nopath.json": b'{"files": [{"path": "a.py"}, {}]}',
            "noname.json": b'{"files": [{"path": "a.py", "structure": [{"qualified_name": "f#Function"}]}]}',
            "notmap.json": b"[1, 2]",
        }
        for name, data in cases.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        for label, run in self.runners():
            for name in [*cases, "missing.json"]:
                with self.subTest(runner=label, name=name):
                    r = run([name], self.dir)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stdout, "")
                    self.assertTrue(r.stderr.startswith("selvane: error: "), r.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.dir, name.replace(".json", ".parsed.json"))))
            # A missing key is named with the record that lacks it.
            r = run(["nopath.json"], self.dir)
            self.assertEqual(r.stderr, 'selvane: error: file record 1 has no "path"\n')
            r = run(["noname.json"], self.dir)
            self.assertEqual(r.stderr, 'selvane: error: structure item "a.py::f#Function" has no "name"\n')
            r = run(["missing.json"], self.dir)
            self.assertEqual(r.stderr, "selvane: error: [Errno 2] No such file or directory: 'missing.json'\n")

    def test_unwritable_output_exits_1(self):
        for label, run in self.runners():
            with self.subTest(runner=label):
                r = run(["map.json", "--out", "no/such/dir/out.json"], self.dir)
                self.assertEqual(r.returncode, 1)
                self.assertIn("No such file or directory", r.stderr)

    def test_usage_errors_and_help(self):
        cases = [
            ([], "the following arguments are required: raw"),
            (["map.json", "--bogus"], "unrecognized arguments: --bogus"),
            (["map.json", "--out"], "argument --out: expected one argument"),
        ]
        for label, run in self.runners():
            for args, message in cases:
                with self.subTest(runner=label, args=args):
                    r = run(args, self.dir)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(r.stderr, f"{USAGE}selvane: error: {message}\n")
            with self.subTest(runner=label, args="-h"):
                r = run(["-h"], self.dir)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout, USAGE + "\nParse a strelka2 raw IR into the enriched map.\n\n"
                                 "positional arguments:\n  raw         path to strelka2's raw IR json\n\n"
                                 "options:\n  -h, --help  show this help message and exit\n"
                                 "  --out OUT   output path (default: <raw>.parsed.json)\n"
                                 "  --pretty    indent the output\n")

    def test_program_name_follows_argv0(self):
        link = os.path.join(self.dir, "renamed")
        os.symlink(os.path.abspath(EXE), link)
        r = subprocess.run([link], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith("usage: renamed [-h]"))


if __name__ == "__main__":
    unittest.main()
