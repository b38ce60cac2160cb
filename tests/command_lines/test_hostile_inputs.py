"""The three command lines on hostile inputs: each run ends in bounded time with status 0
or 1 and a clear message, never hangs or dies by a signal."""
import json
import os
import resource
import subprocess
import tempfile
import unittest
from pathlib import Path

import tresk

BUILD = Path(os.environ.get("TOLVAR_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
BIN = BUILD / "bin"
TIME_OUT = 60


class CommandLineCase(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def run_cli(self, prog, *args, memory=None):
        """(status, stdout, stderr) of one run, which must end by itself with 0 or 1;
        `memory` caps its address space in bytes."""
        limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (memory, memory))) if memory else None
        r = subprocess.run([BIN / prog, *map(os.fsencode, args)], cwd=self.tmp,
                           capture_output=True, timeout=TIME_OUT, preexec_fn=limit)
        self.assertIn(r.returncode, (0, 1), (prog, args, r.returncode, r.stderr[-500:]))
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


class NonRegularFileTest(CommandLineCase):
    def setUp(self):
        super().setUp()
        os.mkfifo(self.tmp / "pipe.html")
        os.symlink("/dev/zero", self.tmp / "zero.css")

    def test_a_non_regular_target_is_an_error_naming_it(self):
        for target in ["pipe.html", "/dev/zero", "zero.css"]:
            for prog, args in [("tresk", [target, "--out", "o.json"]), ("selvane", [target, "--out", "o.json"])]:
                with self.subTest(prog=prog, target=target):
                    status, out, err = self.run_cli(prog, *args)
                    self.assertEqual((status, out), (1, ""))
                    self.assertEqual(err, f"{prog}: error: not a regular file: {target!r}\n")
                    self.assertFalse((self.tmp / "o.json").exists())
            with self.subTest(prog="strelka2", target=target):
                # The map's walk yields no file for such a target: an empty map.
                status, out, err = self.run_cli("strelka2", target, "--out", "m.json")
                self.assertEqual((status, err), (0, ""))
                self.assertIn("Wrote structure for 0 file(s)", out)

    def test_walks_pass_over_them(self):
        (self.tmp / "real.js").write_text('document.getElementById("x");\n')
        os.mkfifo(self.tmp / "pipe.js")
        os.mkfifo(self.tmp / ".tolvarignore")
        status, _, err = self.run_cli("tresk", ".", "--out", "t.json")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(list(json.loads((self.tmp / "t.json").read_text())["files"]), ["real.js"])
        status, _, err = self.run_cli("strelka2", ".", "--out", "m.json")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([f["path"] for f in json.loads((self.tmp / "m.json").read_text())["files"]],
                         ["real.js"])

    def test_a_directory_given_to_selvane(self):
        status, _, err = self.run_cli("selvane", ".")
        self.assertEqual(status, 1)
        self.assertEqual(err, "selvane: error: [Errno 21] Is a directory: '.'\n")


class BoundedCostTest(CommandLineCase):
    """Markup that the grammar's scanner takes quadratic time over, and a one-line style
    sheet of 50 MB: listed as left out with the reason, not waited for."""

    NOTE = ("tresk: note: {} file(s) left out unscanned (data blobs or over the parse budget), "
            'listed under "unindexed"\n')

    def setUp(self):
        super().setUp()
        (self.tmp / "w").mkdir()
        (self.tmp / "w" / "tags.html").write_text('<div id="x">\n' * 100_000)
        (self.tmp / "w" / "big.css").write_text(".a { color: red }" * (50 * 2**20 // 17))
        (self.tmp / "w" / "ok.css").write_text(".b { color: blue }\n")

    def test_left_out_with_a_reason(self):
        status, _, err = self.run_cli("tresk", "w", "--out", "t.json")
        self.assertEqual((status, err), (0, self.NOTE.format(2)))
        art = json.loads((self.tmp / "t.json").read_text())
        self.assertEqual(list(art["files"]), ["ok.css"])
        self.assertEqual(art["unindexed"], [{"path": "big.css", "reason": "data_blob"},
                                            {"path": "tags.html", "reason": "parse_budget"}])
        # A single file is listed the same way; the module's analyze_file raises instead.
        status, _, err = self.run_cli("tresk", "w/big.css", "--out", "t.json")
        self.assertEqual((status, err), (0, self.NOTE.format(1)))
        art = json.loads((self.tmp / "t.json").read_text())
        self.assertEqual((art["files"], art["unindexed"]), ({}, [{"path": "big.css", "reason": "data_blob"}]))
        with self.assertRaisesRegex(TimeoutError, "'tags.html' was not scanned"):
            tresk.analyze_file("tags.html", (self.tmp / "w" / "tags.html").read_text())

    def test_the_other_command_lines(self):
        status, out, err = self.run_cli("strelka2", "w", "--out", "m.json")
        self.assertEqual((status, err), (0, ""))
        for name in ["tags.html", "big.css"]:
            with self.subTest(name=name):
                status, out, err = self.run_cli("selvane", f"w/{name}")
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, r"\Aselvane: error: Expecting value: line 1 column 1 \(char 0\)\n\Z")


@unittest.skipIf(os.environ.get("TOLVAR_SANITIZED"),
                 "an address-space cap leaves AddressSanitizer no room for its shadow memory")
class OutOfMemoryTest(CommandLineCase):
    def test_running_out_of_memory_is_an_error_line(self):
        record = {"path": "a.py", "structure": [{"qualified_name": "f#Function", "name": "f",
                                                  "type": "Function", "start_line": 1, "end_line": 2, "children": []}]}
        (self.tmp / "big.json").write_text(json.dumps({"files": [record] * 200_000}))
        status, out, err = self.run_cli("selvane", "big.json", memory=200 << 20)
        self.assertEqual((status, out, err), (1, "", "selvane: error: out of memory\n"))


class FileNameTest(CommandLineCase):
    """A name that is not UTF-8 is one text everywhere: the host's escaped form, written
    in JSON as \\udcXX escapes, so the output is UTF-8 and the name opens the file."""

    RAW = b"caf\xe9-\xff.js"

    def test_one_name_through_all_three(self):
        project = self.tmp / "w"
        project.mkdir()
        name = os.fsdecode(self.RAW)
        (project / name).write_text('function f() { return document.getElementById("x"); }\n')
        self.assertEqual(self.run_cli("strelka2", "w", "--out", "m.json")[0], 0)
        self.assertEqual(self.run_cli("selvane", "m.json")[0], 0)
        self.assertEqual(self.run_cli("tresk", "w", "--out", "t.json")[0], 0)
        docs = {}
        for out in ["m.json", "m.parsed.json", "t.json"]:
            with self.subTest(out=out):
                docs[out] = json.loads((self.tmp / out).read_bytes().decode("utf-8"))
        self.assertEqual([f["path"] for f in docs["m.json"]["files"]], [name])
        self.assertIn(f"{name}::f#Function", docs["m.parsed.json"]["symbols"])
        self.assertEqual(list(docs["t.json"]["files"]), [name])
        self.assertEqual(list(tresk.analyze_directory(project)["files"]), [name])
        self.assertEqual(os.fsencode(name), self.RAW)
        self.assertIn("getElementById", (project / name).read_text())

    def test_escaped_names_in_messages(self):
        missing = os.fsdecode(b"gone-\xff.json")
        for prog in ["tresk", "selvane"]:
            with self.subTest(prog=prog):
                self.assertEqual(self.run_cli(prog, missing),
                                 (1, "", f"{prog}: error: [Errno 2] No such file or directory: {missing!r}\n"))


if __name__ == "__main__":
    unittest.main()
