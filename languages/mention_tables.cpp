// Mention rows of the generic mention collector, the namespace declarations, and the
// shape of a write to the current object's own field.
#include "languages/storage.h"

namespace languages {
namespace {

using K = MentionKey;

// Function forms of the JavaScript grammar, published on their own as JS_FN_TYPES and widened by
// kJsFn for the mention row. A type added here therefore changes both.
constexpr auto kJsFnTypes = detail::names({
    "function_declaration", "function_expression", "function", "generator_function",
    "generator_function_declaration", "arrow_function", "method_definition",
});
constexpr auto kJsClassTypes = detail::names({"class", "class_declaration"});
constexpr auto kJsPatternTypes = detail::names({
    "object_pattern", "pair_pattern", "array_pattern", "assignment_pattern", "rest_pattern",
});

// Every row holds its own sets, tuples and maps; the only shared pieces are the
// JavaScript row itself (under "typescript" and "tsx") and its store_patterns, which is
// the _JS_PATTERN_TYPES set.

// -- javascript (also typescript, tsx)
constexpr MentionKey kJsKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::skip_subtree, K::fn_type_nodes, K::imports, K::assign,
    K::assign_target_field, K::declarator, K::declarator_target_field, K::for_,
    K::for_target_field, K::store_patterns, K::param_containers, K::param_fields,
    K::bind_leaf_extra, K::catch_, K::store_reset, K::shorthand_read, K::receiver_skip,
    K::member_strip_re,
};
// The b in "a.b" is a property_identifier, so it is no leaf here and is reached through the
// member_expression around it. type_identifier covers type names in TypeScript.
constexpr auto kJsReadLeaf = detail::names({"identifier", "type_identifier"});
// The added types are TypeScript forms without a body. Their parameters are still declarations: in
// "function f(a: T): U" the name a must not pass for a reference to an outer a.
constexpr auto kJsFn = detail::names_with(
    kJsFnTypes,
    {"function_signature", "abstract_method_signature", "method_signature", "function_type"});
constexpr auto kJsKlass = detail::names_with(
    kJsClassTypes, {"interface_declaration", "abstract_class_declaration", "internal_module"});
constexpr auto kJsSkipSubtree = detail::names({"enum_declaration"});
constexpr auto kJsFnTypeNodes = detail::names({"type_annotation"});
constexpr auto kJsImports = detail::names({"import_statement"});
// "x = 1" and "x += 1" have different node types, but both keep the target in "left", so one
// assign_target_field serves the two.
constexpr auto kJsAssign =
    detail::names({"assignment_expression", "augmented_assignment_expression"});
// This one type covers "for (k in o)" and "for (v of a)". A counting loop needs no entry, since
// its "let i = 0" holds a variable_declarator.
constexpr auto kJsFor = detail::names({"for_in_statement"});
// "(a, b) => a" has the field "parameters"; "a => a" without parentheses has "parameter" and would
// lose its binding if that were not listed.
constexpr std::string_view kJsParamFields[] = {"parameters", "parameter"};
// In "const {a} = o" the a is a binding with a node type of its own, different from identifier and
// from the shorthand_property_identifier that reads a in "f({a})".
constexpr auto kJsBindLeafExtra = detail::names({"shorthand_property_identifier_pattern"});
constexpr auto kJsCatch = detail::map<Name>({{"catch_clause", "parameter"}});
// These nodes hold statements, so a name below one of them is no longer part of an assignment
// target that lies further up.
constexpr auto kJsStoreReset =
    detail::names({"expression_statement", "statement_block", "program"});
constexpr std::string_view kJsReceiverSkip[] = {"this", "super"};

// The keys list says which settings the row has, and a listed one may be empty: param_containers
// is {} because kJsParamFields finds the parameters by field. A change has to keep kJsKeys and the
// initializers in step. Designated initializers follow the member order of MentionRow, as C++20
// requires, while kJsKeys has an order of its own. member_strip_re matches "?" or "!" right before
// a dot and leaves the dot out of the match, so stripping turns "a?.b!.c" into "a.b.c".
constexpr MentionRow kJsRow{
    .keys = kJsKeys,
    .read_leaf = kJsReadLeaf,
    .bind_leaf_extra = kJsBindLeafExtra,
    .member = "member_expression",
    .member_object_field = "object",
    .receiver_skip = kJsReceiverSkip,
    .member_strip_re = R"re([!?](?=\.))re",
    .call = "call_expression",
    .call_callee_field = "function",
    .fn = kJsFn,
    .fn_type_nodes = kJsFnTypeNodes,
    .klass = kJsKlass,
    .skip_subtree = kJsSkipSubtree,
    .imports = kJsImports,
    .assign = kJsAssign,
    .assign_target_field = "left",
    .declarator = "variable_declarator",
    .declarator_target_field = "name",
    .for_ = kJsFor,
    .for_target_field = "left",
    .store_patterns = kJsPatternTypes,
    .store_reset = kJsStoreReset,
    .shorthand_read = "shorthand_property_identifier",
    .param_containers = {},
    .param_fields = kJsParamFields,
    .catch_ = kJsCatch,
};

// -- go
constexpr MentionKey kGoKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::klass_body_field, K::imports, K::assign, K::assign_target_field,
    K::declarator, K::declarator_target_field, K::for_, K::for_target_field,
    K::store_patterns, K::param_containers, K::store_reset, K::shorthand_read,
    K::receiver_skip,
};
constexpr auto kGoReadLeaf = detail::names({"identifier", "type_identifier"});
constexpr auto kGoFn =
    detail::names({"method_declaration", "function_declaration", "func_literal"});
