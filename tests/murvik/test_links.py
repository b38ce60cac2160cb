"""The mention index, linkify and the defusing of the model's anchors."""
import html
import unittest

import murvik
from murvik import CodeIndex

from _artifacts import artifact, file, item


def ref(node_id, inner):
    return f'<code class="nav-ref" data-nav-id="{html.escape(node_id)}">{inner}</code>'


RUN = "src/app.py::run#Function0"


def index(*extra_files):
    return CodeIndex(artifact(
        file("src/app.py", item("run#Function0", start=1, end=3),
             item("Widget#Class", "Class", 5, 9, [item("Widget#Class.draw#Method1", "Method", 6, 8)])),
        file("src/pkg/a.py"), file("src/pkg/b.py"), *extra_files))


class MentionIndex(unittest.TestCase):
    def test_registrations(self):
        m = index().mention_index
        self.assertEqual(m["run"], [RUN])
        self.assertEqual(m["Widget#Class.draw#Method1"], m["Widget#Class::draw#Method1"])
        for text in ("src/app.py", "src\\app.py", "app.py", "src/app.py::<module>"):
            self.assertEqual(m[text], ["src/app.py::<module>"], text)
        self.assertEqual((m["src"], m["src/pkg"], m["pkg"]),
                         (["dir::src"], ["dir::src/pkg"], ["dir::src/pkg"]))
        self.assertNotIn("<module>", m)
        self.assertEqual(list(m).count("src"), 1)

    def test_rebuilt_on_request(self):
        ix = index()
        self.assertEqual(ix._build_mention_index(ix.enriched["files"]), ix.mention_index)


class Linkify(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ix = index()
        cls.shared = index(file("lib/app.py"), file("x/run/y.py"))

    def test_spans(self):
        cases = [
            ("<code>run</code>", ref(RUN, "run")),
            ("<code>run()</code>", ref(RUN, "run()")),
            ("<code>run(a, b)</code>", ref(RUN, "run(a, b)")),
            ("<code> run </code>", ref(RUN, " run ")),
            ("<code>src\\app.py</code>", ref("src/app.py::<module>", "src\\app.py")),
            ("<code>src/pkg</code>", ref("dir::src/pkg", "src/pkg")),
            ('<code class="x">run</code>', '<code class="x">run</code>'),
            ("<code><b>run</b></code>", "<code><b>run</b></code>"),
            ("<code>run\n</code>", "<code>run\n</code>"),
            ("<code>a (b) c</code>", "<code>a (b) c</code>"),
            ("<code>(x)</code>", "<code>(x)</code>"),
            ("<p><code>run</code> and <code>app.py</code></p>",
             f"<p>{ref(RUN, 'run')} and {ref('src/app.py::<module>', 'app.py')}</p>"),
        ]
        for html, out in cases:
            self.assertEqual(self.ix.linkify(html), out, html)

    def test_shared_names_link_nowhere(self):
        self.assertEqual(self.shared.linkify("<code>app.py</code>"), "<code>app.py</code>")
        self.assertEqual(self.shared.linkify("<code>run</code>"), "<code>run</code>")
        self.assertEqual(self.shared.linkify("<code>lib/app.py</code>"),
                         ref("lib/app.py::<module>", "lib/app.py"))

    def test_id_is_escaped_and_the_text_is_not(self):
        ix = CodeIndex(artifact(file("a&b.py", item("q#Function0", name="it's<"))))
        self.assertEqual(ix.linkify("<code>it's<</code>"), "<code>it's<</code>")
        self.assertEqual(ix.linkify("<code>a&b.py</code>"),
                         ref("a&b.py::<module>", "a&b.py"))
        ix = CodeIndex(artifact(file("q'.py", item("f#Function0", name='x"y'))))
        self.assertEqual(ix.linkify('<code>x"y</code>'),
                         ref("q'.py::f#Function0", 'x"y'))


class Anchors(unittest.TestCase):
    NEW_TAB = '<a href="{}" target="_blank" rel="noopener noreferrer">{}</a>'

    def test_defused(self):
        cases = [
            ('<a href="HTTPS://example.com/?a=1&amp;b=2">site</a>',
             self.NEW_TAB.format("HTTPS://example.com/?a=1&amp;b=2", "site")),
            ('<a href="http://x.org" title="t">x</a>', self.NEW_TAB.format("http://x.org", "x")),
            ('<a href="src/app.py">the app</a>', "the app"),
            ('<a href="#section">jump</a>', "jump"),
            ('<a href="javascript:alert(1)">click</a>', "click"),
            # however the target is quoted
            ("<a href='javascript:alert(1)'>click</a>", "click"),
            ("<a href=javascript:alert(1)>click</a>", "click"),
            ("<a href='https://x.org/a\"b'>x</a>", self.NEW_TAB.format("https://x.org/a&quot;b", "x")),
            ('<A HREF = "https://x.org">x</A>', self.NEW_TAB.format("https://x.org", "x")),
            ('<a\nhref="src/x.py"\n>multi\nline</a>', "multi\nline"),
            ("<a name='top'>anchor</a>", "<a name='top'>anchor</a>"),
            ('<abbr href="x">t</abbr>', '<abbr href="x">t</abbr>'),
            ('<a href="x">unclosed', '<a href="x">unclosed'),
        ]
        for html, out in cases:
            self.assertEqual(murvik._defuse_anchors(html), out, html)
            self.assertEqual(murvik._ANCHOR_RE.sub("", html) == html, out == html, html)

    def test_a_defused_link_to_a_code_span_becomes_a_reference(self):
        self.assertEqual(index().linkify('<a href="src/app.py"><code>run</code></a>'),
                         ref(RUN, "run"))

    def test_many_unclosed_anchors(self):
        html = '<a href="x">' * 20000 + "</a>" + '<a href="y">' * 20000
        out = murvik._defuse_anchors(html)
        # the first anchor runs to the one closing tag; none after it can match
        self.assertEqual(out, '<a href="x">' * 19999 + '<a href="y">' * 20000)


if __name__ == "__main__":
    unittest.main()
