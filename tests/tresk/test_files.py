import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import tresk

SOURCE = Path(os.environ.get("TOLVAR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("TOLVAR_BUILD_DIR", SOURCE / "build"))
EXE = BUILD / "bin" / "tresk"
SITE = SOURCE / "tests" / "fixtures" / "tresk" / "site"

CSS = ".card { color: red; }\n"
PY_CSS = 'STYLE = """\n.card { color: red; margin: 0; }\n"""\n'


def write(root, rel, text):
    p = Path(root, rel)
    p.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        p.write_bytes(text)
    else:
        p.write_text(text)
    return p


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp, True)


class AnalyzeFileTest(unittest.TestCase):
    def test_routing_by_suffix(self):
        html = '<p id="a">x</p><style>.a{b:c}</style><script>d.getElementById("a")</script>'
        cases = [
            ("INDEX.HTM", html, "html", (3, 1, 1)),
            ("a/STYLE.CSS", CSS, "css", (0, 1, 0)),
            ("m.mjs", "x.querySelector('.a')", "js", (0, 0, 1)),
            ("views.py", PY_CSS, "embedded", (0, 1, 0)),
            ("notes.txt", PY_CSS, "embedded", (0, 1, 0)),
            ("noext", PY_CSS, "embedded", (0, 1, 0)),
        ]
        for path, text, source, sizes in cases:
            with self.subTest(path=path):
                ir = tresk.analyze_file(path, text)
                self.assertEqual(list(ir), ["path", "source", "elements", "rules", "js_refs"])
                self.assertEqual((ir["path"], ir["source"]), (path, source))
                self.assertEqual((len(ir["elements"]), len(ir["rules"]), len(ir["js_refs"])), sizes)

    def test_no_web_content(self):
        for path, text in [("a.css", ""), ("a.css", "/* c */"), ("a.js", "let x = el(id);"), ("a.py", "x = 1\n"),
                           ("a.html", "")]:
            with self.subTest(path=path, text=text):
                self.assertIsNone(tresk.analyze_file(path, text))

    def test_embedded_lines_and_counter(self):
        src = 'A = 1\nP = """\n<div class="x">\n  <b>one</b></div>"""\nQ = "<span class=\'y\'>two, three</span>"\n'
        ir = tresk.analyze_file("v.py", src)
        self.assertEqual([(e["n"], e["tag"], e["parent"], e["start_line"]) for e in ir["elements"]],
                         [(0, "div", None, 3), (1, "b", 0, 4), (2, "span", None, 5)])
        self.assertEqual(tresk.analyze_file("w.py", src)["elements"][0]["n"], 0)
        ir = tresk.analyze_file("s.py", PY_CSS)
        self.assertEqual((ir["rules"][0]["start_line"], ir["rules"][0]["end_line"]), (2, 2))


class AnalyzeDirectoryTest(TempDirTest):
    def test_empty_directory(self):
        self.assertEqual(tresk.analyze_directory(self.tmp),
                         {"schema": "tresk/1", "root": self.tmp, "files": {}, "anchors": {}})

    def test_walk_order_skips_and_suffixes(self):
        for rel in ["a.html", "a/z.html", "b.css", "B/x.css", ".hidden/h.css", "Backups/k.css",
                    "Node_Modules/n.css", "node_modules/p/q.css", ".git/g.css", ".venv/v.css",
                    "__pycache__/c.css", "backups/b.css", "ui_backups/u.css", "x/ui_backups/y/u.css",
                    "t.ts", "t.jsx", "t.vue", "t.txt", "t.pyw", "P.PY"]:
            write(self.tmp, rel, CSS if not rel.endswith(("PY",)) else PY_CSS)
        art = tresk.analyze_directory(Path(self.tmp))
        self.assertEqual(list(art["files"]),
                         [".hidden/h.css", "B/x.css", "Backups/k.css", "Node_Modules/n.css", "P.PY", "b.css"])
        self.assertEqual(art["files"]["P.PY"]["source"], "embedded")

    def test_component_order(self):
        for rel in ["a.css", "a/z.css", "a-b.css", "a/b/c.css", "ab.css"]:
            write(self.tmp, rel, CSS)
        self.assertEqual(list(tresk.analyze_directory(self.tmp)["files"]),
                         ["a/b/c.css", "a/z.css", "a-b.css", "a.css", "ab.css"])

    def test_root_inside_a_skip_named_directory_is_walked(self):
        root = Path(self.tmp, "backups", "proj")
        write(root, "s.css", CSS)
        art = tresk.analyze_directory(str(root) + "//./")
        self.assertEqual(art["root"], str(root))
        self.assertEqual(list(art["files"]), ["s.css"])

    def test_links(self):
        outside = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, outside, True)
        write(outside, "secret.css", CSS)
        write(outside, "d/in.css", CSS)
        root = Path(self.tmp)
        write(root, "real.css", CSS)
        os.symlink(Path(outside, "secret.css"), root / "out.css")
        os.symlink(root / "real.css", root / "alias.css")
        os.symlink(Path(outside, "d"), root / "dirlink")
        os.symlink(root / "missing.css", root / "broken.css")
        self.assertEqual(list(tresk.analyze_directory(root)["files"]), ["alias.css", "real.css"])

    def test_unreadable_file_is_skipped(self):
        if os.geteuid() == 0:
            self.skipTest("root reads everything")
        write(self.tmp, "a.css", CSS)
        os.chmod(write(self.tmp, "b.css", CSS), 0)
        self.assertEqual(list(tresk.analyze_directory(self.tmp)["files"]), ["a.css"])

    def test_line_ends_and_invalid_utf8(self):
        css = b".a {\r\n  color: red;\r\n}\r.b { content: \"\xff\xfe\" blue }\n"
        write(self.tmp, "crlf.css", css)
        write(self.tmp, "lf.css", css.replace(b"\r\n", b"\n").replace(b"\r", b"\n"))
        files = tresk.analyze_directory(self.tmp)["files"]
        lines = lambda f: [(r["start_line"], r["end_line"]) for r in files[f]["rules"]]
        self.assertEqual(lines("crlf.css"), [(1, 3), (4, 4)])
        self.assertEqual(lines("crlf.css"), lines("lf.css"))
        self.assertEqual(files["lf.css"]["rules"][1]["declarations"], {"content": "\"\ufffd\ufffd\" blue"})