constexpr auto kGoKlass = detail::names({"type_spec"});
constexpr auto kGoImports = detail::names({"import_declaration"});
constexpr auto kGoAssign = detail::names({"assignment_statement", "short_var_declaration"});
// In "for i, v := range xs" the variables belong to the range_clause inside the for_statement, so
// the clause is listed and not the loop.
constexpr auto kGoFor = detail::names({"range_clause"});
constexpr auto kGoStorePatterns = detail::names({"expression_list"});
// Receiver, parameters and results are each a parameter_list: "func (t *T) f(a int) (err error)"
// has three, and they bind t, a and err.
constexpr auto kGoParamContainers = detail::names({"parameter_list"});
constexpr auto kGoStoreReset = detail::names({"block", "expression_statement", "source_file"});

// receiver_skip is empty because a Go receiver is an ordinary named parameter. It is still in
// kGoKeys, as is shorthand_read with std::nullopt, so a key with no value differs from an absent
// key such as catch_. klass_body_field is set in this row alone: the struct or interface is the
// type_spec's "type" field.
constexpr MentionRow kGoRow{
    .keys = kGoKeys,
    .read_leaf = kGoReadLeaf,
    .member = "selector_expression",
    .member_object_field = "operand",
    .receiver_skip = {},
    .call = "call_expression",
    .call_callee_field = "function",
    .fn = kGoFn,
    .klass = kGoKlass,
    .klass_body_field = "type",
    .imports = kGoImports,
    .assign = kGoAssign,
    .assign_target_field = "left",
    .declarator = "var_spec",
    .declarator_target_field = "name",
    .for_ = kGoFor,
    .for_target_field = "left",
    .store_patterns = kGoStorePatterns,
    .store_reset = kGoStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = kGoParamContainers,
};

// -- java
constexpr MentionKey kJavaKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::imports, K::assign, K::assign_target_field, K::declarator,
    K::declarator_target_field, K::for_, K::for_target_field, K::store_patterns,
    K::param_containers, K::store_reset, K::shorthand_read, K::receiver_skip,
};
constexpr auto kJavaReadLeaf = detail::names({"identifier", "type_identifier"});
constexpr auto kJavaFn = detail::names({"method_declaration", "constructor_declaration"});
constexpr auto kJavaKlass =
    detail::names({"class_declaration", "interface_declaration", "enum_declaration"});
constexpr auto kJavaImports = detail::names({"import_declaration"});
constexpr auto kJavaAssign = detail::names({"assignment_expression"});
// for_target_field is "name", which "for (String s : xs)" has for s. A plain for_statement lacks
// that field; its "int i = 0" holds a variable_declarator, which binds i.
constexpr auto kJavaFor = detail::names({"for_statement", "enhanced_for_statement"});
constexpr auto kJavaParamContainers = detail::names({"formal_parameters"});
constexpr auto kJavaStoreReset = detail::names({"block", "program", "expression_statement"});
constexpr std::string_view kJavaReceiverSkip[] = {"this", "super"};

