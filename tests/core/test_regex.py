"""The regex wrapper against the host's re: one table of patterns and subjects through both."""
import random
import re
import unittest
import warnings

import _core_regex as R

FLAGS = [(re.I, R.IGNORECASE), (re.M, R.MULTILINE), (re.S, R.DOTALL), (re.X, R.VERBOSE),
         (re.A, R.ASCII)]


def ours(flags):
    return sum(mine for host, mine in FLAGS if flags & host)


def as_tuple(m, s):
    """A host match in the wrapper's shape: groups and byte-offset spans."""
    if m is None:
        return None
    b = lambda i: -1 if i < 0 else len(s[:i].encode())
    n = len(m.groups()) + 1
    return [m.group(i) for i in range(n)], [(b(m.start(i)), b(m.end(i))) for i in range(n)]


def nbytes(s, i):
    return len(s[:i].encode())


# The system's own patterns (with their flags) and the subjects they meet.
SYSTEM = [
    (r"\bnamespace\s|\btemplate\s*<|\bclass\s+\w|^\s*(?:public|private|protected)\s*:"
     r"|\busing\s+namespace\b|\bstd::", re.M,
     ["int x;\n  public:\n", "struct a { int b; };", "template <typename T>", "x = std::move(y)",
      "namespace\tfoo", "subclass Foo", "// class\u00a0é", "a\r\nprivate :\r\n", "\x1cprivate:"]),
    (r"#[A-Za-z_]+(?:\$[0-9a-f]+|\d*)", 0,
     ["a#fn$1f::b#cls2", "#", "#$1", "x#_y$AB", "plain", "#fn#fn$", "ä#é#z9"]),
    (r"<style[^>]*>(.*?)</style>", re.S,
     ["<style>a{b:c}</style>", "<style media=x>\na\n</style><style>b</style>", "<STYLE>x</STYLE>",
      "<style>unclosed"]),
    (r"[.#:\[]?[\w-][^{};]*\{[^{}]*:[^{}]*;", re.S,
     [".a { color: red; }", "div\n{\n x: y;\n}", "a{b}", "#id{:;}", "é{ä:ö;}", "{a:b;}"]),
    (r"=>|\$\{|===|!==|&&|\bdocument\.|\bconsole\.|getElementById|querySelector"
     r"|addEventListener|\.classList|\bfunction\s*\(|\bconst\s+[\w$]+\s*=", 0,
     ["const x = 1", "a => b", "`${x}`", "xdocument.y", "function (a)", "el.classList", "plain css"]),
    (r"\[\s*([\w-]+)", 0, ["[ data-x]", "[]", "[*x]", "[\u3000é]", "[|x]"]),
    (r"::?[\w-]+(?:\([^)]*\))?|[.#][\w-]+|\[[^\]]*\]|[>+~]|\*|[\w-]+", 0,
     ["div.a#b > p:not(.c)::before", "a+b~c *", "input[type=text]:nth-child(2n+1)", "é.ü"]),
    (r"\s*[>+~]\s*|\s+", 0, ["a > b  c+d ~ e", " lead", "a\u00a0b\x1fc", ""]),
    (r"url\(\s*#([\w-]+)\s*\)", 0, ["fill: url( #grad-1 )", "URL(#x)", "url(#)"]),
    (r"<[a-zA-Z][\w-]*(?:\s[^<>]{0,400})?>", re.S,
     ["<div class='a'>", "<a\nhref=x>", "< b>", "<x-y>", "<p " + "a" * 401 + ">"]),
    (r"=>|\b(?:function|const|let|return|document\.|console\.|getElementById|querySelector"
     r"|addEventListener|classList)\b", 0, ["let x", "letter", "return;", "document.x", "élet"]),
    (r"\.(getElementById|querySelectorAll|querySelector|getElementsByClassName"
     r"|getElementsByName|getElementsByTagName|closest|matches)\s*\(\s*(['\"])(.*?)\2", re.S,
     ["document.getElementById('a')", 'x.querySelector(\n"div > p")', "el.closest('a\"b')",
      "el.matches('unclosed"]),
    (r"\s*(?:pub(?:\([^)]*\))?\s+)?use\s+(?:crate|self|super)\b", 0,
     ["use crate::a;", "pub(crate) use self::x", "  pub use super::y", "use std::io", "used"]),
    (r"^new\s+([A-Za-z_]\w*)\s*(?:<[^>]*>)?\s*\(", 0, ["new Dog(name)", "new Map<K, V>()", "newDog()"]),
    (r"^(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)::[A-Za-z_]\w*\s*\(", 0, ["Dog::new()", "zoo::pets::Dog::create(4)"]),
    (r"^(?:[A-Za-z_]\w*::)*([A-Z]\w*)\.new\b", 0, ["Dog.new", "Zoo::Dog.new(3)", "dog.new", "Dog.newer"]),
    (r"^([A-Za-z_]\w*)\s*\(", 0, ["Dog()", "make_dog(1)", "é()"]),
    (r"^([A-Za-z_]\w*)\s*\{", 0, ["Dog { legs: 4 }", "Point{X: 1}"]),
    (r"[A-Za-z_][A-Za-z0-9_]*", 0, ["from a.b import c as d", "1e5 x9 _ é", ""]),
    (r"<a\b[^>]*?\bhref=\"([^\"]*)\"[^>]*>(.*?)</a>", re.I | re.S,
     ['<a href="http://x">X</a>', '<A class=y HREF="rel/p">\nin</A> <a href="z">', "<abbr href=\"q\">x</a>"]),
    (r"https?://", re.I, ["HTTPS://x", "ftp://", "http:/"]),
    (r"<code>([^<\n]+)</code>", 0, ["<code>run()</code> <code>a\nb</code> <code></code>"]),
    (r"\(.*\)$", 0, ["run (a, b)", "run ()\n", "f(x) + g(y)", "no parens"]),
    (r"^([A-Za-z_]\w*)\s*=(?!=)\s*(.*)$", re.S,
     ["x = 1", "x == 1", "name=\nvalue\n", "é=1", "_a = b\n\n"]),
    (r"^([A-Za-z_]\w*)\s*:(?!:)\s*(.*)$", re.S, ["key: value", "a::b", "k :\n v"]),
    (r"^[A-Za-z_]\w*$", 0, ["name", "name\n", "na me", "ñame", "_1", "1a"]),
    (r"^[A-Za-z_][\w.]*\(", 0, ["a.b(c)", "a .b(", "x()"]),
    (r"[.\[]", 0, ["a.b[c]", "@field[0].x", "plain"]),
    (r"[A-Za-z_]\w*", 0, ["1e5 + foo(bar_baz, 'str')", "α + β"]),
    (r"\b" + re.escape("a.b+c") + r"\b", 0, ["x a.b+c y", "xa.b+c", "a.b+cd"]),
    (r"\([^()]*\)", 0, ["f(a(b), c(d(e)))", "()", "(("]),
    (r"\s*return\b", 0, ["  return x", "returned", "\treturn"]),
    (r"^\s*package\s+([\w.]+)\s*;", re.M, ["// x\npackage com.example.app;\n", "  package a ;"]),
    (r"(?:^|[|&;]|\bsudo\b|\bxargs\b)\s*(rm|rmdir|unlink|del|erase|mv|move|cp|copy|mkdir|md"
     r"|touch|git\s+(?:rm|mv|checkout|switch|reset|restore|apply|clean|revert|stash))\b", re.I,
     ["rm -rf x", "ls | xargs RM", "echo a\nrm b", "sudo mkdir d", "git  checkout .", "format"]),
    (r"\brm\s+-[a-z]*[rf]|\bgit\s+push\b[^\n]*(?:--force|-f\b)|\bmkfs\b|\bdd\b[^\n]*\bof=|>\s*/dev/"
     r"(?:sd|nvme|disk)|\b(?:shutdown|reboot|halt)\b|\b(?:curl|wget)\b[^\n]*\|\s*(?:sudo\s+)?"
     r"(?:sh|bash|zsh)\b|:\s*\(\s*\)\s*\{", re.I,
     ["RM -Rf /", "git push origin -f", "curl x | sudo bash", ":(){ :|:& };:", "dd if=a of=b"]),
    (r"(?<![0-9&])>>?\s*[^&|\s]", 0, ["echo a > out.txt", "x 2>&1", "cmd >> log", "&>x", "a>\n"]),
    (r"[;&|`<>\n\r]|\$\(", 0, ["ls -la", "a; b", "$(x)", "a\rb", "$x"]),
    (r"^[ \t]*(```|~~~)", 0, ["```py", "  ~~~", "\t```", "``"]),
    (r"^[ \t]*(?:\||[-*+][ \t]|\d+[.)][ \t]|#{1,6}[ \t]|>)", 0,
     ["| a |", "- item", "12) x", "####### h", "## h", "> q", "-x"]),
    (r":(?P<line>\d+):\d+:\s*(?:fatal\s+)?error:\s*(?P<msg>.+)", 0,
     ["a.c:12:5: error: bad thing", "a.c:3:1: fatal error: x.h: No such file", "a.c:1: error: x"]),
    (r":(?P<line>\d+):\s*error:\s*(?P<msg>.+)", 0, ["A.java:7: error: ';' expected"]),
    (r"[\\/]+", 0, ["src\\app//main.py", "/a/b", "a/", "plain", ""]),
    (r"/\*.*?\*/", 0, ["a /* x */ b /* y */", "/* a\nb */", "/**/"]),
    (r"^__[A-Z0-9_]+__\s+", 0, ["__SPLICE_1__ rest", "__x__ y", "__A__"]),
    (r"\s+", 0, ["a \t\n b\x1c\x1d\x1e\x1fc\u3000\u2028d\u180ee", ""]),
]