class SiteTest(unittest.TestCase):
    """The fixture site: markup with style and script, a stylesheet, a script, Python fragments."""

    def setUp(self):
        self.art = tresk.analyze_directory(SITE)

    def test_files_and_cascade(self):
        files = self.art["files"]
        self.assertEqual(list(files), ["css/app.css", "index.html", "js/app.js", "views.py"])
        main = files["index.html"]["elements"][4]
        self.assertEqual((main["tag"], main["id"], main["classes"]), ("div", "main", ["card", "wide"]))
        # #main.card (1,1,0) beats every class rule; div.card (0,1,1) beats .card; the media
        # rule and the hover group never win; padding comes from the first .card rule.
        self.assertEqual(main["effective"], {
            "color": {"uid": "css::index.html:6", "value": "blue"},
            "margin": {"uid": "css::css/app.css:1", "value": "0 auto"},
            "width": {"uid": "css::css/app.css:5", "value": "100%"},
            "padding": {"uid": "css::index.html:5", "value": "1px"},
        })
        self.assertEqual(list(main["effective"]), ["color", "margin", "width", "padding"])
        label = files["index.html"]["elements"][5]
        self.assertEqual(label["effective"], {"font-weight": {"uid": "css::views.py:10", "value": "bold"}})
        self.assertEqual([r["selector"] for r in files["views.py"]["rules"]], [".label"])
        self.assertEqual([(e["n"], e["tag"], e["start_line"]) for e in files["views.py"]["elements"]],
                         [(0, "section", 4), (1, "p", 5)])

    def test_anchors(self):
        anchors = self.art["anchors"]
        self.assertEqual(list(anchors)[:8], [".card", ".wide", "div", ".box", ".label", "b", "rect", "#grad"])
        grad = anchors["#grad"]
        self.assertEqual([(u["uid"], u["via"]) for u in grad["used_by"]],
                         [("css::css/app.css:11", "fill"), ("html::index.html:10", "style")])
        main = anchors["#main"]
        self.assertEqual([g["uid"] for g in main["grabbed"]], ["js::index.html:14", "js::js/app.js:1"])
        self.assertEqual(main["effective"], self.art["files"]["index.html"]["elements"][4]["effective"])
        media = [s for s in anchors[".card"]["styled"] if "at_context" in s]
        self.assertEqual([(s["uid"], s["at_context"]) for s in media], [("css::css/app.css:8", "@media (max-width: 800px)")])


