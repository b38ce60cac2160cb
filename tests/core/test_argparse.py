"""The native command-line parser against the host's argparse, on the same definitions."""

import argparse
import contextlib
import io
import os
import unittest

import _core_argparse as native

TRESK = (
    "tresk",
    "Build the frontend anchor IR (declare/style/grab).",
    [
        dict(dest="path", help="a file or directory"),
        dict(flags=["--out"], default="tresk_fileIR.json",
             help="output json (default: tresk_fileIR.json)"),
        dict(flags=["--pretty"], action="store_true"),
    ],
)

SELVANE = (
    "selvane",
    "Parse a strelka2 raw IR into the enriched map.",
    [
        dict(dest="raw", help="path to strelka2's raw IR json"),
        dict(flags=["--out"], help="output path (default: <raw>.parsed.json)"),
        dict(flags=["--pretty"], action="store_true", help="indent the output"),
    ],
)

STRELKA2 = (
    "strelka2",
    "Compile a code map.\n\nThe map holds the declaration tree of each file, its imports "
    "and the resolved call graph.\n\nusage: strelka2 TARGET [--out FILE]",
    [
        dict(dest="target", help="File or directory to analyze"),
        dict(flags=["--out"], help="Write JSON output here (default: stdout)"),
        dict(flags=["--skip"], action="append", metavar="DIR",
             help="Extra directory name to exclude (repeatable), on top of the "
                  "vendor/build defaults"),
        dict(flags=["-t"], action="store_true",
             help="Dedupe calls by (caller, callee) before edge resolution (collapses e.g. "
                  "strcmp x5 in a loop down to one site per edge). Only affects edges' sites "
                  'lists -- per-scope "calls" are already deduped by name.'),
        dict(flags=["--prune-caller"], action="store_true",
             help="Experimental and lossy: keep only the first call in each consecutive "
                  "same-caller run -- discards distinct callees too, not just repeats. Can "
                  "gut the call graph for module-level scripts; separate from -t on purpose."),
        dict(flags=["--pretty"], action="store_true",
             help="Pretty-print with indent=2 for human reading. Default is compact -- the "
                  "indentation alone roughly doubles file size for zero information gain, "
                  "and every consumer reads this with json.load either way."),
    ],
)

# Short options with values, two positionals, a required option.
MIXED = (
    "mixed",
    "%(prog)s does several things; 100%% of them well.",
    [
        dict(dest="src", help="where from"),
        dict(dest="dst", metavar="DEST", help="where to"),
        dict(flags=["-o", "--output"], help="the %(dest)s file, default %(default)s",
             default="x.json"),
        dict(flags=["-k", "--keep"], action="append", help="repeatable"),
        dict(flags=["-v"], action="store_true", help="louder"),
        dict(flags=["-q", "--quiet"], action="store_true"),
        dict(flags=["--level"], required=True, help="needed"),
    ],
)


def host_parser(prog, description, raw, specs):
    p = argparse.ArgumentParser(
        prog=prog, description=description,
        formatter_class=argparse.RawDescriptionHelpFormatter if raw else argparse.HelpFormatter)
    for s in specs:
        kw = {}
        for key in ("help", "metavar", "default", "required"):
            if key in s:
                kw[key] = s[key]
        if "action" in s:
            kw["action"] = s["action"]
        if "flags" in s:
            if "dest" in s:
                kw["dest"] = s["dest"]
            p.add_argument(*s["flags"], **kw)
        else:
            kw.pop("required", None)
            p.add_argument(s["dest"], **kw)
    return p


def host_run(parser_def, args, raw=False):
    prog, description, specs = parser_def
    p = host_parser(prog, description, raw, specs)
    out, err = io.StringIO(), io.StringIO()
    status, ns = 0, None
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            ns = p.parse_args(args)
        except SystemExit as e:
            status = e.code
    return status, out.getvalue(), err.getvalue(), ns


def native_run(parser_def, args, raw=False):
    prog, description, specs = parser_def
    return native.parse(prog, description, raw, specs, args)


