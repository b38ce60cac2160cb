"""The module's tables: names and their order, shapes, contents, orders and shared rows."""

import re
import subprocess
import sys
import unittest

import languages as L

NAMES = [
    "EXTENSION_TO_LANGUAGE", "CALL_NODE_TYPES", "CONSTRUCTOR_CALL_NODE_TYPES",
    "ARGUMENT_CONTAINER_TYPES", "CALL_BODY_CONTAINER_TYPES", "IMPLICIT_THIS_LANGS",
    "SHARED_NAMESPACE_LANGS", "PARAM_DEFAULT_NODES", "KWARG_SEPARATORS",
    "CALLEE_OPAQUE_TYPES", "DEFAULT_SKIP_DIRS", "ASSIGNMENT_NODE_TYPES",
    "AUGMENTED_ASSIGN_NODE_TYPES", "_FUNCTIONISH_RHS", "_RHS_KIND", "_RHS_UNWRAP_TYPES",
    "_RHS_FIRST_CHILD_TYPES", "_ASSIGN_TARGET_FIELDS", "_ASSIGN_VALUE_FIELDS",
    "_UNPACK_TARGET_TYPES", "_UNPACK_LEAF_TYPES", "_UNPACK_VALUE_FIELD",
    "FLOW_FULL_NODE_TYPES", "FLOW_HEADER_NODE_TYPES", "_JS_FN_TYPES", "_JS_CLASS_TYPES",
    "_JS_PATTERN_TYPES", "MENTION_CONFIG", "_REQUIRE_LANGS", "_STATEMENT_IMPORT_NODES",
    "_CALL_IMPORT_CONFIG", "COMMENT_NODE_TYPES", "BASE_NAMED_CHILDREN_FIELDS",
    "BASE_TEXT_FIELDS", "BASE_CLAUSE_CHILD_TYPES", "BASE_CLAUSE_KEYWORDS",
    "BASE_LIST_SPLIT_CHILD_TYPES", "BASE_LIST_SPLIT_TOKENS", "BASE_MIXIN_SHAPES",
    "FIELD_NODE_SUBSTRINGS", "FIELD_NODE_EXACT", "SYNTH_TYPE_NODES", "GO_TYPE_KINDS",
    "RECORD_TYPE_NODES", "MACRO_NODES", "TYPE_ALIAS_NODES", "RECEIVER_METHOD_NODES",
    "GO_EMBED_SHAPES", "SYNTH_FN_NODES", "SYNTH_CTOR_NODES", "_NAMESPACE_DECL_TYPES",
    "CPP_TYPE_KINDS", "CPP_TRANSPARENT_WRAPPERS", "SELF_MEMBER_CONFIG", "_CPP_ONLY_RE",
    "IMPORT_CONFIG",
]

JS_FN = {"function_declaration", "function_expression", "function", "generator_function",
         "generator_function_declaration", "arrow_function", "method_definition"}
JS_CLASS = {"class", "class_declaration"}
JS_PATTERN = {"object_pattern", "pair_pattern", "array_pattern", "assignment_pattern",
              "rest_pattern"}