// A method_invocation keeps object and name in separate fields, so for "a.run(1)" the callee field
// gives just run. In the JavaScript row the "function" field gives the whole member_expression
// "a.run".
constexpr MentionRow kJavaRow{
    .keys = kJavaKeys,
    .read_leaf = kJavaReadLeaf,
    .member = "field_access",
    .member_object_field = "object",
    .receiver_skip = kJavaReceiverSkip,
    .call = "method_invocation",
    .call_callee_field = "name",
    .fn = kJavaFn,
    .klass = kJavaKlass,
    .imports = kJavaImports,
    .assign = kJavaAssign,
    .assign_target_field = "left",
    .declarator = "variable_declarator",
    .declarator_target_field = "name",
    .for_ = kJavaFor,
    .for_target_field = "name",
    .store_patterns = {},
    .store_reset = kJavaStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = kJavaParamContainers,
};

// -- csharp
constexpr MentionKey kCsharpKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::imports, K::assign, K::assign_target_field, K::declarator,
    K::declarator_target_field, K::for_, K::for_target_field, K::store_patterns,
    K::param_containers, K::store_reset, K::shorthand_read, K::receiver_skip,
};
constexpr auto kCsharpReadLeaf = detail::names({"identifier"});
constexpr auto kCsharpFn = detail::names(
    {"method_declaration", "local_function_statement", "constructor_declaration"});
constexpr auto kCsharpKlass =
    detail::names({"class_declaration", "interface_declaration", "enum_declaration",
                   "record_declaration", "struct_declaration"});
constexpr auto kCsharpImports = detail::names({"using_directive"});
constexpr auto kCsharpAssign = detail::names({"assignment_expression"});
// foreach keeps its variable in "left": x in "foreach (var x in xs)". In a for_statement the
// variable comes from a variable_declarator.
constexpr auto kCsharpFor = detail::names({"foreach_statement", "for_statement"});
constexpr auto kCsharpParamContainers = detail::names({"parameter_list"});
constexpr auto kCsharpStoreReset =
    detail::names({"compilation_unit", "block", "expression_statement"});
constexpr std::string_view kCsharpReceiverSkip[] = {"this", "base"};

constexpr MentionRow kCsharpRow{
    .keys = kCsharpKeys,
    .read_leaf = kCsharpReadLeaf,
    .member = "member_access_expression",
    .member_object_field = "expression",
    .receiver_skip = kCsharpReceiverSkip,
    .call = "invocation_expression",
    .call_callee_field = "function",
    .fn = kCsharpFn,
    .klass = kCsharpKlass,
    .imports = kCsharpImports,
    .assign = kCsharpAssign,
    .assign_target_field = "left",
    .declarator = "variable_declarator",
    .declarator_target_field = "name",
    .for_ = kCsharpFor,
    .for_target_field = "left",
    .store_patterns = {},
    .store_reset = kCsharpStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = kCsharpParamContainers,
};

// -- c
constexpr MentionKey kCKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::skip_subtree, K::bind_stmt, K::imports, K::assign, K::assign_target_field,
    K::declarator, K::declarator_target_field, K::for_, K::for_target_field,
    K::store_patterns, K::param_containers, K::param_fields, K::store_reset,
    K::shorthand_read, K::receiver_skip,
};
constexpr auto kCReadLeaf = detail::names({"identifier", "type_identifier"});
constexpr auto kCFn = detail::names({"function_definition"});
constexpr auto kCKlass =
    detail::names({"struct_specifier", "union_specifier", "enum_specifier"});
constexpr auto kCSkipSubtree = detail::names({"enum_specifier"});
// Needed for "int x;", which has no init_declarator: the declaration's "declarator" field is x
// itself. For "int x = 1;" the same field gives the init_declarator, whose own "declarator" is x.
constexpr auto kCBindStmt = detail::map<Name>({{"declaration", "declarator"}});
constexpr auto kCImports = detail::names({"preproc_include"});
constexpr auto kCAssign = detail::names({"assignment_expression"});
constexpr auto kCFor = detail::names({"for_statement"});
// A C function keeps its parameters inside its declarator: in "int f(int a) { }" that field holds
// "f(int a)". The row's param_containers is empty for this reason.
constexpr std::string_view kCParamFields[] = {"declarator"};
constexpr auto kCStoreReset =
    detail::names({"compound_statement", "translation_unit", "expression_statement"});