# Dialect features, empty matches and unicode subjects.
DIALECT = [
    (r"(?P<first>\w+)\s(?P=first)", 0, ["hello hello world", "é é", "ab abc"]),
    (r"a\Z", 0, ["a", "a\n", "ba"]),
    (r"\Aa", 0, ["a", "ba", "\na"]),
    (r"a$", 0, ["a", "a\n", "a\n\n", "a\r\n", "ab"]),
    (r"(?m)a$", 0, ["a\nb\na", "a\r\nb", "a\n"]),
    (r"(?m)^b", 0, ["a\nb", "a\r\nb", "a\rb", "b\n"]),
    (r"^", re.M, ["", "a\n", "\n\n", "a\r\nb\r\n"]),
    (r"$", re.M, ["", "a\n", "a\r\nb\r\n"]),
    (r"$", 0, ["", "a\n", "a\n\n"]),
    (r"x{,2}", 0, ["xxxxx", ""]), (r"x{2,}", 0, ["x xx xxx"]), (r"x{1,2}?", 0, ["xxx"]),
    (r"x{}", 0, ["x{}"]), (r"x{a}", 0, ["x{a}"]), (r"x{1,2", 0, ["x{1,2"]), (r"{", 0, ["{"]),
    (r"\u00e9\U0001F600\x41\101\0\07", 0, ["é😀AA\x00\x07"]),
    (r"[\u00e0-\u00ff]+", 0, ["àéÿ", "ÀÉ"]),
    (r"(?i)[\u00e0-\u00ff]+", 0, ["ÀÉŸ"]),
    (r"(?i)straße|σας|k", 0, ["STRASSE STRAßE", "ΣΑΣ σας ΣΑς", "K k \u212a"]),
    (r"(?i)[i]|ı", 0, ["i I İ ı"]),
    (r"(?i:a)b|(?-i:C)", re.I, ["Ab aB c C"]),
    (r"(?s:.)(?-s:.)", re.S, ["a\nb\n\n"]),
    (r"(?x) a b  # comment \n c [ ] d \# e", 0, ["abc d# e", "abc d#e"]),
    (r"a b", re.X, ["ab", "a b"]),
    (r"(?x)(?i)a B", 0, ["Ab"]),
    (r"(?a)\w+|\d", 0, ["é1٣a"]),
    (r"(?a:\w)\w", 0, ["éé aé"]),
    (r"(?ai)k|[^k]", 0, ["K\u212ak"]),
    (r"\w+", re.A, ["naïve café", "x_1"]),
    (r"\b\w+\b", 0, ["naïve café", "a\u0301b x·y", "日本 语"]),
    (r"\b", 0, ["ab cd", "", "é"]),
    (r"\B", 0, ["ab cd", "", "é", " "]),
    (r"\b", re.A, ["aé b"]),
    (r"\B", re.A, ["aé b", ""]),
    (r"\s+", 0, ["\x1c\x1d\x1e\x1f \x85\xa0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000|\u180e\u200b"]),
    (r"\S+", 0, ["a\x1cb c\u3000d"]), (r"[\s]+", 0, ["a \x1fb"]), (r"[^\s]+", 0, ["a \x1fb"]),
    (r"[\S\d]+", 0, ["a 1\x1c"]), (r"[^\W\d]+", 0, ["ab12_é٣"]), (r"[\W\d]+", 0, ["ab12 -é٣"]),
    (r"\s+", re.A, ["\x1c \u3000 \t"]),
    (r"\d+", 0, ["12٣٤ ²³ ½"]), (r"\d+", re.A, ["12٣٤"]),
    (r"[]a]+|[^]b]", 0, ["]a]b"]), (r"[a-]+", 0, ["a-a"]), (r"[\]\\]+", 0, ["]\\"]),
    (r"[[:alpha:]]", 0, ["[:a]", "a]"]),
    (r"x*", 0, ["abxd", "", "xx"]), (r"|a", 0, ["a", "aa"]), (r"a|", 0, ["ab"]),
    (r"(?=a)", 0, ["aba"]), (r"(?<=a)", 0, ["aba"]), (r"\b|x", 0, ["x y"]),
    (r"(a)|b", 0, ["ab"]), (r"(a)?(b)?", 0, ["b", ""]), (r"(a|ab)(c|bcd)(d*)", 0, ["abcd"]),
    (r"(a?)*", 0, ["aa"]), (r"(?:(a)|b)+", 0, ["ab", "ba"]), (r"(a|b)*?c", 0, ["abc"]),
    (r"(?<=ab|cd)e", 0, ["abe cde xe"]), (r"(?<!a)b", 0, ["ab cb b"]),
    (r"(?<=\d{2})x", 0, ["12x 1x"]),
    (r"(a)?(?(1)b|c)", 0, ["ab c ac b"]), (r"(?P<q>')?x(?(q)')", 0, ["'x' x 'x"]),
    (r"(?>a+)b", 0, ["aab"]), (r"a++b", 0, ["aab"]), (r"a?+a", 0, ["a"]),
    (r"(a)(b)?\1", 0, ["aba aa"]), (r"(?i)(a)\1", 0, ["aA"]),
    (r"\ud800|x", 0, ["x"]), (r"[\ud800-\udfff]|y", 0, ["y"]), (r"[^\ud800]", 0, ["a"]),
    (r"[\u0000-\U0010ffff]", 0, ["a😀"]),
    (r"(?#comment)a(?#x)*", 0, ["aaa"]),
    (r"\.\^\$\*\+\?\{\}\[\]\|\(\)\-\&\~\#\ ", 0, [".^$*+?{}[]|()-&~# "]),
    (r"\a\f\n\r\t\v\\", 0, ["\a\f\n\r\t\v\\"]),
    (r".+", 0, ["a\nb\r\nc"]), (r".+", re.S, ["a\nb"]),
    (r"(?m)^\w+$", 0, ["one\r\ntwo\nthree"]),
    (r"(\d+)-(\d+)", 0, ["10-20 3-4"]),
    (r"é|😀+", 0, ["xé😀😀y"]),
    # Where PCRE2 10.42 itself goes wrong: a lookahead's first character, and the JIT's
    # captures after a possessive repeat of a group.
    (r"(?=a)b?a", 0, ["a", "ba", "xa"]), (r"(?=ab)c*a", 0, ["ab"]),
    (r"(?:(a(?:.))*+X)??", 0, ["ab", "aXb"]),
]


