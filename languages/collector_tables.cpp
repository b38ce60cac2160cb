// Node types of calls, callee names, assignments, value kinds and control flow.
#include "languages/storage.h"

namespace languages {
namespace {

// Builds constant lookup tables over syntax tree node types. A table is made as a constexpr object
// in the unnamed namespace and then published by a constinit const object at the end of the file,
// so adding one takes both halves. Calls, constructor calls and receiver methods are keyed by
// language; the other tables are flat and mix the types of several grammars, so an entry added for
// one language also matches in another whose grammar uses the same type name.
constexpr auto kCallNodeTypes = detail::map<Name>({
    {"python", "call"},
    {"javascript", "call_expression"},
    {"typescript", "call_expression"},
    {"tsx", "call_expression"},
    {"go", "call_expression"},
    {"rust", "call_expression"},
    {"java", "method_invocation"},
    {"c", "call_expression"},
    {"cpp", "call_expression"},
    {"ruby", "call"},
    {"csharp", "invocation_expression"},
});

// Each language its own set, also where two rows have the same members.
constexpr auto kCtorJavascript = detail::names({"new_expression"});
constexpr auto kCtorTypescript = detail::names({"new_expression"});
constexpr auto kCtorTsx = detail::names({"new_expression"});
// Java's "new Foo(1)" is the first type; "this(1)" or "super(1)" inside a constructor is the
// second.
constexpr auto kCtorJava =
    detail::names({"object_creation_expression", "explicit_constructor_invocation"});
constexpr auto kCtorCsharp =
    detail::names({"object_creation_expression", "constructor_initializer"});
constexpr auto kCtorCpp = detail::names({"new_expression", "field_initializer"});
// Rust has no "new"; this set brings in macros such as "vec![1]", which are not call_expression
// nodes.
constexpr auto kCtorRust = detail::names({"macro_invocation"});

// Python and Ruby need no row: "Foo(1)" and "Foo.new(1)" are ordinary calls that kCallNodeTypes
// already matches.
constexpr auto kConstructorCallNodeTypes = detail::map<NameSet>({
    {"javascript", kCtorJavascript},
    {"typescript", kCtorTypescript},
    {"tsx", kCtorTsx},
    {"java", kCtorJava},
    {"csharp", kCtorCsharp},
    {"cpp", kCtorCpp},
    {"rust", kCtorRust},
});

constexpr auto kArgumentContainerTypes = detail::names({
    "argument_list", "arguments", "type_arguments", "type_argument_list",
    "template_argument_list",
});
// Braced parts that follow a creation's arguments, such as the body of a Java anonymous class in
// "new Foo() { ... }".
constexpr auto kCallBodyContainerTypes = detail::names({"class_body", "initializer_expression"});

// A callee of one of these types is code rather than a plain or dotted name: in "f(1)(2)" the
// outer call's callee is the call "f(1)".
constexpr auto kCalleeOpaqueTypes = detail::names({
    "arrow_function", "block", "body_statement", "call", "call_expression",
    "cast_expression", "compound_statement", "conditional", "conditional_expression",
    "do_block", "func_literal", "function_definition", "function_expression", "lambda",
    "lambda_expression", "macro_invocation", "parenthesized_expression",
    "parenthesized_statements", "statement_block", "template_string",
    "template_substitution", "ternary_expression", "token_tree",
});

constexpr auto kCommentNodeTypes = detail::names({"comment", "line_comment", "block_comment"});

// Plain, compound and declaring forms together. "i++" belongs here as an update_expression,
// although it has a target and no value.
constexpr auto kAssignmentNodeTypes = detail::names({
    "assignment", "assignment_expression", "assignment_statement", "augmented_assignment",
    "augmented_assignment_expression", "compound_assignment_expr", "const_item",
    "field_definition", "init_declarator", "let_declaration", "named_expression",
    "operator_assignment", "property_declaration", "public_field_definition",
    "short_var_declaration", "static_item", "update_expression", "var_spec",
    "variable_declarator",
});
constexpr auto kAugmentedAssignNodeTypes = detail::names({
    "augmented_assignment", "augmented_assignment_expression", "compound_assignment_expr",
    "operator_assignment", "update_expression",
});
// None of these has a row in kRhsKind, so a function assigned to a name, as in "f = () => 1", has
// to be recognized through this set.
constexpr auto kFunctionishRhs = detail::names({
    "function_definition", "function_expression", "function", "generator_function",
    "arrow_function", "func_literal", "lambda",
});

// Reduces the node type of a value to one of five kinds: call, name, attribute, subscript or
// literal. "await f()" is a call because the await node is the outer one, and "[a, b]" is a
// literal even though it holds names. Python's "a + b" has no row.
constexpr auto kRhsKind = detail::map<Name>({
    {"call", "call"},
    {"call_expression", "call"},
    {"new_expression", "call"},
    {"object_creation_expression", "call"},
    {"method_invocation", "call"},
    {"invocation_expression", "call"},
    {"await_expression", "call"},
    {"identifier", "name"},
    {"field_identifier", "name"},
    {"constant", "name"},
    {"attribute", "attribute"},
    {"member_expression", "attribute"},
    {"field_expression", "attribute"},
    {"selector_expression", "attribute"},
    {"scoped_identifier", "attribute"},
    {"dotted_name", "attribute"},
    {"field_access", "attribute"},
    {"member_access_expression", "attribute"},
    {"scope_resolution", "attribute"},
    {"subscript", "subscript"},
    {"subscript_expression", "subscript"},
    {"index_expression", "subscript"},
    {"integer", "literal"},
    {"float", "literal"},
    {"string", "literal"},
    {"concatenated_string", "literal"},
    {"true", "literal"},
    {"false", "literal"},
    {"none", "literal"},
    {"null", "literal"},
    {"nil", "literal"},
    {"boolean", "literal"},
    {"list", "literal"},
    {"dictionary", "literal"},
    {"set", "literal"},
    {"tuple", "literal"},
    {"array", "literal"},
    {"object", "literal"},
    {"char_literal", "literal"},
    {"number", "literal"},
    {"decimal_integer_literal", "literal"},
    {"integer_literal", "literal"},
    {"string_literal", "literal"},
    {"number_literal", "literal"},
    {"decimal_floating_point_literal", "literal"},
    {"hex_integer_literal", "literal"},
    {"character_literal", "literal"},
    {"real_literal", "literal"},
    {"boolean_literal", "literal"},
    {"float_literal", "literal"},
    {"composite_literal", "literal"},
    {"struct_expression", "literal"},
    {"int_literal", "literal"},
    {"interpreted_string_literal", "literal"},
    {"raw_string_literal", "literal"},
});

// In Go the right side of "x := f()" is an expression_list around the call; the list has no row in
// kRhsKind, but the call inside it does.
constexpr auto kRhsUnwrapTypes = detail::names({"expression_list"});
// The wrapped value comes first: the first child of "y as T" is y, which kRhsKind calls a name,
// and that of Rust's "f()?" is a call.
constexpr auto kRhsFirstChildTypes = detail::names({
    "as_expression", "satisfies_expression", "non_null_expression", "try_expression",
});

// The field depends on the grammar: C's init_declarator has "declarator", Rust's let_declaration
// "pattern", and "i++" in C "argument".
constexpr std::string_view kAssignTargetFields[] = {
    "left", "name", "declarator", "pattern", "property", "argument",
};
constexpr std::string_view kAssignValueFields[] = {"right", "value"};

// An expression_list here is a list of targets, as on the left of Go's "a, b := f()";
// kRhsUnwrapTypes has the same type for the right side.
constexpr auto kUnpackTargetTypes = detail::names({
    "array_pattern", "expression_list", "left_assignment_list", "list", "list_pattern",
    "list_splat_pattern", "object_assignment_pattern", "object_pattern", "pattern_list",
    "rest_assignment", "rest_pattern", "structured_binding_declarator", "tuple",
    "tuple_pattern",
});
constexpr auto kUnpackLeafTypes = detail::names({"shorthand_property_identifier_pattern"});
// Picks the side that binds a name. For "{a: b = 1}" the pair_pattern's "value" gives "b = 1", an
// assignment_pattern, whose "left" gives b; the key a and the default 1 bind nothing.
constexpr auto kUnpackValueField = detail::map<Name>({
    {"pair_pattern", "value"},
    {"assignment_pattern", "left"},
});

// A Go method stands outside its type, so the owner is read from the "receiver" field: T in "func
// (t *T) Run()".
constexpr auto kReceiverMethodNodes = detail::map<ReceiverMethod>({
    {"go", {"method_declaration", "receiver"}},
});

constexpr auto kFlowFullNodeTypes = detail::names({
    "return", "return_statement", "return_expression", "raise_statement",
    "throw_statement", "throw_expression", "yield", "yield_expression", "break",
    "break_statement", "break_expression", "continue_statement", "continue_expression",
    "fallthrough_statement", "next", "redo",
});
// Clauses are listed beside their statements, since an elif_clause is a node of its own inside the
// if_statement. In Ruby's modifier forms, such as "run if ready", the condition follows the body.
constexpr auto kFlowHeaderNodeTypes = detail::names({
    "begin", "case", "case_clause", "case_match", "case_statement", "catch_clause",
    "communication_case", "default_case", "do_statement", "elif_clause", "elsif",
    "enhanced_for_statement", "ensure", "except_clause", "expression_case",
    "expression_switch_statement", "finally_clause", "for", "for_expression",
    "for_in_statement", "for_of_statement", "for_range_loop", "for_statement",
    "foreach_statement", "goto_statement", "if", "if_expression", "if_modifier",
    "if_statement", "in_clause", "labeled_statement", "loop_expression", "match_arm",
    "match_expression", "match_statement", "rescue", "rescue_modifier", "select_statement",
    "switch_case", "switch_expression", "switch_expression_arm", "switch_label",
    "switch_statement", "try_statement", "try_with_resources_statement",
    "type_switch_statement", "unless", "unless_modifier", "until", "until_modifier",
    "using_statement", "when", "when_clause", "while", "while_expression", "while_modifier",
    "while_statement", "with_statement",
});

}  // namespace

// constinit makes the build fail unless the value is a compile-time constant, so a static
// initializer in another file can read these tables without depending on the order of
// initialization.
constinit const NameMap<Name> CALL_NODE_TYPES = kCallNodeTypes;
constinit const NameMap<NameSet> CONSTRUCTOR_CALL_NODE_TYPES = kConstructorCallNodeTypes;
constinit const NameSet ARGUMENT_CONTAINER_TYPES = kArgumentContainerTypes;
constinit const NameSet CALL_BODY_CONTAINER_TYPES = kCallBodyContainerTypes;
constinit const NameSet CALLEE_OPAQUE_TYPES = kCalleeOpaqueTypes;
constinit const NameSet COMMENT_NODE_TYPES = kCommentNodeTypes;
constinit const NameSet ASSIGNMENT_NODE_TYPES = kAssignmentNodeTypes;
constinit const NameSet AUGMENTED_ASSIGN_NODE_TYPES = kAugmentedAssignNodeTypes;
constinit const NameSet FUNCTIONISH_RHS = kFunctionishRhs;
constinit const NameMap<Name> RHS_KIND = kRhsKind;
constinit const NameSet RHS_UNWRAP_TYPES = kRhsUnwrapTypes;
constinit const NameSet RHS_FIRST_CHILD_TYPES = kRhsFirstChildTypes;
constinit const NameList ASSIGN_TARGET_FIELDS = kAssignTargetFields;
constinit const NameList ASSIGN_VALUE_FIELDS = kAssignValueFields;
constinit const NameSet UNPACK_TARGET_TYPES = kUnpackTargetTypes;
constinit const NameSet UNPACK_LEAF_TYPES = kUnpackLeafTypes;
constinit const NameMap<Name> UNPACK_VALUE_FIELD = kUnpackValueField;
constinit const NameMap<ReceiverMethod> RECEIVER_METHOD_NODES = kReceiverMethodNodes;
constinit const NameSet FLOW_FULL_NODE_TYPES = kFlowFullNodeTypes;
constinit const NameSet FLOW_HEADER_NODE_TYPES = kFlowHeaderNodeTypes;

}  // namespace languages