class Columns:
    """Sets COLUMNS (None: unset) for the host's and the native formatter alike."""

    def __init__(self, value):
        self.value = value

    def __enter__(self):
        self.saved = os.environ.get("COLUMNS")
        if self.value is None:
            os.environ.pop("COLUMNS", None)
        else:
            os.environ["COLUMNS"] = self.value

    def __exit__(self, *exc):
        if self.saved is None:
            os.environ.pop("COLUMNS", None)
        else:
            os.environ["COLUMNS"] = self.saved


class DifferentialCase(unittest.TestCase):
    def check(self, parser_def, args, raw=False):
        status, out, err, ns = host_run(parser_def, args, raw)
        got = native_run(parser_def, args, raw)
        label = f"{parser_def[0]} {args!r}"
        self.assertEqual(got["status"], status, label)
        self.assertEqual(got["exit"], ns is None, label)
        self.assertEqual(got["stdout"], out, label)
        self.assertEqual(got["stderr"], err, label)
        if ns is None:
            return
        for spec in parser_def[2]:
            dest = spec.get("dest") or spec["flags"][-1].lstrip("-").replace("-", "_")
            want = getattr(ns, dest)
            action = spec.get("action", "store")
            if action == "store_true":
                have = got["flags"].get(dest)
            elif action == "append":
                have = got["lists"].get(dest)
            else:
                have = got["values"].get(dest)
            self.assertEqual(have, want, f"{label}: {dest}")


class TestParsing(DifferentialCase):
    def test_command_lines(self):
        cases = [
            (TRESK, [
                [], ["site"], ["site", "--pretty"], ["--pretty", "site"], ["site", "--out", "o.json"],
                ["site", "--out=o.json"], ["site", "--o", "o.json"], ["site", "--pre"],
                ["site", "--o=", "--pretty"], ["site", "--out"], ["site", "extra"],
                ["--bogus", "site"], ["site", "--pretty=yes"], ["-", "--out", "-"],
                ["site", "--out", "--pretty"], ["--", "--pretty"], ["site", "--", "--out"],
                ["site", "-x"], ["-5"], ["site", "--out", "-5"], ["site", "-p"],
                ["a b", "--out", "-x y"], ["-h"], ["--help", "--bogus"], ["--bogus", "--he"],
                ["site", "--out", "a", "--out", "b"], [""], ["--pretty", "--pretty", "s"],
            ]),
            (SELVANE, [
                [], ["map.json"], ["map.json", "--ou", "x"], ["--out", "", "map.json"],
                ["map.json", "--pretty", "--pretty"], ["map.json", "-h"], ["--unknown"],
                ["map.json", "--", "b"], ["--", "--", "x"], ["a", "--", "--"],
            ]),
            (STRELKA2, [
                ["t"], ["--p", "t"], ["--pr", "t"], ["--pre", "t"], ["--pru", "t"],
                ["t", "-t"], ["t", "-th"], ["t", "-tt"], ["t", "-tx"], ["t", "-t=1"],
                ["t", "--skip", "Build", "--skip=dist", "--sk", "x"], ["t", "--skip"],
                ["--out", "o", "t", "--prune-caller", "-t"], ["t", "--prune-caller=1"],
                ["t", "-t", "--pretty", "--out", "f.json"], ["--s", "a", "b"],
            ]),
            (MIXED, [
                ["a", "b", "--level", "1"], ["a", "--level", "1"], ["a"], [],
                ["a", "b", "--level=1", "-ofile"], ["a", "b", "--level", "1", "-o", "f", "-vq"],
                ["a", "b", "--level", "1", "-vo", "f"], ["a", "b", "--level", "1", "-qv"],
                ["a", "b", "--level", "1", "-o=f"], ["a", "b", "--level", "1", "-k1", "-k", "2"],
                ["a", "b", "--level", "1", "-v=x"], ["a", "b", "--level", "1", "-vx"],
                ["--level", "1", "a", "b", "c"], ["a", "b", "c", "--level", "1"],
                ["--le", "1", "a", "b", "--output", "o", "--keep", "k"], ["-k"],
                ["a", "b", "--level", "1", "-v-q"], ["a", "--level", "1", "b"],
                ["--", "a", "b", "--level", "1"], ["a", "b", "--level", "1", "--", "c"],
            ]),
        ]
        with Columns(None):
            for parser_def, table in cases:
                for args in table:
                    self.check(parser_def, args)

    def test_non_ascii_arguments(self):
        with Columns(None):
            for args in (["é.json"], ["--out=ü", "ß"], ["-oé", "a", "b", "--level", "1"],
                         ["a", "b", "--level", "1", "-vé"], ["--ünknown", "x"]):
                parser_def = MIXED if "--level" in args else TRESK
                self.check(parser_def, args)