def host(pattern, flags):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return re.compile(pattern, flags)


class Differential(unittest.TestCase):
    def check(self, pattern, flags, subjects):
        rx = host(pattern, flags)
        mine = R.Regex(pattern, ours(flags))
        self.assertEqual(mine.groups, rx.groups, pattern)
        for s in subjects:
            ctx = (pattern, flags, s)
            self.assertEqual(mine.finditer(s), [as_tuple(m, s) for m in rx.finditer(s)], ctx)
            self.assertEqual(mine.findall_count(s), len(rx.findall(s)), ctx)
            self.assertEqual(mine.search(s), as_tuple(rx.search(s), s), ctx)
            self.assertEqual(mine.match(s), as_tuple(rx.match(s), s), ctx)
            self.assertEqual(mine.fullmatch(s), as_tuple(rx.fullmatch(s), s), ctx)
            self.assertEqual(mine.split(s), rx.split(s), ctx)
            self.assertEqual(mine.split(s, 1), rx.split(s, 1), ctx)
            self.assertEqual(mine.sub(r"<\g<0>>", s), rx.sub(r"<\g<0>>", s), ctx)
            self.assertEqual(mine.sub("", s, 1), rx.sub("", s, 1), ctx)
            self.assertEqual(mine.sub_fn(lambda m: f"[{len(m[0][0])}]", s),
                             rx.sub(lambda m: f"[{len(m.group(0))}]", s), ctx)
            for pos, end in ((1, None), (0, len(s) - 1), (2, 3)):
                if end is not None and end < 0:
                    continue
                bpos, bend = nbytes(s, pos), None if end is None else nbytes(s, end)
                want = [as_tuple(m, s) for m in rx.finditer(s, pos, len(s) if end is None else end)]
                self.assertEqual(mine.finditer(s, bpos, bend), want, (ctx, pos, end))
                want = as_tuple(rx.match(s, pos, len(s) if end is None else end), s)
                self.assertEqual(mine.match(s, bpos, bend), want, (ctx, pos, end))

    def test_system_patterns(self):
        for pattern, flags, subjects in SYSTEM:
            self.check(pattern, flags, subjects)

    def test_dialect(self):
        for pattern, flags, subjects in DIALECT:
            self.check(pattern, flags, subjects)

    def test_group_names(self):
        mine = R.Regex(r"(?P<a>x)(?P<é>y)?(z)")
        self.assertEqual([mine.group_index(n) for n in ("a", "é", "nope")], [1, 2, -1])
        self.assertEqual(mine.group_by_name("xz", "a"), "x")
        self.assertEqual(mine.group_by_name("xz", "é"), "")