// for_target_field is std::nullopt because a C loop has no field for a variable; in "for (int i =
// 0; ...)" the declaration matches kCBindStmt and the init_declarator matches the declarator key.
constexpr MentionRow kCRow{
    .keys = kCKeys,
    .read_leaf = kCReadLeaf,
    .member = "field_expression",
    .member_object_field = "argument",
    .receiver_skip = {},
    .call = "call_expression",
    .call_callee_field = "function",
    .fn = kCFn,
    .klass = kCKlass,
    .skip_subtree = kCSkipSubtree,
    .imports = kCImports,
    .assign = kCAssign,
    .assign_target_field = "left",
    .declarator = "init_declarator",
    .declarator_target_field = "declarator",
    .for_ = kCFor,
    .for_target_field = std::nullopt,
    .store_patterns = {},
    .store_reset = kCStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = {},
    .param_fields = kCParamFields,
    .bind_stmt = kCBindStmt,
};

// -- cpp: the c row's keys and values, with its own differences; catch is its extra key.
constexpr MentionKey kCppKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::skip_subtree, K::bind_stmt, K::imports, K::assign, K::assign_target_field,
    K::declarator, K::declarator_target_field, K::for_, K::for_target_field,
    K::store_patterns, K::param_containers, K::param_fields, K::catch_, K::store_reset,
    K::shorthand_read, K::receiver_skip,
};
constexpr auto kCppReadLeaf = detail::names({"identifier", "type_identifier"});
// A declaration can be a prototype, "int f(int a);", whose parameter belongs to the prototype and
// not to the scope around it. The same type is in kCppBindStmt, because "int x;" is a declaration
// as well.
constexpr auto kCppFn =
    detail::names({"function_definition", "declaration", "lambda_expression"});
constexpr auto kCppKlass =
    detail::names({"class_specifier", "struct_specifier", "union_specifier"});
constexpr auto kCppSkipSubtree = detail::names({"enum_specifier"});
constexpr auto kCppBindStmt = detail::map<Name>({{"declaration", "declarator"}});
constexpr auto kCppImports = detail::names({"preproc_include", "using_declaration"});
constexpr auto kCppAssign = detail::names({"assignment_expression"});
// x in "for (auto& x : xs)" is in the loop's "declarator" field. A counting loop declares its
// variable through a declaration, which kCppBindStmt matches.
constexpr auto kCppFor = detail::names({"for_range_loop"});
constexpr std::string_view kCppParamFields[] = {"declarator"};
// The field is plural because the grammar gives a C++ catch a parameter list, as in "catch (const
// E& e)".
constexpr auto kCppCatch = detail::map<Name>({{"catch_clause", "parameters"}});
constexpr auto kCppStoreReset =
    detail::names({"compound_statement", "translation_unit", "expression_statement"});
constexpr std::string_view kCppReceiverSkip[] = {"this"};

constexpr MentionRow kCppRow{
    .keys = kCppKeys,
    .read_leaf = kCppReadLeaf,
    .member = "field_expression",
    .member_object_field = "argument",
    .receiver_skip = kCppReceiverSkip,
    .call = "call_expression",
    .call_callee_field = "function",
    .fn = kCppFn,
    .klass = kCppKlass,
    .skip_subtree = kCppSkipSubtree,
    .imports = kCppImports,
    .assign = kCppAssign,
    .assign_target_field = "left",
    .declarator = "init_declarator",
    .declarator_target_field = "declarator",
    .for_ = kCppFor,
    .for_target_field = "declarator",
    .store_patterns = {},
    .store_reset = kCppStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = {},
    .param_fields = kCppParamFields,
    .bind_stmt = kCppBindStmt,
    .catch_ = kCppCatch,
};

// -- ruby
constexpr MentionKey kRubyKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::imports, K::assign, K::assign_target_field, K::declarator,
    K::declarator_target_field, K::for_, K::for_target_field, K::store_patterns,
    K::param_containers, K::catch_, K::store_reset, K::shorthand_read, K::receiver_skip,
};
constexpr auto kRubyReadLeaf = detail::names({"identifier", "constant"});
// Blocks count as functions because they bind parameters: x in "xs.each { |x| ... }" exists inside
// the block alone.
constexpr auto kRubyFn =
    detail::names({"method", "singleton_method", "lambda", "do_block", "block"});
constexpr auto kRubyKlass = detail::names({"class", "module"});
constexpr auto kRubyAssign = detail::names({"assignment"});
constexpr auto kRubyFor = detail::names({"for"});
constexpr auto kRubyParamContainers =
    detail::names({"block_parameters", "method_parameters", "lambda_parameters"});
constexpr auto kRubyCatch = detail::map<Name>({{"rescue", "variable"}});
constexpr auto kRubyStoreReset = detail::names({"program", "body_statement"});
constexpr std::string_view kRubyReceiverSkip[] = {"self"};