class TestProgName(unittest.TestCase):
    def test_base_name_of_argv0(self):
        for argv0 in ("selvane", "build/bin/tresk", "/usr/bin/strelka2", "./x", "dir/", "", "/"):
            self.assertEqual(native.prog_name(argv0), os.path.basename(argv0), argv0)


class TestHelp(DifferentialCase):
    def test_help_at_several_widths(self):
        # The host wraps usage and help at $COLUMNS - 2 (80 - 2 without a terminal).
        for columns in (None, "200", "100", "60", "40", "30", "24", "12", "1", "junk", " 50 "):
            with Columns(columns):
                for parser_def in (TRESK, SELVANE, STRELKA2, MIXED):
                    for raw in (False, True):
                        self.check(parser_def, ["-h"], raw)
                    self.check(parser_def, ["--bogus"])

    def test_long_prog_and_crowded_usage(self):
        specs = [dict(dest=f"positional_{i}") for i in range(4)] + [
            dict(flags=[f"--option-number-{i}"], help="x") for i in range(6)]
        for prog in ("", "p", "a-rather-long-program-name-that-fills-the-line", "x" * 70):
            for columns in (None, "50", "120"):
                with Columns(columns):
                    self.check((prog, "", specs), ["-h"])
                    self.check((prog, "", specs), [])
        only_positionals = [dict(dest=f"argument_number_{i}") for i in range(8)]
        with Columns("40"):
            self.check(("prog", "", only_positionals), ["-h"])

    def test_help_text_wrapping(self):
        # Break points of the host's wrapper: hyphenated words, em-dashes, long words.
        texts = [
            "well-known self-contained re-entrant multi-step things",
            "a--b c -- d e---f g-- h --i",
            "x-y-z ab-cd a-b-c-d abc-defghij-klm one-two-three-four",
            "averyveryveryverylongwordwithoutanybreakpointsatallinsideitanywhere end",
            "averyveryvery-longword-with-hyphens-inside-it-for-the-breaker-to-find end",
            "---------------------------------------------- dashes",
            "numbers 12-34 ab-12 12-ab a1-b2 ü-ö ß-straße",
            "quote'-d \"x\"--y 'z'--w ?--a .--b",
            "tabs\tand\nnewlines\r\nand  double  spaces",
            "   leading and trailing   ",
            "a\u00a0\u00a0b \u00a0 c \u2003 em space",
            "%(prog)s %(default)s %(dest)s 100%%",
        ]
        specs = [dict(flags=[f"--opt{i}"], help=t, default="D") for i, t in enumerate(texts)]
        for columns in ("40", "33", "26", "80"):
            with Columns(columns):
                self.check(("wrapper", " ".join(texts[:7]), specs), ["-h"])

    def test_long_invocations_start_help_on_the_next_line(self):
        specs = [dict(flags=["-s", "--something-rather-long"], metavar="VALUE", help="h"),
                 dict(flags=["--x"], help="short"), dict(dest="positional_with_long_name",
                                                         help="p")]
        for columns in (None, "30"):
            with Columns(columns):
                self.check(("prog", "d", specs), ["-h"])


if __name__ == "__main__":
    unittest.main()
