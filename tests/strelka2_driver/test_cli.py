"""The map compiler's command line, run as build/bin/strelka2 on small trees."""
import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

EXE = Path(os.environ.get("TOLVAR_BUILD_DIR", "build")) / "bin" / "strelka2"

SOURCES = {
    "py/app.py": "import os\n\ndef main():\n    helper()\n\ndef helper():\n    return os.getcwd()\n",
    "js/app.js": "function a() { b(); }\nfunction b() {}\n",
    "ts/app.ts": "function a(): void { b(); }\nfunction b(): void {}\n",
    "ts/view.tsx": "function View() { return <div />; }\n",
    "go/main.go": "package main\n\nfunc main() { helper() }\n\nfunc helper() {}\n",
    "rs/lib.rs": "fn a() { b(); }\nfn b() {}\n",
    "java/App.java": "class App { void a() { b(); } void b() {} }\n",
    "c/util.c": "static int b(void) { return 1; }\nint a(void) { return b(); }\n",
    "cpp/app.cpp": "namespace n { int b() { return 1; } int a() { return b(); } }\n",
    "rb/app.rb": "def a\n  b\nend\n\ndef b\nend\n",
    "cs/App.cs": "class App { void A() { B(); } void B() {} }\n",
}


def write(root, rel, text="", mode="w"):
    p = Path(root) / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    if mode == "wb":
        p.write_bytes(text)
    else:
        p.write_text(text, encoding="utf-8")
    return p


class CliCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name).resolve()
        self.proj = self.root / "proj"
        self.proj.mkdir()

    def tearDown(self):
        self._tmp.cleanup()

    def run_cli(self, *args, cwd=None):
        return subprocess.run([str(EXE), *map(str, args)], capture_output=True,
                              cwd=cwd or self.root)

    def artifact(self, *args):
        r = self.run_cli(self.proj, *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)


class OutputTest(CliCase):
    def test_stdout_holds_the_compact_ascii_text_and_one_newline(self):
        write(self.proj, "caf\u00e9.py", "def \u00fcber():\n    return '\U0001f600'\n")
        r = self.run_cli(self.proj)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertTrue(r.stdout.endswith(b"}\n") and not r.stdout.endswith(b"\n\n"))
        text = r.stdout[:-1].decode("ascii")
        doc = json.loads(text)
        self.assertEqual(text, json.dumps(doc, separators=(",", ":")))
        self.assertIn("caf\\u00e9.py", text)
        self.assertIn("\\u00fcber", text)

    def test_out_writes_the_text_without_newline_and_prints_the_summary(self):
        write(self.proj, "a.py", "def f():\n    g()\n\ndef g():\n    pass\n\nf()\n")
        write(self.proj, "notes.md", "x\n")
        out = self.root / "m.json"
        r = self.run_cli(self.proj, "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), f"Wrote structure for 1 file(s), 2 resolved call edge(s) "
                                            f"to {out} (1 unindexed)\n")
        text = out.read_bytes()
        self.assertFalse(text.endswith(b"\n"))
        self.assertEqual(text + b"\n", self.run_cli(self.proj).stdout)

    def test_pretty_is_indent_two_with_empty_containers_inline(self):
        write(self.proj, "\u00e9t\u00e9.py", "x = 1\n")
        out = self.root / "p.json"
        self.assertEqual(self.run_cli(self.proj, "--pretty", "--out", out).returncode, 0)
        text = out.read_text(encoding="ascii")
        self.assertEqual(text, json.dumps(json.loads(text), indent=2))
        self.assertIn('"edges": []', text)
        self.assertIn("\\u00e9t\\u00e9.py", text)

    def test_out_and_the_summary_name_the_path_as_given_normalised(self):
        write(self.proj, "a.py", "x = 1\n")
        (self.root / "o").mkdir()
        r = self.run_cli("proj", "--ou=./o//m.json")  # a unique prefix of --out
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b" to o/m.json (0 unindexed)\n", r.stdout)
        self.assertTrue((self.root / "o" / "m.json").exists())

    def test_a_failed_write_is_status_one_without_summary(self):
        write(self.proj, "a.py", "x = 1\n")
        r = self.run_cli(self.proj, "--out", self.root / "missing" / "m.json")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"No such file or directory", r.stderr)

    def test_the_summary_counts_the_capped_unindexed_list(self):
        for i in range(301):
            write(self.proj, f"docs/n{i}.txt")
        out = self.root / "m.json"
        r = self.run_cli(self.proj, "--out", out)
        self.assertTrue(r.stdout.endswith(b"(300 unindexed)\n"), r.stdout)
        doc = json.loads(out.read_text())
        self.assertEqual((len(doc["unindexed"]), doc["unindexed_total"]), (300, 301))
        self.assertEqual(doc["other_files"][-1], "... (+1 more)")