JS_MENTION = {
    "read_leaf": {"identifier", "type_identifier"},
    "member": "member_expression",
    "member_object_field": "object",
    "call": "call_expression",
    "call_callee_field": "function",
    "fn": JS_FN | {"function_signature", "abstract_method_signature", "method_signature",
                   "function_type"},
    "klass": JS_CLASS | {"interface_declaration", "abstract_class_declaration",
                         "internal_module"},
    "skip_subtree": {"enum_declaration"},
    "fn_type_nodes": {"type_annotation"},
    "imports": {"import_statement"},
    "assign": {"assignment_expression", "augmented_assignment_expression"},
    "assign_target_field": "left",
    "declarator": "variable_declarator",
    "declarator_target_field": "name",
    "for": {"for_in_statement"},
    "for_target_field": "left",
    "store_patterns": JS_PATTERN,
    "param_containers": set(),
    "param_fields": ("parameters", "parameter"),
    "bind_leaf_extra": {"shorthand_property_identifier_pattern"},
    "catch": {"catch_clause": "parameter"},
    "store_reset": {"expression_statement", "statement_block", "program"},
    "shorthand_read": "shorthand_property_identifier",
    "receiver_skip": ("this", "super"),
    "member_strip_re": r"[!?](?=\.)",
}
GO_MENTION = {
    "read_leaf": {"identifier", "type_identifier"},
    "member": "selector_expression",
    "member_object_field": "operand",
    "call": "call_expression",
    "call_callee_field": "function",
    "fn": {"method_declaration", "function_declaration", "func_literal"},
    "klass": {"type_spec"},
    "klass_body_field": "type",
    "imports": {"import_declaration"},
    "assign": {"assignment_statement", "short_var_declaration"},
    "assign_target_field": "left",
    "declarator": "var_spec",
    "declarator_target_field": "name",
    "for": {"range_clause"},
    "for_target_field": "left",
    "store_patterns": {"expression_list"},
    "param_containers": {"parameter_list"},
    "store_reset": {"block", "expression_statement", "source_file"},
    "shorthand_read": None,
    "receiver_skip": (),
}
JAVA_MENTION = {
    "read_leaf": {"identifier", "type_identifier"},
    "member": "field_access",
    "member_object_field": "object",
    "call": "method_invocation",
    "call_callee_field": "name",
    "fn": {"method_declaration", "constructor_declaration"},
    "klass": {"class_declaration", "interface_declaration", "enum_declaration"},
    "imports": {"import_declaration"},
    "assign": {"assignment_expression"},
    "assign_target_field": "left",
    "declarator": "variable_declarator",
    "declarator_target_field": "name",
    "for": {"for_statement", "enhanced_for_statement"},
    "for_target_field": "name",
    "store_patterns": set(),
    "param_containers": {"formal_parameters"},
    "store_reset": {"block", "program", "expression_statement"},
    "shorthand_read": None,
    "receiver_skip": ("this", "super"),
}
CSHARP_MENTION = {
    "read_leaf": {"identifier"},
    "member": "member_access_expression",
    "member_object_field": "expression",
    "call": "invocation_expression",
    "call_callee_field": "function",
    "fn": {"method_declaration", "local_function_statement", "constructor_declaration"},
    "klass": {"class_declaration", "interface_declaration", "enum_declaration",
              "record_declaration", "struct_declaration"},
    "imports": {"using_directive"},
    "assign": {"assignment_expression"},
    "assign_target_field": "left",
    "declarator": "variable_declarator",
    "declarator_target_field": "name",
    "for": {"foreach_statement", "for_statement"},
    "for_target_field": "left",
    "store_patterns": set(),
    "param_containers": {"parameter_list"},
    "store_reset": {"compilation_unit", "block", "expression_statement"},
    "shorthand_read": None,
    "receiver_skip": ("this", "base"),
}
C_MENTION = {
    "read_leaf": {"identifier", "type_identifier"},
    "member": "field_expression",
    "member_object_field": "argument",
    "call": "call_expression",
    "call_callee_field": "function",
    "fn": {"function_definition"},
    "klass": {"struct_specifier", "union_specifier", "enum_specifier"},
    "skip_subtree": {"enum_specifier"},
    "bind_stmt": {"declaration": "declarator"},
    "imports": {"preproc_include"},
    "assign": {"assignment_expression"},
    "assign_target_field": "left",
    "declarator": "init_declarator",
    "declarator_target_field": "declarator",
    "for": {"for_statement"},
    "for_target_field": None,
    "store_patterns": set(),
    "param_containers": set(),
    "param_fields": ("declarator",),
    "store_reset": {"compound_statement", "translation_unit", "expression_statement"},
    "shorthand_read": None,
    "receiver_skip": (),
}
# The c row with its differences; its extra key, catch, stands before store_reset.
CPP_MENTION = {}
for _k, _v in C_MENTION.items():
    if _k == "store_reset":
        CPP_MENTION["catch"] = {"catch_clause": "parameters"}
    CPP_MENTION[_k] = _v