class RandomPatterns(unittest.TestCase):
    """Seeded random patterns: whatever the host compiles must compile and match the same."""

    ATOMS = ["a", "b", "é", ".", r"\w", r"\W", r"\s", r"\S", r"\d", r"\b", r"\B", "^", "$",
             r"\A", r"\Z", "[ab]", "[^a]", r"[\w-]", r"[^\s\d]", "[a-c]", r"\n", " ", r"\.",
             "(?=a)", "(?!b)", "(?<=a)", "(?<!b)", r"\1", "(?P=n)", "İ", "K", r"[\W]", r"\x41",
             r"[^\W\d]", "(?(1)a|b)", r"[\]]", "a{0}", "(?#c)", r"[\s\S]", r"[^\S\n]", "{", "]"]
    OPEN = ["(", "(?:", "(?P<n>", "(?i:", "(?-i:", "(?s:", "(?m:", "(?x:", "(?>"]
    QUANT = ["*", "+", "?", "{2}", "{,2}", "{1,}", "*?", "+?", "??", "*+"]
    SUBJECTS = ["", "a", "ab", "aab\n", "é a\nb", "x.y b\n\n", "a1 b2_c", "ba\nab", "AAB", "k K"]

    def pattern(self, rng, depth=0):
        parts = []
        for _ in range(rng.randint(1, 4)):
            if rng.random() < 0.2 and depth < 3:
                inner = self.pattern(rng, depth + 1)
                if rng.random() < 0.3:
                    inner += "|" + self.pattern(rng, depth + 1)
                atom = rng.choice(self.OPEN) + inner + ")"
            else:
                atom = rng.choice(self.ATOMS)
            if rng.random() < 0.3:
                atom += rng.choice(self.QUANT)
            parts.append(atom)
        return "".join(parts)

    def test_random(self):
        rng = random.Random(20240)
        for _ in range(1500):
            p = self.pattern(rng)
            flags = rng.choice([0, re.I, re.M, re.S, re.I | re.M, re.A, re.X])
            try:
                rx = host(p, flags)
            except (re.error, ValueError, OverflowError) as e:
                with self.assertRaises(R.error, msg=p) as cm:
                    R.Regex(p, ours(flags))
                self.assertEqual(str(cm.exception), str(e), p)
                continue
            mine = R.Regex(p, ours(flags))
            for s in self.SUBJECTS:
                want = [as_tuple(m, s) for m in rx.finditer(s)]
                self.assertEqual(mine.finditer(s), want, (p, flags, s))
                self.assertEqual(mine.sub(r"<\g<0>>", s), rx.sub(r"<\g<0>>", s), (p, flags, s))


