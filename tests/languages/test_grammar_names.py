"""Every node type and field name in the tables exists in the pinned grammar it is meant for."""

import json
import os
import unittest
from pathlib import Path

import languages as L

ROOT = Path(os.environ.get("TOLVAR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
NODE_MODULES = ROOT / "node_modules"

GRAMMAR_DIRS = {
    "python": "tree-sitter-python/src",
    "javascript": "tree-sitter-javascript/src",
    "typescript": "tree-sitter-typescript/typescript/src",
    "tsx": "tree-sitter-typescript/tsx/src",
    "go": "tree-sitter-go/src",
    "rust": "tree-sitter-rust/src",
    "java": "tree-sitter-java/src",
    "c": "tree-sitter-c/src",
    "cpp": "tree-sitter-cpp/src",
    "ruby": "tree-sitter-ruby/src",
    "csharp": "tree-sitter-c-sharp/src",
}
ALL = tuple(GRAMMAR_DIRS)

# Names that no pinned version of their grammar has; each with its reason.
ALLOWED_MISSING = {
    # The runtime's own error node: every grammar produces it, none declares it.
    ("type", "ERROR"),
    # A loop header kept for grammars that give for-of loops their own node; no version of
    # the JavaScript or TypeScript grammar that loads in runtime 0.25 has it (for-of is a
    # "for_in_statement" there), and no other pinned grammar does.
    ("type", "for_of_statement"),
}


class Vocabulary:
    def __init__(self, path):
        self.types, self.named, self.fields = set(), set(), set()
        self.fields_of = {}  # node type -> its field names
        for entry in json.loads(path.read_text(encoding="utf-8")):
            self._add(entry)
            self.fields_of.setdefault(entry["type"], set()).update(entry.get("fields", {}))
            for field, spec in entry.get("fields", {}).items():
                self.fields.add(field)
                for t in spec.get("types", ()):
                    self._add(t)
            for t in entry.get("children", {}).get("types", ()):
                self._add(t)
            for t in entry.get("subtypes", ()):
                self._add(t)

    def _add(self, t):
        self.types.add(t["type"])
        if t["named"]:
            self.named.add(t["type"])


def load_vocabularies():
    return {lang: Vocabulary(NODE_MODULES / d / "node-types.json") for lang, d in GRAMMAR_DIRS.items()}


def row_languages(table):
    """(row, languages): a shared row serves every language it stands under."""
    by_row = {}
    for lang, row in table.items():
        by_row.setdefault(id(row), (row, []))[1].append(lang)
    return by_row.values()


def uses():
    """(table, kind, name, languages) for every grammar name in the tables.

    kind is "type", "named" (a type that must be a named node) or "field"; a name passes
    when one of the languages has it.
    """
    out = []

    def add(table, kind, names, langs=ALL):
        for n in names:
            if n is not None:
                out.append((table, kind, n, tuple(langs)))

    shared_types = [
        "ARGUMENT_CONTAINER_TYPES", "CALL_BODY_CONTAINER_TYPES", "CALLEE_OPAQUE_TYPES",
        "COMMENT_NODE_TYPES", "ASSIGNMENT_NODE_TYPES", "AUGMENTED_ASSIGN_NODE_TYPES",
        "_FUNCTIONISH_RHS", "_RHS_KIND", "_RHS_UNWRAP_TYPES", "_RHS_FIRST_CHILD_TYPES",
        "_UNPACK_TARGET_TYPES", "_UNPACK_LEAF_TYPES", "_UNPACK_VALUE_FIELD",
        "BASE_CLAUSE_CHILD_TYPES", "BASE_LIST_SPLIT_CHILD_TYPES", "FIELD_NODE_EXACT",
        "_NAMESPACE_DECL_TYPES",
    ]
    for t in shared_types:
        add(t, "type", getattr(L, t))
    for t in ("FLOW_FULL_NODE_TYPES", "FLOW_HEADER_NODE_TYPES"):
        add(t, "named", getattr(L, t))
    add("_UNPACK_VALUE_FIELD", "field", L._UNPACK_VALUE_FIELD.values())
    for t in ("_ASSIGN_TARGET_FIELDS", "_ASSIGN_VALUE_FIELDS", "BASE_NAMED_CHILDREN_FIELDS"):
        add(t, "field", getattr(L, t))
    add("BASE_TEXT_FIELDS", "field", [f for f, _ in L.BASE_TEXT_FIELDS])
    for body, call, method, args, _names in L.BASE_MIXIN_SHAPES:
        add("BASE_MIXIN_SHAPES", "field", [body, method, args], ["ruby"])
        add("BASE_MIXIN_SHAPES", "type", [call], ["ruby"])
    for member, name_field, type_field in L.GO_EMBED_SHAPES:
        add("GO_EMBED_SHAPES", "type", [member], ["go"])
        add("GO_EMBED_SHAPES", "field", [name_field, type_field], ["go"])

    for t in ("CALL_NODE_TYPES", "_STATEMENT_IMPORT_NODES", "RECORD_TYPE_NODES",
              "TYPE_ALIAS_NODES", "SYNTH_CTOR_NODES"):
        for lang, node in getattr(L, t).items():
            add(t, "type", [node], [lang])
    for t in ("CONSTRUCTOR_CALL_NODE_TYPES", "SYNTH_FN_NODES", "SYNTH_TYPE_NODES", "MACRO_NODES"):
        for lang, nodes in getattr(L, t).items():
            add(t, "type", nodes, [lang])
    for lang, params in L.PARAM_DEFAULT_NODES.items():
        add("PARAM_DEFAULT_NODES", "type", params, [lang])
        add("PARAM_DEFAULT_NODES", "field", params.values(), [lang])
    for lang, (method, field) in L.RECEIVER_METHOD_NODES.items():
        add("RECEIVER_METHOD_NODES", "type", [method], [lang])
        add("RECEIVER_METHOD_NODES", "field", [field], [lang])
    for lang, row in L._CALL_IMPORT_CONFIG.items():
        add("_CALL_IMPORT_CONFIG", "type", [row["call"]], [lang])
        add("_CALL_IMPORT_CONFIG", "field", [row["callee_field"]], [lang])
    add("GO_TYPE_KINDS", "type", L.GO_TYPE_KINDS, ["go"])
    add("CPP_TYPE_KINDS", "type", L.CPP_TYPE_KINDS, ["cpp"])
    add("CPP_TRANSPARENT_WRAPPERS", "type", L.CPP_TRANSPARENT_WRAPPERS, ["cpp"])

    type_keys = ("read_leaf", "bind_leaf_extra", "receiver_skip", "fn", "fn_type_nodes",
                 "klass", "skip_subtree", "imports", "assign", "for", "store_patterns",
                 "store_reset", "param_containers")
    one_type_keys = ("member", "call", "declarator", "shorthand_read")
    field_keys = ("member_object_field", "call_callee_field", "klass_body_field",
                  "assign_target_field", "declarator_target_field", "for_target_field")
    for row, langs in row_languages(L.MENTION_CONFIG):
        table = "MENTION_CONFIG[%s]" % langs[0]
        for k in type_keys:
            add(table + "." + k, "type", row.get(k, ()), langs)
        for k in one_type_keys:
            add(table + "." + k, "type", [row.get(k)], langs)
        for k in field_keys:
            add(table + "." + k, "field", [row.get(k)], langs)
        add(table + ".param_fields", "field", row.get("param_fields", ()), langs)
        for k in ("bind_stmt", "catch"):
            add(table + "." + k, "type", row.get(k, {}), langs)
            add(table + "." + k, "field", row.get(k, {}).values(), langs)
    for row, langs in row_languages(L.SELF_MEMBER_CONFIG):
        table = "SELF_MEMBER_CONFIG[%s]" % langs[0]
        add(table, "type", [row["member"]], langs)
        add(table, "field", [row["object_field"], row["field_field"]], langs)
    return out


def field_pairs():
    """(table, node types, field, languages) where a table names a field of given types."""
    out = []
    for row, langs in row_languages(L.MENTION_CONFIG):
        t = "MENTION_CONFIG[%s]" % langs[0]
        if row["member"] is not None:
            out.append((t + ".member_object_field", [row["member"]], row["member_object_field"], langs))
        out.append((t + ".call_callee_field", [row["call"]], row["call_callee_field"], langs))
        out.append((t + ".klass_body_field", row["klass"], row.get("klass_body_field", "body"), langs))
        out.append((t + ".assign_target_field", row["assign"], row["assign_target_field"], langs))
        if row["declarator"] is not None:
            out.append((t + ".declarator_target_field", [row["declarator"]],
                        row["declarator_target_field"], langs))
        out.append((t + ".for_target_field", row["for"], row["for_target_field"], langs))
        for f in row.get("param_fields", ()):
            out.append((t + ".param_fields", row["fn"], f, langs))
        for k in ("bind_stmt", "catch"):
            for node, f in row.get(k, {}).items():
                out.append((t + "." + k, [node], f, langs))
    for row, langs in row_languages(L.SELF_MEMBER_CONFIG):
        t = "SELF_MEMBER_CONFIG[%s]" % langs[0]
        out.append((t, [row["member"]], row["object_field"], langs))
        out.append((t, [row["member"]], row["field_field"], langs))
    for lang, (node, f) in L.RECEIVER_METHOD_NODES.items():
        out.append(("RECEIVER_METHOD_NODES", [node], f, [lang]))
    for lang, params in L.PARAM_DEFAULT_NODES.items():
        for node, f in params.items():
            out.append(("PARAM_DEFAULT_NODES", [node], f, [lang]))
    for lang, row in L._CALL_IMPORT_CONFIG.items():
        out.append(("_CALL_IMPORT_CONFIG", [row["call"]], row["callee_field"], [lang]))
    for node, f in L._UNPACK_VALUE_FIELD.items():
        out.append(("_UNPACK_VALUE_FIELD", [node], f, ALL))
    for member, name_field, type_field in L.GO_EMBED_SHAPES:
        out.append(("GO_EMBED_SHAPES", [member], name_field, ["go"]))
        out.append(("GO_EMBED_SHAPES", [member], type_field, ["go"]))
    for _body, call, method, args, _names in L.BASE_MIXIN_SHAPES:
        out.append(("BASE_MIXIN_SHAPES", [call], method, ["ruby"]))
        out.append(("BASE_MIXIN_SHAPES", [call], args, ["ruby"]))
    for f in L._ASSIGN_TARGET_FIELDS + L._ASSIGN_VALUE_FIELDS:
        out.append(("_ASSIGN_*_FIELDS", L.ASSIGNMENT_NODE_TYPES, f, ALL))
    return out


class GrammarNamesTest(unittest.TestCase):
    def test_every_name_exists_in_its_grammar(self):
        vocab = load_vocabularies()
        missing = []
        for table, kind, name, langs in uses():
            if (("field" if kind == "field" else "type"), name) in ALLOWED_MISSING:
                continue
            pool = {"type": "types", "named": "named", "field": "fields"}[kind]
            if not any(name in getattr(vocab[lang], pool) for lang in langs):
                missing.append("%s: %s %r not in %s" % (table, kind, name, "/".join(langs)))
        self.assertEqual(missing, [], "\n" + "\n".join(missing))

    def test_fields_belong_to_their_node_types(self):
        # Where a table pairs a field with the node types that carry it, one of those types
        # has the field in one of the row's grammars.
        vocab = load_vocabularies()
        missing = []
        for table, types, field, langs in field_pairs():
            if field is None:
                continue
            if not any(field in vocab[lang].fields_of.get(t, ()) for lang in langs for t in types):
                missing.append("%s: field %r on none of %s" % (table, field, sorted(types)))
        self.assertEqual(missing, [], "\n" + "\n".join(missing))

    def test_the_check_sees_every_table(self):
        # A name that exists nowhere must be reported: the vocabularies are really read.
        vocab = load_vocabularies()
        self.assertIn("call", vocab["python"].named)
        self.assertIn("function", vocab["javascript"].fields)
        self.assertNotIn("method_invocation", vocab["python"].types)


if __name__ == "__main__":
    unittest.main()