// member is std::nullopt because "a.b" in Ruby is itself a call, with b in the "method" field.
// There are no declarators, since the first assignment creates a local variable. imports is empty
// because "require" is a method call, which CALL_IMPORT_CONFIG describes.
constexpr MentionRow kRubyRow{
    .keys = kRubyKeys,
    .read_leaf = kRubyReadLeaf,
    .member = std::nullopt,
    .member_object_field = std::nullopt,
    .receiver_skip = kRubyReceiverSkip,
    .call = "call",
    .call_callee_field = "method",
    .fn = kRubyFn,
    .klass = kRubyKlass,
    .imports = {},
    .assign = kRubyAssign,
    .assign_target_field = "left",
    .declarator = std::nullopt,
    .declarator_target_field = std::nullopt,
    .for_ = kRubyFor,
    .for_target_field = "pattern",
    .store_patterns = {},
    .store_reset = kRubyStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = kRubyParamContainers,
    .catch_ = kRubyCatch,
};

// -- rust
constexpr MentionKey kRustKeys[] = {
    K::read_leaf, K::member, K::member_object_field, K::call, K::call_callee_field, K::fn,
    K::klass, K::skip_subtree, K::fn_type_nodes, K::imports, K::assign,
    K::assign_target_field, K::declarator, K::declarator_target_field, K::for_,
    K::for_target_field, K::store_patterns, K::param_containers, K::bind_stmt,
    K::store_reset, K::shorthand_read, K::receiver_skip,
};
constexpr auto kRustReadLeaf = detail::names({"identifier", "type_identifier"});
// A function_signature_item is a trait method without a body; its parameters are bindings all the
// same.
constexpr auto kRustFn =
    detail::names({"function_item", "function_signature_item", "closure_expression"});
constexpr auto kRustKlass = detail::names({"struct_item", "enum_item", "trait_item"});
// A lifetime such as 'a has an identifier inside, so without this entry it could be read as a
// variable a. Names in "#[derive(Debug)]" are left out in the same way.
constexpr auto kRustSkipSubtree = detail::names({"lifetime", "attribute_item"});
constexpr auto kRustFnTypeNodes = detail::names({"type_identifier"});
constexpr auto kRustImports = detail::names({"use_declaration"});
constexpr auto kRustAssign = detail::names({"assignment_expression"});
constexpr auto kRustFor = detail::names({"for_expression"});
constexpr auto kRustParamContainers = detail::names({"parameters", "closure_parameters"});
// Patterns outside "let" statements: "if let Some(x) = y" has a let_condition and "Some(x) => x"
// is a match_arm. A plain "let x = 1;" goes through the declarator key instead.
constexpr auto kRustBindStmt =
    detail::map<Name>({{"let_condition", "pattern"}, {"match_arm", "pattern"}});
constexpr auto kRustStoreReset =
    detail::names({"block", "expression_statement", "source_file"});
constexpr std::string_view kRustReceiverSkip[] = {"self"};

constexpr MentionRow kRustRow{
    .keys = kRustKeys,
    .read_leaf = kRustReadLeaf,
    .member = "field_expression",
    .member_object_field = "value",
    .receiver_skip = kRustReceiverSkip,
    .call = "call_expression",
    .call_callee_field = "function",
    .fn = kRustFn,
    .fn_type_nodes = kRustFnTypeNodes,
    .klass = kRustKlass,
    .skip_subtree = kRustSkipSubtree,
    .imports = kRustImports,
    .assign = kRustAssign,
    .assign_target_field = "left",
    .declarator = "let_declaration",
    .declarator_target_field = "pattern",
    .for_ = kRustFor,
    .for_target_field = "pattern",
    .store_patterns = {},
    .store_reset = kRustStoreReset,
    .shorthand_read = std::nullopt,
    .param_containers = kRustParamContainers,
    .bind_stmt = kRustBindStmt,
};

// Rows are held by pointer, so the JavaScript family can share one: an edit to kJsRow changes
// three languages. A lookup for "python" finds no row, and a caller must check for that before it
// follows the pointer.
constexpr auto kMentionConfig = detail::map<const MentionRow*>({
    {"javascript", &kJsRow},
    {"go", &kGoRow},
    {"java", &kJavaRow},
    {"csharp", &kCsharpRow},
    {"c", &kCRow},
    {"cpp", &kCppRow},
    {"ruby", &kRubyRow},
    {"rust", &kRustRow},
    {"typescript", &kJsRow},
    {"tsx", &kJsRow},
});