class Classes(unittest.TestCase):
    """Character classes over every code point (the host runs Unicode 15.1)."""

    ALL = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000)

    def test_every_code_point(self):
        s = self.ALL
        for pattern in (r"\w", r"\W", r"\d", r"\D", r"\s", r"\S", r"[\w-]", r"[^\W\d]", r"[\W\D]",
                        r"(?a)\w", r"(?a)[\S]", r"(?i)[a-z]", r"(?i)[^k-t]", r"(?ai)[a-z]", r"."):
            want = [m.start() for m in re.finditer(pattern, s)]
            got = R.Regex(pattern).start_indices(s)
            if got != want:
                extra = sorted(set(got) - set(want))[:5]
                missing = sorted(set(want) - set(got))[:5]
                self.fail(f"{pattern}: extra {[hex(ord(s[i])) for i in extra]}"
                          f" missing {[hex(ord(s[i])) for i in missing]}")

    def test_case_insensitive_literals(self):
        # Each cased character against every character sharing a case mapping with it.
        by_key = {}
        chars = [chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000]
        for d in chars:
            for k in (d.lower(), d.upper(), d.casefold()):
                if len(k) == 1:
                    by_key.setdefault(k, set()).add(d)
        bad = []
        for c in chars:
            cands = set()
            for k in (c, c.lower(), c.upper(), c.casefold()):
                if len(k) == 1:
                    cands |= by_key.get(k, set()) | {k}
            if len(cands) < 2:
                continue
            p = "(?i)" + re.escape(c)
            rx, mine = re.compile(p), R.Regex(p)
            for d in cands:
                if bool(rx.fullmatch(d)) != (mine.fullmatch(d) is not None):
                    bad.append((hex(ord(c)), hex(ord(d))))
        self.assertEqual(bad[:10], [])