class ArgumentTest(CliCase):
    def test_a_missing_target_is_status_one_before_any_work(self):
        (self.root / "dangling").symlink_to(self.root / "nowhere")
        for given, shown in [("./x//y/", "x/y"), ("dangling", "dangling")]:
            r = self.run_cli(given)
            self.assertEqual((r.returncode, r.stdout), (1, b""))
            self.assertEqual(r.stderr.decode(), f"error: {shown} does not exist\n")

    def test_a_malformed_command_line_is_status_two_with_usage(self):
        for args in [[], ["proj", "--bogus"], ["proj", "--out"], ["proj", "--skip"], ["proj", "--pr"]]:
            r = self.run_cli(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(r.stderr.startswith(b"usage: strelka2 "), r.stderr)
            self.assertEqual(r.stdout, b"")

    def test_help_lists_every_argument(self):
        r = self.run_cli("-h")
        self.assertEqual(r.returncode, 0)
        help_text = r.stdout.decode()
        for words in ["File or directory to analyze", "Write JSON output here (default: stdout)",
                      "--skip DIR", "--prune-caller", "--pretty", '"calls" are already deduped',
                      "external_calls"]:
            self.assertIn(words, " ".join(help_text.split()))


class WalkTest(CliCase):
    def test_every_language_is_indexed(self):
        for rel, text in SOURCES.items():
            write(self.proj, rel, text)
        doc = self.artifact()
        self.assertEqual({f["language"] for f in doc["files"]},
                         {"python", "javascript", "typescript", "tsx", "go", "rust", "java", "c",
                          "cpp", "ruby", "csharp"})
        self.assertEqual(list(doc)[:10], ["schema", "root", "files", "edges", "references",
                                          "inheritance", "external_calls", "defs", "flow",
                                          "third_party"])
        self.assertEqual(doc["root"], str(self.proj))
        for f in doc["files"]:
            self.assertFalse({"calls", "mentions"} & set(f) or any(k.startswith("_") for k in f))
        self.assertTrue(doc["edges"])

    def test_skip_adds_names_in_any_case_on_top_of_the_defaults(self):
        for rel in ["src/a.py", "Build/b.py", "x/dist/c.py", "DIST/d.py", "node_modules/e.js",
                    "Vendor/f.py"]:
            write(self.proj, rel, "x = 1\n")
        doc = self.artifact("--skip", "build", "--skip", "Dist")
        self.assertEqual([f["path"] for f in doc["files"]], ["src/a.py"])
        self.assertEqual(doc["skipped_dirs"], ["Build", "DIST", "Vendor", "node_modules", "x/dist"])

    def test_ignore_file_and_links(self):
        outside = write(self.root, "secret.py", "TOKEN = 1\n")
        write(self.proj, ".tolvarignore", "# old code\nBackups\n\n  gen  \n")
        write(self.proj, "backups/old.py", "x = 1\n")
        write(self.proj, "src/gen/g.py", "x = 1\n")
        write(self.proj, "src/a.py", "x = 1\n")
        (self.proj / "src" / "leak.py").symlink_to(outside)
        (self.proj / "src" / "alias.py").symlink_to("a.py")
        (self.proj / "linked").symlink_to(self.root)
        doc = self.artifact()
        self.assertEqual(sorted(f["path"] for f in doc["files"]), ["src/a.py", "src/alias.py"])
        self.assertEqual(doc["skipped_dirs"], ["backups", "src/gen"])
        self.assertEqual(doc["other_files"], [".tolvarignore"])
        self.assertNotIn("TOKEN", json.dumps(doc))

    def test_a_single_file_target(self):
        target = write(self.proj, "node_modules/tool.py", "def f():\n    pass\n")
        doc = json.loads(self.run_cli(target).stdout)
        self.assertEqual(doc["root"], str(target.parent))
        self.assertEqual([f["path"] for f in doc["files"]], ["tool.py"])
        self.assertNotIn("skipped_dirs", doc)
        self.assertNotIn("other_files", doc)
        doc = json.loads(self.run_cli(write(self.proj, "Makefile", "all:\n")).stdout)
        self.assertEqual((doc["files"], doc["other_files"]), ([], ["Makefile"]))
        self.assertEqual(doc["unindexed"], [{"path": "Makefile", "reason": "no_grammar"}])

    def test_the_inventory_names_why_a_file_was_not_indexed(self):
        write(self.proj, "ok.py", "x = 1\n")
        write(self.proj, "blob.js", "var x = '" + "x" * 10000 + "';\n")
        write(self.proj, "deep.py", "(\n" * 20000 + ")\n" * 20000)
        write(self.proj, "readme.txt", "hi\n")
        doc = self.artifact()
        rows = {r["path"]: r for r in doc["unindexed"]}
        self.assertEqual(doc["other_files"], ["blob.js", "deep.py", "readme.txt"])
        self.assertEqual(rows["blob.js"], {"path": "blob.js", "reason": "data_blob"})
        self.assertEqual(rows["readme.txt"], {"path": "readme.txt", "reason": "no_grammar"})
        self.assertEqual(list(rows["deep.py"]), ["path", "reason", "error"])
        self.assertEqual(rows["deep.py"]["reason"], "parse_error")
        self.assertRegex(rows["deep.py"]["error"], r"^[A-Za-z]+Error: ")
        self.assertLessEqual(len(rows["deep.py"]["error"]), 160)

    def test_file_names_that_are_not_utf8_are_escaped(self):
        name = os.fsencode(str(self.proj)) + b"/caf\xe9.py"
        with open(name, "wb") as f:
            f.write(b"x = 1\n")
        r = self.run_cli(self.proj)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b'"path":"caf\\udce9.py"', r.stdout)