CPP_MENTION.update({
    "fn": {"function_definition", "declaration", "lambda_expression"},
    "klass": {"class_specifier", "struct_specifier", "union_specifier"},
    "imports": {"preproc_include", "using_declaration"},
    "for": {"for_range_loop"},
    "for_target_field": "declarator",
    "receiver_skip": ("this",),
})
RUBY_MENTION = {
    "read_leaf": {"identifier", "constant"},
    "member": None,
    "member_object_field": None,
    "call": "call",
    "call_callee_field": "method",
    "fn": {"method", "singleton_method", "lambda", "do_block", "block"},
    "klass": {"class", "module"},
    "imports": set(),
    "assign": {"assignment"},
    "assign_target_field": "left",
    "declarator": None,
    "declarator_target_field": None,
    "for": {"for"},
    "for_target_field": "pattern",
    "store_patterns": set(),
    "param_containers": {"block_parameters", "method_parameters", "lambda_parameters"},
    "catch": {"rescue": "variable"},
    "store_reset": {"program", "body_statement"},
    "shorthand_read": None,
    "receiver_skip": ("self",),
}
RUST_MENTION = {
    "read_leaf": {"identifier", "type_identifier"},
    "member": "field_expression",
    "member_object_field": "value",
    "call": "call_expression",
    "call_callee_field": "function",
    "fn": {"function_item", "function_signature_item", "closure_expression"},
    "klass": {"struct_item", "enum_item", "trait_item"},
    "skip_subtree": {"lifetime", "attribute_item"},
    "fn_type_nodes": {"type_identifier"},
    "imports": {"use_declaration"},
    "assign": {"assignment_expression"},
    "assign_target_field": "left",
    "declarator": "let_declaration",
    "declarator_target_field": "pattern",
    "for": {"for_expression"},
    "for_target_field": "pattern",
    "store_patterns": set(),
    "param_containers": {"parameters", "closure_parameters"},
    "bind_stmt": {"let_condition": "pattern", "match_arm": "pattern"},
    "store_reset": {"block", "expression_statement", "source_file"},
    "shorthand_read": None,
    "receiver_skip": ("self",),
}

JS_SELF = {"member": "member_expression", "object_field": "object", "field_field": "property",
           "self_names": ("this",)}
QUOTE = r"""["\']([^"\']+)["\']"""
JS_IMPORT = {"targets": ("quoted", {"pattern": QUOTE, "all": False}), "bindings": "js"}
C_IMPORT = {"targets": ("quoted", {"pattern": r'[<"]([^>"]+)[>"]', "all": False})}
JS_SYNTH_FN = {"function_expression", "function", "generator_function",
               "generator_function_declaration"}

