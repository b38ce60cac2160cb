"""Scope attribution: calls, mentions, assignments and control-flow lines by scope."""
import unittest

from _analysis import analyze


class CallsTest(unittest.TestCase):
    def test_callers(self):
        r = analyze("class A:\n    setup()\n    def m(self):\n        def inner():\n            deep(1)\n"
                    "        top_of_m()\nrun()\n")
        self.assertEqual([(c["callee"], c["caller"]) for c in r["calls"]], [
            ("setup", "<module>"),
            ("deep", "A#Class.m#Method.inner#Function"),
            ("top_of_m", "A#Class.m#Method"),
            ("run", "<module>"),
        ])

    def test_call_map_keys(self):
        r = analyze("def f():\n    g()\n    h(1, x)\n")
        self.assertEqual(r["calls"][0], {"caller": "f#Function", "callee": "g", "line": 2, "indent": 4})
        self.assertEqual(list(r["calls"][1]), ["caller", "callee", "line", "indent", "args"])
        self.assertEqual(r["calls"][1]["args"], "1, x")

    def test_indent_follows_the_parser_rows(self):
        # A line separator inside a string is no row boundary for the parser.
        r = analyze('s = "a\u2028b\x0cc"\ndef f():\n    g()\n\tif x:\n\t\th()\n')
        self.assertEqual([(c["callee"], c["line"], c["indent"]) for c in r["calls"]], [("g", 3, 4), ("h", 5, 2)])
        r = analyze("def f():\r\n    g()\r\n")
        self.assertEqual(r["calls"][0]["indent"], 4)


class MentionsTest(unittest.TestCase):
    def test_mentions_keep_their_keys_and_gain_a_scope(self):
        r = analyze("import os\nCONFIG = 1\ndef f(a):\n    return os.sep, CONFIG\nprint(LATER)\n")
        self.assertEqual(r["mentions"], [
            {"name": "os.sep", "kind": "attribute", "line": 4, "scope": "f#Function"},
            {"name": "CONFIG", "kind": "name", "line": 4, "scope": "f#Function"},
            {"name": "LATER", "kind": "name", "line": 5, "scope": "<module>"},
        ])
        for m in r["mentions"]:
            self.assertEqual(list(m), ["name", "kind", "line", "scope"])


class DefsAndFlowTest(unittest.TestCase):
    def test_class_body_and_field_writes(self):
        r = analyze("class C:\n    limit = 3\n    def m(self):\n        self.x = 1\n        self.y += 2\n")
        defs = r["_scope_defs"]
        self.assertEqual(defs["C#Class"]["limit"], [{"line": 2, "rhs": "3", "kind": "literal", "indent": 4}])
        self.assertEqual(defs["C#Class"]["x"],
                         [{"line": 4, "rhs": "1", "kind": "literal", "indent": 8, "scope": "C#Class.m#Method"}])
        self.assertEqual(defs["C#Class"]["y"][0]["aug"], True)
        self.assertEqual([f["text"] for f in r["_scope_flow"]["C#Class.m#Method"]], ["self.x = 1", "self.y += 2"])

    def test_go_receiver_write_is_filed_under_the_struct(self):
        r = analyze("package p\ntype S struct{ n int }\nfunc (s *S) Set() { s.n = 1 }\n", "m.go")
        self.assertEqual(r["_scope_defs"]["S#Struct"]["n"][0]["scope"], "S#Struct.Set#Method")

    def test_out_of_line_cpp_write_is_filed_under_the_plain_prefix(self):
        for source in ["class C { int x; void m(); };\nvoid C::m() { this->x = 1; }\n",
                       "void C::m() { this->x = 1; }\n"]:
            r = analyze(source, "m.cpp")
            self.assertEqual(list(r["_scope_defs"]), ["C"], source)

    def test_flow_order_cap_and_marker(self):
        body = "".join(f"    if x{i}:\n        pass\n" for i in range(41))
        flow = analyze("def f():\n" + body)["_scope_flow"]["f#Function"]
        self.assertEqual(len(flow), 41)
        self.assertEqual(flow[-1], {"line": 82, "text": "... (+1 more)"})
        self.assertEqual(flow[39]["text"], "if x39:")
        body40 = "".join(f"    if x{i}:\n        pass\n" for i in range(40))
        flow = analyze("def f():\n" + body40)["_scope_flow"]["f#Function"]
        self.assertEqual(len(flow), 40)
        self.assertIn("indent", flow[-1])

    def test_assignment_lines_come_before_flow_statements_on_one_line(self):
        r = analyze("def f(o):\n    o.a = 1; return o\n")
        self.assertEqual([f["text"] for f in r["_scope_flow"]["f#Function"]], ["o.a = 1", "return o"])

    def test_defs_keep_collector_order_unsorted(self):
        r = analyze("x = 1\ny = 2\nx = 3\n")
        self.assertEqual(list(r["_scope_defs"]["<module>"]), ["x", "y"])
        self.assertEqual([a["rhs"] for a in r["_scope_defs"]["<module>"]["x"]], ["1", "3"])


class EmbeddedCssTest(unittest.TestCase):
    CSS = ("STYLE = '''\n"
           "a::before { color: red; margin: 0; }\n"
           "#main { padding: 1px; border: 1px solid black; background: white; }\n"
           "a::before { color: blue; text-decoration: underline; font-weight: bold; }\n"
           "'''\n")

    def test_rules_become_items_and_assignments(self):
        r = analyze("def f(): pass\n" + self.CSS)
        names = [(it["name"], it["qualified_name"], it["type"]) for it in r["structure"]]
        self.assertEqual(names, [("f", "f#Function", "Function"), ("a::before", "css::a:before", "CssRule"),
                                 ("#main", "css::#main", "CssRule"), ("a::before", "css::a:before", "CssRule")])
        rule = r["structure"][1]
        self.assertEqual(list(rule), ["name", "qualified_name", "type", "start_line", "end_line", "children"])
        self.assertEqual((rule["start_line"], rule["end_line"]), (3, 3))
        self.assertEqual(r["_scope_defs"]["css::a:before"]["color"], [
            {"line": 3, "rhs": "red", "kind": "css", "indent": 0},
            {"line": 5, "rhs": "blue", "kind": "css", "indent": 0},
        ])

    def test_only_python_strings_are_searched(self):
        r = analyze("const STYLE = `\na::before { color: red; margin: 0; }\n#main { padding: 1px; }\n"
                    "a::after { color: blue; padding: 2px; }\n`;\n", "m.js")
        self.assertFalse([it for it in r["structure"] if it["type"] == "CssRule"])


if __name__ == "__main__":
    unittest.main()