class ThinnerTest(CliCase):
    def sites(self, *flags):
        doc = self.artifact(*flags)
        return {(e["caller"].split("::")[1], e["callee"].split("::")[1]): len(e["sites"])
                for e in doc["edges"]}

    def test_dedupe_and_prune_act_on_the_call_list_before_edges(self):
        write(self.proj, "m.py", "def f():\n    pass\n\ndef g():\n    pass\n\nf()\nf()\ng()\nf()\n")
        plain = self.sites()
        self.assertEqual(plain, {("<module>", "f#Function"): 3, ("<module>", "g#Function"): 1})
        self.assertEqual(self.sites("-t"), {("<module>", "f#Function"): 1,
                                            ("<module>", "g#Function"): 1})
        self.assertEqual(self.sites("--prune-caller"), {("<module>", "f#Function"): 1})
        self.assertEqual(self.sites("-t", "--prune-caller"), {("<module>", "f#Function"): 1})

    def test_alternating_callers_keep_every_call_under_prune(self):
        write(self.proj, "m.py", "def f():\n    pass\n\nf()\n\ndef a():\n    f()\n\nf()\n\n"
                                 "def b():\n    f()\n")
        self.assertEqual(self.sites("--prune-caller"), self.sites())
        self.assertEqual(self.sites()[("<module>", "f#Function")], 2)


if __name__ == "__main__":
    unittest.main()