EXPECTED = {
    "EXTENSION_TO_LANGUAGE": {
        ".py": "python", ".js": "javascript", ".jsx": "javascript", ".mjs": "javascript",
        ".ts": "typescript", ".tsx": "tsx", ".rs": "rust", ".go": "go", ".java": "java",
        ".c": "c", ".h": "c", ".cpp": "cpp", ".cc": "cpp", ".hpp": "cpp", ".rb": "ruby",
        ".cs": "csharp",
    },
    "CALL_NODE_TYPES": {
        "python": "call", "javascript": "call_expression", "typescript": "call_expression",
        "tsx": "call_expression", "go": "call_expression", "rust": "call_expression",
        "java": "method_invocation", "c": "call_expression", "cpp": "call_expression",
        "ruby": "call", "csharp": "invocation_expression",
    },
    "CONSTRUCTOR_CALL_NODE_TYPES": {
        "javascript": {"new_expression"},
        "typescript": {"new_expression"},
        "tsx": {"new_expression"},
        "java": {"object_creation_expression", "explicit_constructor_invocation"},
        "csharp": {"object_creation_expression", "constructor_initializer"},
        "cpp": {"new_expression", "field_initializer"},
        "rust": {"macro_invocation"},
    },
    "ARGUMENT_CONTAINER_TYPES": {"argument_list", "arguments", "type_arguments",
                                 "type_argument_list", "template_argument_list"},
    "CALL_BODY_CONTAINER_TYPES": {"class_body", "initializer_expression"},
    "IMPLICIT_THIS_LANGS": {"ruby", "cpp", "java", "csharp"},
    "SHARED_NAMESPACE_LANGS": {"python", "javascript", "typescript", "tsx", "go"},
    "PARAM_DEFAULT_NODES": {
        "python": {"default_parameter": "value", "typed_default_parameter": "value"},
        "cpp": {"optional_parameter_declaration": "default_value"},
        "csharp": {"parameter": None},
        "javascript": {"assignment_pattern": "right"},
        "typescript": {"required_parameter": "value", "optional_parameter": "value"},
        "tsx": {"required_parameter": "value", "optional_parameter": "value"},
        "ruby": {"optional_parameter": "value", "keyword_parameter": "value"},
    },
    "KWARG_SEPARATORS": {"python": "=", "javascript": "=", "typescript": "=", "tsx": "=",
                         "csharp": ":", "ruby": ":"},
    "CALLEE_OPAQUE_TYPES": {
        "arrow_function", "block", "body_statement", "call", "call_expression",
        "cast_expression", "compound_statement", "conditional", "conditional_expression",
        "do_block", "func_literal", "function_definition", "function_expression", "lambda",
        "lambda_expression", "macro_invocation", "parenthesized_expression",
        "parenthesized_statements", "statement_block", "template_string",
        "template_substitution", "ternary_expression", "token_tree",
    },
    "DEFAULT_SKIP_DIRS": {
        ".git", ".hg", ".svn", ".venv", "venv", "__pycache__", "node_modules", "vendor",
        "third_party", "third-party", "external", "externals", "deps", "target", "bin", "obj",
    },
    "ASSIGNMENT_NODE_TYPES": {
        "assignment", "assignment_expression", "assignment_statement", "augmented_assignment",
        "augmented_assignment_expression", "compound_assignment_expr", "const_item",
        "field_definition", "init_declarator", "let_declaration", "named_expression",
        "operator_assignment", "property_declaration", "public_field_definition",
        "short_var_declaration", "static_item", "update_expression", "var_spec",
        "variable_declarator",
    },
    "AUGMENTED_ASSIGN_NODE_TYPES": {
        "augmented_assignment", "augmented_assignment_expression", "compound_assignment_expr",
        "operator_assignment", "update_expression",
    },
    "_FUNCTIONISH_RHS": {"function_definition", "function_expression", "function",
                         "generator_function", "arrow_function", "func_literal", "lambda"},
    "_RHS_KIND": dict(
        [(t, "call") for t in ("call", "call_expression", "new_expression",
                               "object_creation_expression", "method_invocation",
                               "invocation_expression", "await_expression")]
        + [(t, "name") for t in ("identifier", "field_identifier", "constant")]
        + [(t, "attribute") for t in ("attribute", "member_expression", "field_expression",
                                      "selector_expression", "scoped_identifier",
                                      "dotted_name", "field_access",
                                      "member_access_expression", "scope_resolution")]
        + [(t, "subscript") for t in ("subscript", "subscript_expression", "index_expression")]
        + [(t, "literal") for t in (
            "integer", "float", "string", "concatenated_string", "true", "false", "none",
            "null", "nil", "boolean", "list", "dictionary", "set", "tuple", "array", "object",
            "char_literal", "number", "decimal_integer_literal", "integer_literal",
            "string_literal", "number_literal", "decimal_floating_point_literal",
            "hex_integer_literal", "character_literal", "real_literal", "boolean_literal",
            "float_literal", "composite_literal", "struct_expression", "int_literal",
            "interpreted_string_literal", "raw_string_literal")]
    ),
    "_RHS_UNWRAP_TYPES": {"expression_list"},
    "_RHS_FIRST_CHILD_TYPES": {"as_expression", "satisfies_expression", "non_null_expression",
                               "try_expression"},
    "_ASSIGN_TARGET_FIELDS": ("left", "name", "declarator", "pattern", "property", "argument"),
    "_ASSIGN_VALUE_FIELDS": ("right", "value"),
    "_UNPACK_TARGET_TYPES": {
        "array_pattern", "expression_list", "left_assignment_list", "list", "list_pattern",
        "list_splat_pattern", "object_assignment_pattern", "object_pattern", "pattern_list",
        "rest_assignment", "rest_pattern", "structured_binding_declarator", "tuple",
        "tuple_pattern",
    },
    "_UNPACK_LEAF_TYPES": {"shorthand_property_identifier_pattern"},
    "_UNPACK_VALUE_FIELD": {"pair_pattern": "value", "assignment_pattern": "left"},
    "FLOW_FULL_NODE_TYPES": {
        "return", "return_statement", "return_expression", "raise_statement",
        "throw_statement", "throw_expression", "yield", "yield_expression", "break",
        "break_statement", "break_expression", "continue_statement", "continue_expression",
        "fallthrough_statement", "next", "redo",
    },
    "FLOW_HEADER_NODE_TYPES": {
        "begin", "case", "case_clause", "case_match", "case_statement", "catch_clause",
        "communication_case", "default_case", "do_statement", "elif_clause", "elsif",
        "enhanced_for_statement", "ensure", "except_clause", "expression_case",
        "expression_switch_statement", "finally_clause", "for", "for_expression",
        "for_in_statement", "for_of_statement", "for_range_loop", "for_statement",
        "foreach_statement", "goto_statement", "if", "if_expression", "if_modifier",
        "if_statement", "in_clause", "labeled_statement", "loop_expression", "match_arm",
        "match_expression", "match_statement", "rescue", "rescue_modifier",
        "select_statement", "switch_case", "switch_expression", "switch_expression_arm",
        "switch_label", "switch_statement", "try_statement", "try_with_resources_statement",
        "type_switch_statement", "unless", "unless_modifier", "until", "until_modifier",
        "using_statement", "when", "when_clause", "while", "while_expression",
        "while_modifier", "while_statement", "with_statement",
    },
    "_JS_FN_TYPES": JS_FN,
    "_JS_CLASS_TYPES": JS_CLASS,
    "_JS_PATTERN_TYPES": JS_PATTERN,
    "MENTION_CONFIG": {
        "javascript": JS_MENTION, "go": GO_MENTION, "java": JAVA_MENTION,
        "csharp": CSHARP_MENTION, "c": C_MENTION, "cpp": CPP_MENTION, "ruby": RUBY_MENTION,
        "rust": RUST_MENTION, "typescript": JS_MENTION, "tsx": JS_MENTION,
    },
    "_REQUIRE_LANGS": {"javascript", "typescript", "tsx"},
    "_STATEMENT_IMPORT_NODES": {"csharp": "using_directive", "c": "preproc_include",
                                "cpp": "preproc_include", "rust": "mod_item"},
    "_CALL_IMPORT_CONFIG": {"ruby": {"call": "call", "callee_field": "method",
                                     "names": ("require", "require_relative")}},
    "COMMENT_NODE_TYPES": {"comment", "line_comment", "block_comment"},
    "BASE_NAMED_CHILDREN_FIELDS": ("superclasses",),
    "BASE_TEXT_FIELDS": (("superclass", "extends"), ("interfaces", "implements")),
    "BASE_CLAUSE_CHILD_TYPES": ("base_list", "extends_clause", "implements_clause",
                                "extends_type_clause", "trait_bounds"),
    "BASE_CLAUSE_KEYWORDS": ("extends", "implements"),
    "BASE_LIST_SPLIT_CHILD_TYPES": ("base_class_clause",),
    "BASE_LIST_SPLIT_TOKENS": ("public", "private", "protected", "virtual"),
    "BASE_MIXIN_SHAPES": (("body", "call", "method", "arguments",
                           ("include", "extend", "prepend")),),
    "FIELD_NODE_SUBSTRINGS": ("field", "property"),
    "FIELD_NODE_EXACT": {"enum_constant", "enumerator", "enum_member_declaration",
                         "enum_variant", "enum_assignment"},
    "SYNTH_TYPE_NODES": {"c": {"struct_specifier": "Struct", "enum_specifier": "Enum",
                               "union_specifier": "Union"}},
    "GO_TYPE_KINDS": {"struct_type": "Struct", "interface_type": "Interface"},
    "RECORD_TYPE_NODES": {"java": "record_declaration", "csharp": "record_declaration"},
    "MACRO_NODES": {
        "c": {"preproc_function_def": "Function", "preproc_def": "Macro"},
        "cpp": {"preproc_function_def": "Function", "preproc_def": "Macro"},
    },
    "TYPE_ALIAS_NODES": {"c": "type_definition", "typescript": "type_alias_declaration",
                         "tsx": "type_alias_declaration", "rust": "type_item"},
    "RECEIVER_METHOD_NODES": {"go": ("method_declaration", "receiver")},
    "GO_EMBED_SHAPES": (("field_declaration", "name", "type"), ("type_elem", None, None)),
    "SYNTH_FN_NODES": {
        "javascript": JS_SYNTH_FN, "typescript": JS_SYNTH_FN, "tsx": JS_SYNTH_FN,
        "python": {"lambda"}, "ruby": {"lambda"}, "go": {"func_literal"},
        "csharp": {"local_function_statement"},
    },
    "SYNTH_CTOR_NODES": {"java": "constructor_declaration", "csharp": "constructor_declaration"},
    "_NAMESPACE_DECL_TYPES": {"package_declaration", "namespace_declaration",
                              "file_scoped_namespace_declaration"},
    "CPP_TYPE_KINDS": {"class_specifier": "Class", "struct_specifier": "Struct",
                       "union_specifier": "Union", "enum_specifier": "Enum"},
    "CPP_TRANSPARENT_WRAPPERS": {"preproc_if", "preproc_ifdef", "preproc_elif",
                                 "preproc_elifdef", "preproc_else", "ERROR"},
    "SELF_MEMBER_CONFIG": {
        "python": {"member": "attribute", "object_field": "object", "field_field": "attribute",
                   "self_names": ("self", "cls")},
        "javascript": JS_SELF,
        "java": {"member": "field_access", "object_field": "object", "field_field": "field",
                 "self_names": ("this",)},
        "csharp": {"member": "member_access_expression", "object_field": "expression",
                   "field_field": "name", "self_names": ("this",)},
        "cpp": {"member": "field_expression", "object_field": "argument", "field_field": "field",
                "self_names": ("this",)},
        "rust": {"member": "field_expression", "object_field": "value", "field_field": "field",
                 "self_names": ("self",)},
        "typescript": JS_SELF,
        "tsx": JS_SELF,
    },
    "_CPP_ONLY_RE": re.compile(
        r"\bnamespace\s|\btemplate\s*<|\bclass\s+\w|^\s*(?:public|private|protected)\s*:"
        r"|\busing\s+namespace\b|\bstd::", re.MULTILINE),
    "IMPORT_CONFIG": {
        "python": {"targets": ("python", None), "bindings": "python"},
        "javascript": JS_IMPORT,
        "go": {"targets": ("quoted", {"pattern": r'"([^"]+)"', "all": True})},
        "java": {"targets": ("path", {"prefixes": ("import ", "static "), "suffix": ";"})},
        "csharp": {"targets": ("path", {"prefixes": ("global ", "using ", "static "),
                                        "suffix": ";", "alias_eq": True})},
        "c": C_IMPORT,
        "ruby": {"targets": ("quoted", {"pattern": QUOTE, "all": False})},
        "rust": {"targets": ("rust_use", {}), "bindings": "rust"},
        "cpp": C_IMPORT,
        "typescript": JS_IMPORT,
        "tsx": JS_IMPORT,
    },
}