// Java's "package a.b;", C#'s "namespace N { }" and its form without braces, "namespace N;".
constexpr auto kNamespaceDeclTypes = detail::names({
    "package_declaration", "namespace_declaration", "file_scoped_namespace_declaration",
});

// Both are conventions in Python, not keywords, so they have to be matched as plain names; cls is
// the usual first parameter of a class method.
constexpr std::string_view kPythonSelfNames[] = {"self", "cls"};
constexpr std::string_view kJsSelfNames[] = {"this"};
constexpr std::string_view kJavaSelfNames[] = {"this"};
constexpr std::string_view kCsharpSelfNames[] = {"this"};
constexpr std::string_view kCppSelfNames[] = {"this"};
constexpr std::string_view kRustSelfNames[] = {"self"};

// A row gives the node type, the field with the object, the field with the member, and the names
// that stand for the current object. For "self.x" the "object" field is self and the "attribute"
// field is x; the word "attribute" is both a node type and a field name here.
constexpr SelfMemberRow kPythonSelf{"attribute", "object", "attribute", kPythonSelfNames};
constexpr SelfMemberRow kJsSelf{"member_expression", "object", "property", kJsSelfNames};
constexpr SelfMemberRow kJavaSelf{"field_access", "object", "field", kJavaSelfNames};
constexpr SelfMemberRow kCsharpSelf{"member_access_expression", "expression", "name",
                                    kCsharpSelfNames};
constexpr SelfMemberRow kCppSelf{"field_expression", "argument", "field", kCppSelfNames};
constexpr SelfMemberRow kRustSelf{"field_expression", "value", "field", kRustSelfNames};

// Go has no row because its receiver has no fixed name, and Ruby none because its own fields are
// written "@x", with no object part.
constexpr auto kSelfMemberConfig = detail::map<const SelfMemberRow*>({
    {"python", &kPythonSelf},
    {"javascript", &kJsSelf},
    {"java", &kJavaSelf},
    {"csharp", &kCsharpSelf},
    {"cpp", &kCppSelf},
    {"rust", &kRustSelf},
    {"typescript", &kJsSelf},
    {"tsx", &kJsSelf},
});

}  // namespace

constinit const NameSet JS_FN_TYPES = kJsFnTypes;
constinit const NameSet JS_CLASS_TYPES = kJsClassTypes;
constinit const NameSet JS_PATTERN_TYPES = kJsPatternTypes;
constinit const NameMap<const MentionRow*> MENTION_CONFIG = kMentionConfig;
constinit const NameSet NAMESPACE_DECL_TYPES = kNamespaceDeclTypes;
constinit const NameMap<const SelfMemberRow*> SELF_MEMBER_CONFIG = kSelfMemberConfig;

// Turns a key into its text. "for" and "catch" drop the underscore that keeps the enumerators
// apart from C++ keywords, but "klass" stays as it is. There is no default label, so compilers
// that check switches can warn when a new enumerator lacks a case. The returned views point to
// string literals and stay valid.
std::string_view mention_key_name(MentionKey key) {
  switch (key) {
    case K::read_leaf: return "read_leaf";
    case K::bind_leaf_extra: return "bind_leaf_extra";
    case K::member: return "member";
    case K::member_object_field: return "member_object_field";
    case K::receiver_skip: return "receiver_skip";
    case K::member_strip_re: return "member_strip_re";
    case K::call: return "call";
    case K::call_callee_field: return "call_callee_field";
    case K::fn: return "fn";
    case K::fn_type_nodes: return "fn_type_nodes";
    case K::klass: return "klass";
    case K::klass_body_field: return "klass_body_field";
    case K::skip_subtree: return "skip_subtree";
    case K::imports: return "imports";
    case K::assign: return "assign";
    case K::assign_target_field: return "assign_target_field";
    case K::declarator: return "declarator";
    case K::declarator_target_field: return "declarator_target_field";
    case K::for_: return "for";
    case K::for_target_field: return "for_target_field";
    case K::store_patterns: return "store_patterns";
    case K::store_reset: return "store_reset";
    case K::shorthand_read: return "shorthand_read";
    case K::param_containers: return "param_containers";
    case K::param_fields: return "param_fields";
    case K::bind_stmt: return "bind_stmt";
    case K::catch_: return "catch";
  }
  // Reached by a value that matches no case above; the view is empty.
  return {};
}

}  // namespace languages