class Errors(unittest.TestCase):
    BAD = [
        "*foo", "a**", "a{2}{3}", "^*", r"\b+", "a(b", "(?i:a", "a)", "[abc", "[\\]", "a\\",
        r"\e", r"\cA", r"\p{L}", r"\z", r"\8", r"(a)\2", r"(a\1)", r"[\d-z]", r"[a-\d]",
        "[z-a]", r"\x4", r"[\x4]", r"\777", r"[\8]", r"\U00110000", "a(?i)b", "(?i)a(?m)",
        "(?L)x", "(?-a:x)", "(?au)x", "(?i-i:a)", "(?--i:a)", "(?z)", "(?i", "(?#abc",
        "(?<n>a)", "(?'n'x)", "(?|a)", "(?R)", "(?P<1a>a)", "(?P<a>x)(?P<a>y)", "(?P=x)",
        "(?P<x>a(?P=x))", "(?P<>a)", "(?P<a", "(?Px)", "(?(1)a|b|c)(x)", "(?(2)a)(x)",
        "(?(n)a)(?P<n>x)", "(?(0)a)", "(?<=a|bc)", "(?<=a*)", "(?<=(?:a|bc))", "(?<=(a)\\1)",
        "a{3,1}", "(?", "(?<", "(?<x", "a\n(b", "(?a)(?u)x",
    ]

    def test_messages_match_host(self):
        for p in self.BAD:
            try:
                host(p, 0)
                self.fail(f"host accepts {p!r}")
            except (re.error, ValueError, OverflowError) as e:
                want = str(e)
            with self.assertRaises(R.error, msg=p) as cm:
                R.Regex(p)
            self.assertEqual(str(cm.exception), want, p)

    def test_flag_argument_conflict(self):
        with self.assertRaises(R.error):
            R.Regex("(?u)x", R.ASCII)

    def test_catastrophic_backtracking_is_an_error_not_no_match(self):
        rx = R.Regex(r"(x+x+)+[yz]")
        with self.assertRaises(R.error) as cm:
            rx.search("x" * 40)
        self.assertIn("limit", str(cm.exception))