# Each group of paths names one object of the module (path: table name, then keys).
SHARED = [
    [("MENTION_CONFIG", "javascript"), ("MENTION_CONFIG", "typescript"),
     ("MENTION_CONFIG", "tsx")],
    [("_JS_PATTERN_TYPES",), ("MENTION_CONFIG", "javascript", "store_patterns")],
    [("SELF_MEMBER_CONFIG", "javascript"), ("SELF_MEMBER_CONFIG", "typescript"),
     ("SELF_MEMBER_CONFIG", "tsx")],
    [("IMPORT_CONFIG", "javascript"), ("IMPORT_CONFIG", "typescript"),
     ("IMPORT_CONFIG", "tsx")],
    [("IMPORT_CONFIG", "c"), ("IMPORT_CONFIG", "cpp")],
]


def at(path):
    obj = getattr(L, path[0])
    for key in path[1:]:
        obj = obj[key]
    return obj


class TablesTest(unittest.TestCase):
    def assert_same(self, actual, expected, where):
        """Equal, of the same types all the way down, and dicts in the same key order."""
        self.assertIs(type(actual), type(expected), where)
        if isinstance(expected, dict):
            self.assertEqual(list(actual), list(expected), where)
            for k in expected:
                self.assert_same(actual[k], expected[k], "%s[%r]" % (where, k))
        elif isinstance(expected, tuple):
            self.assertEqual(len(actual), len(expected), where)
            for i, (a, e) in enumerate(zip(actual, expected)):
                self.assert_same(a, e, "%s[%d]" % (where, i))
        elif isinstance(expected, re.Pattern):
            self.assertEqual((actual.pattern, actual.flags), (expected.pattern, expected.flags),
                             where)
        else:
            self.assertEqual(actual, expected, where)

    def test_names_in_module_body_order(self):
        public = [n for n in vars(L) if not n.startswith("__")]
        self.assertEqual(public, NAMES)

    def test_every_table_matches(self):
        self.assertEqual(sorted(EXPECTED), sorted(NAMES))
        for name in NAMES:
            with self.subTest(name):
                self.assert_same(getattr(L, name), EXPECTED[name], name)

    def test_documented_counts(self):
        # The counts the tables announce, against the same data read another way.
        counts = {
            "EXTENSION_TO_LANGUAGE": 16, "CONSTRUCTOR_CALL_NODE_TYPES": 7,
            "CALLEE_OPAQUE_TYPES": 23, "DEFAULT_SKIP_DIRS": 16, "ASSIGNMENT_NODE_TYPES": 19,
            "_RHS_KIND": 55, "_UNPACK_TARGET_TYPES": 14, "FLOW_FULL_NODE_TYPES": 16,
            "FLOW_HEADER_NODE_TYPES": 58, "PARAM_DEFAULT_NODES": 7, "SYNTH_FN_NODES": 7,
        }
        for name, n in counts.items():
            self.assertEqual(len(getattr(L, name)), n, name)
        row_sizes = {"javascript": 25, "go": 20, "java": 19, "csharp": 19, "c": 22, "cpp": 23,
                     "ruby": 20, "rust": 22}
        self.assertEqual({k: len(L.MENTION_CONFIG[k]) for k in row_sizes}, row_sizes)
        self.assertFalse(L.FLOW_FULL_NODE_TYPES & L.FLOW_HEADER_NODE_TYPES)
        self.assertLessEqual(L.AUGMENTED_ASSIGN_NODE_TYPES, L.ASSIGNMENT_NODE_TYPES)

    def test_shared_rows_are_one_object(self):
        for group in SHARED:
            first = at(group[0])
            for path in group[1:]:
                self.assertIs(at(path), first, path)

    def test_no_other_object_is_shared(self):
        # Walk every dict and set of the module; only the documented groups may repeat.
        allowed = {id(at(g[0])) for g in SHARED}
        seen = {}
        stack = [(getattr(L, n), (n,)) for n in NAMES]
        while stack:
            obj, path = stack.pop()
            if isinstance(obj, (dict, set)):
                if id(obj) in seen and id(obj) not in allowed:
                    self.fail("%s is the same object as %s" % (path, seen[id(obj)]))
                first_visit = id(obj) not in seen
                seen.setdefault(id(obj), path)
                if isinstance(obj, dict) and first_visit:
                    stack.extend((v, path + (k,)) for k, v in obj.items())
            elif isinstance(obj, tuple):
                stack.extend((v, path + (i,)) for i, v in enumerate(obj))
        # Mutating one language's copy leaves its twin alone.
        self.assertIsNot(L.CONSTRUCTOR_CALL_NODE_TYPES["typescript"],
                         L.CONSTRUCTOR_CALL_NODE_TYPES["tsx"])
        self.assertIsNot(L.MACRO_NODES["c"], L.MACRO_NODES["cpp"])
        self.assertIsNot(L.MENTION_CONFIG["c"]["read_leaf"], L.MENTION_CONFIG["cpp"]["read_leaf"])

    def test_patterns_behave_as_documented(self):
        quote = re.compile(L.IMPORT_CONFIG["ruby"]["targets"][1]["pattern"])
        self.assertEqual(quote.findall("require 'a/b'"), ["a/b"])
        self.assertEqual(quote.findall('import x from "./m"'), ["./m"])
        go = re.compile(L.IMPORT_CONFIG["go"]["targets"][1]["pattern"])
        self.assertEqual(go.findall('import (\n\t"fmt"\n\t"os"\n\tx "a/b"\n)'),
                         ["fmt", "os", "a/b"])
        include = re.compile(L.IMPORT_CONFIG["cpp"]["targets"][1]["pattern"])
        self.assertEqual(include.findall("#include <sys/types.h>"), ["sys/types.h"])
        self.assertEqual(include.findall('#include "local.h"'), ["local.h"])
        strip = L.MENTION_CONFIG["tsx"]["member_strip_re"]
        self.assertEqual(re.sub(strip, "", "a?.b!.c?"), "a.b.c?")

    def test_loads_only_re(self):
        code = ("import sys, re; before = set(sys.modules); import languages; "
                "print(sorted(set(sys.modules) - before))")
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             check=True)
        self.assertEqual(out.stdout.strip(), "['languages']")


if __name__ == "__main__":
    unittest.main()