class CommandLineTest(TempDirTest):
    def run_exe(self, *args, cwd=None):
        return subprocess.run([str(EXE), *args], capture_output=True, text=True, cwd=cwd or self.tmp)

    def run_module(self, *args, cwd=None):
        code = "import sys, tresk; sys.argv = ['tresk'] + sys.argv[1:]; tresk._main()"
        env = dict(os.environ)
        return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True,
                              cwd=cwd or self.tmp, env=env)

    def test_artifact_byte_for_byte(self):
        expected = tresk.analyze_directory(SITE)
        n, m = len(expected["files"]), len(expected["anchors"])
        for runner in (self.run_exe, self.run_module):
            for pretty in (False, True):
                with self.subTest(runner=runner.__name__, pretty=pretty):
                    out = Path(self.tmp, "o.json")
                    args = [str(SITE), "--out", str(out)] + (["--pretty"] if pretty else [])
                    r = runner(*args)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertEqual(r.stdout, f"tresk: {n} file(s) with frontend content, {m} anchors -> {out}\n")
                    text = json.dumps(expected, ensure_ascii=False, indent=2 if pretty else None)
                    self.assertEqual(out.read_bytes(), text.encode("utf-8"))
        self.assertIn("café", out.read_text(encoding="utf-8"))

    def test_cards_across_files_byte_for_byte(self):
        # The command line runs the cascade file by file after the cards are built: an id
        # card's used_by from an earlier file still comes before its effective, and one
        # from the same file after it.
        write(self.tmp, "a.css", ".k { color: red }\n.z { fill: url(#g) }\n")
        write(self.tmp, "b.html", '<div id="g" class="k"></div>\n<p id="h" class="k" style="x: url(#h)"></p>\n')
        expected = tresk.analyze_directory(self.tmp)
        self.assertEqual(list(expected["anchors"]["#g"])[-2:], ["used_by", "effective"])
        self.assertEqual(list(expected["anchors"]["#h"])[-2:], ["effective", "used_by"])
        for pretty in (False, True):
            with self.subTest(pretty=pretty):
                r = self.run_exe(self.tmp, "--out", "o.json", *(["--pretty"] if pretty else []))
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                text = json.dumps(expected, ensure_ascii=False, indent=2 if pretty else None)
                self.assertEqual(Path(self.tmp, "o.json").read_text(encoding="utf-8"), text)

    def test_single_file_and_defaults(self):
        write(self.tmp, "web/page.html", '<div id="a"></div>')
        write(self.tmp, "web/plain.txt", "nothing here")
        r = self.run_exe("web/page.html", "--o=x.json", "--pre")
        self.assertEqual(r.returncode, 0, r.stderr)
        art = json.loads(Path(self.tmp, "x.json").read_text())
        self.assertEqual((art["root"], list(art["files"]), list(art["anchors"])), ("web", ["page.html"], ["#a", "div"]))
        r = self.run_exe("web/plain.txt")
        self.assertEqual(r.stdout, "tresk: 0 file(s) with frontend content, 0 anchors -> tresk_fileIR.json\n")
        self.assertEqual(Path(self.tmp, "tresk_fileIR.json").read_text(),
                         '{"schema": "tresk/1", "root": "web", "files": {}, "anchors": {}}')

    def test_errors(self):
        cases = [
            ((), 2, "usage: tresk"),
            (("--bogus", "."), 2, "unrecognized arguments"),
            (("missing.html",), 1, "No such file or directory"),
            ((".", "--out", "no/such/dir/o.json"), 1, "No such file or directory"),
        ]
        for args, status, message in cases:
            for runner in (self.run_exe, self.run_module):
                with self.subTest(args=args, runner=runner.__name__):
                    r = runner(*args)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertEqual(r.stdout, "")
        self.assertFalse(Path(self.tmp, "tresk_fileIR.json").exists())

    def test_help(self):
        r = self.run_exe("-h")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Build the frontend anchor IR (declare/style/grab).", r.stdout)
        self.assertIn("output json (default: tresk_fileIR.json)", r.stdout)
        # In process, help ends the call with SystemExit(0), as the host's parser does.
        saved, sys.argv = sys.argv, ["tresk", "--help"]
        try:
            with contextlib.redirect_stdout(io.StringIO()) as buf, self.assertRaises(SystemExit) as cm:
                tresk._main()
        finally:
            sys.argv = saved
        self.assertEqual(cm.exception.code, 0)
        self.assertEqual(buf.getvalue(), r.stdout)


if __name__ == "__main__":
    unittest.main()