class Templates(unittest.TestCase):
    def test_expand(self):
        pattern, s = r"(?P<w>\w+)=(\d+)?(x)?", "key=12"
        m = re.search(pattern, s)
        mine = R.Regex(pattern)
        for t in [r"\1", r"\g<1>", r"\g<w>", r"\g<0>!", r"\2\3", r"\n\t\\", r"\0", r"\101",
                  r"\18", r"\-", r"a\1b", "é\\g<w>é", r"\g<2>0", r"\12"]:
            try:
                want = m.expand(t)
            except (re.error, IndexError) as e:
                want = ("error", str(e))
            try:
                got = mine.expand(s, t)
            except R.error as e:
                got = ("error", str(e))
            self.assertEqual(got, want, t)

    def test_bad_templates(self):
        mine = R.Regex(r"(a)")
        for t in [r"\x41", r"\g<2>", r"\g<nope>", r"\g<1", r"\g", r"\g<>", r"\g<a b>", r"\2",
                  r"\777", "x\\"]:
            with self.assertRaises(R.error, msg=t):
                mine.sub(t, "a")
            try:
                re.sub(r"(a)", t, "a")
                self.fail(f"host accepts template {t!r}")
            except (re.error, IndexError):
                pass

    def test_escape(self):
        for s in ["a.b", "é+ü", "()[]{}?*+-|^$\\.&~# \t\n\r\v\f", "plain_text-1", "'\"/"]:
            self.assertEqual(R.escape(s), re.escape(s))
            self.assertIsNotNone(R.Regex(R.escape(s)).fullmatch(s))


if __name__ == "__main__":
    unittest.main()
