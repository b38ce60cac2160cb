"""Markdown rendering of answers and narration: block openers under text lines, fences,
GitHub-flavoured constructs, and no raw HTML reaching the page."""
import unittest

import murvik


class MarkdownTest(unittest.TestCase):
    def test_table_under_bold_line_renders_as_table(self):
        html = murvik.md_to_html("**Totals**\n| a | b |\n|---|---|\n| 1 | 2 |")
        self.assertIn("<p><strong>Totals</strong></p>", html)
        self.assertIn("<table>", html)
        self.assertIn("<td>2</td>", html)
        self.assertNotIn("|", html)

    def test_list_and_heading_under_text(self):
        html = murvik.md_to_html("Steps:\n- one\n- two\nDone\n## Next")
        self.assertEqual(html.count("<ul>"), 1)
        self.assertEqual(html.count("<li>"), 2)
        self.assertIn("<h2>Next</h2>", html)
        self.assertIn("<p>Steps:</p>", html)

    def test_fenced_code_untouched(self):
        html = murvik.md_to_html("```python\nx = 1\n| a |\n- b\n```\n- after")
        self.assertIn('<code class="language-python">x = 1\n| a |\n- b\n</code>', html)
        self.assertIn("<li>after</li>", html)

    def test_gfm_extensions(self):
        html = murvik.md_to_html("~~gone~~ see https://example.com/x and `code`")
        self.assertIn("<del>gone</del>", html)
        self.assertIn('<a href="https://example.com/x">', html)
        self.assertIn("<code>code</code>", html)

    def test_raw_html_and_script_links_never_pass(self):
        html = murvik.md_to_html(
            "<script>alert(1)</script>\n\nhi <img src=x onerror=alert(1)> [x](javascript:alert(1))")
        self.assertNotIn("<script", html)
        self.assertNotIn("<img", html)
        self.assertNotIn("javascript:", html)
        self.assertIn("raw HTML omitted", html)

    def test_empty_and_missing(self):
        self.assertEqual(murvik.md_to_html(""), "")
        self.assertEqual(murvik.md_to_html(None), "")
        self.assertEqual(murvik.md_to_html("a\n"), "<p>a</p>\n")
        self.assertIn("é ✓ 𝒳", murvik.md_to_html("é ✓ 𝒳"))


if __name__ == "__main__":
    unittest.main()
