// Grammar shapes the declaration builders read: parameter defaults, bases, data members,
// synthesized structure items and the C++ structure walk.
#include "languages/storage.h"

namespace languages {
namespace {

// Describes where the parts of a declaration sit in the syntax tree of a given grammar. A nested
// map takes two lookups, language first and node type second, and a miss at either level means
// that no such shape is known. Inner tables come before the outer ones that name them, and the
// constinit objects at the end publish the outer ones. Shapes with several parts are arrays of
// small rows, where std::nullopt says that there is no field to ask for.
constexpr auto kPythonDefaults = detail::map<OptName>({
    {"default_parameter", "value"},
    {"typed_default_parameter", "value"},
});
constexpr auto kCppDefaults = detail::map<OptName>({
    {"optional_parameter_declaration", "default_value"},
});
// No field: the default is the first named child after the parameter's "=" child.
constexpr auto kCsharpDefaults = detail::map<OptName>({{"parameter", std::nullopt}});
constexpr auto kJsDefaults = detail::map<OptName>({{"assignment_pattern", "right"}});
// The type does not prove a default: "a: number" and "a = 1" are both required_parameter, and the
// "value" field is there for the second alone.
constexpr auto kTsDefaults = detail::map<OptName>({
    {"required_parameter", "value"},
    {"optional_parameter", "value"},
});
constexpr auto kTsxDefaults = detail::map<OptName>({
    {"required_parameter", "value"},
    {"optional_parameter", "value"},
});
constexpr auto kRubyDefaults = detail::map<OptName>({
    {"optional_parameter", "value"},
    {"keyword_parameter", "value"},
});

// C, Go, Java and Rust have no default parameters and so no row. That differs from C#'s row, which
// is found and holds std::nullopt to say that a default can exist but has no field.
constexpr auto kParamDefaultNodes = detail::map<NameMap<OptName>>({
    {"python", kPythonDefaults},
    {"cpp", kCppDefaults},
    {"csharp", kCsharpDefaults},
    {"javascript", kJsDefaults},
    {"typescript", kTsDefaults},
    {"tsx", kTsxDefaults},
    {"ruby", kRubyDefaults},
});

constexpr std::string_view kBaseNamedChildrenFields[] = {"superclasses"};
// In Java the text of the superclass field is "extends B", so the field is paired with the word
// that stands before the base.
constexpr BaseTextField kBaseTextFields[] = {
    {"superclass", "extends"},
    {"interfaces", "implements"},
};
constexpr std::string_view kBaseClauseChildTypes[] = {
    "base_list", "extends_clause", "implements_clause", "extends_type_clause", "trait_bounds",
};
constexpr std::string_view kBaseClauseKeywords[] = {"extends", "implements"};
// C++ writes bases as ": public A, virtual B"; the words in kBaseListSplitTokens are not base
// names.
constexpr std::string_view kBaseListSplitChildTypes[] = {"base_class_clause"};
constexpr std::string_view kBaseListSplitTokens[] = {"public", "private", "protected",
                                                     "virtual"};
constexpr std::string_view kMixinMethods[] = {"include", "extend", "prepend"};
// A Ruby mixin is an ordinary call in the class body: for "include Comparable" the method is
// "include" and the argument is the mixin.
constexpr MixinShape kBaseMixinShapes[] = {
    {"body", "call", "method", "arguments", kMixinMethods},
};
// A Go struct field with no name, as in "struct { Base }", is an embed; the type_elem of an
// interface has no fields to ask for.
constexpr EmbedShape kGoEmbedShapes[] = {
    {"field_declaration", "name", "type"},
    {"type_elem", std::nullopt, std::nullopt},
};

constexpr std::string_view kFieldNodeSubstrings[] = {"field", "property"};
// None of these contains "field" or "property", so kFieldNodeSubstrings cannot match them.
constexpr auto kFieldNodeExact = detail::names({
    "enum_constant", "enumerator", "enum_member_declaration", "enum_variant",
    "enum_assignment",
});

constexpr auto kCSynthTypes = detail::map<Name>({
    {"struct_specifier", "Struct"},
    {"enum_specifier", "Enum"},
    {"union_specifier", "Union"},
});
constexpr auto kSynthTypeNodes = detail::map<NameMap<Name>>({{"c", kCSynthTypes}});

// Keyed by the type inside a Go type declaration, so "type ID int" finds no kind.
constexpr auto kGoTypeKinds = detail::map<Name>({
    {"struct_type", "Struct"},
    {"interface_type", "Interface"},
});

constexpr auto kRecordTypeNodes = detail::map<Name>({
    {"java", "record_declaration"},
    {"csharp", "record_declaration"},
});

// "#define SQ(x) x" is a Function and "#define N 1" a Macro.
constexpr auto kCMacros = detail::map<Name>({
    {"preproc_function_def", "Function"},
    {"preproc_def", "Macro"},
});
constexpr auto kCppMacros = detail::map<Name>({
    {"preproc_function_def", "Function"},
    {"preproc_def", "Macro"},
});
constexpr auto kMacroNodes = detail::map<NameMap<Name>>({
    {"c", kCMacros},
    {"cpp", kCppMacros},
});

constexpr auto kTypeAliasNodes = detail::map<Name>({
    {"c", "type_definition"},
    {"typescript", "type_alias_declaration"},
    {"tsx", "type_alias_declaration"},
    {"rust", "type_item"},
});

constexpr auto kJsSynthFns = detail::names({
    "function_expression", "function", "generator_function", "generator_function_declaration",
});
constexpr auto kTsSynthFns = detail::names({
    "function_expression", "function", "generator_function", "generator_function_declaration",
});
constexpr auto kTsxSynthFns = detail::names({
    "function_expression", "function", "generator_function", "generator_function_declaration",
});
constexpr auto kPythonSynthFns = detail::names({"lambda"});
constexpr auto kRubySynthFns = detail::names({"lambda"});
constexpr auto kGoSynthFns = detail::names({"func_literal"});
constexpr auto kCsharpSynthFns = detail::names({"local_function_statement"});
constexpr auto kSynthFnNodes = detail::map<NameSet>({
    {"javascript", kJsSynthFns},
    {"typescript", kTsSynthFns},
    {"tsx", kTsxSynthFns},
    {"python", kPythonSynthFns},
    {"ruby", kRubySynthFns},
    {"go", kGoSynthFns},
    {"csharp", kCsharpSynthFns},
});

constexpr auto kSynthCtorNodes = detail::map<Name>({
    {"java", "constructor_declaration"},
    {"csharp", "constructor_declaration"},
});

constexpr auto kCppTypeKinds = detail::map<Name>({
    {"class_specifier", "Class"},
    {"struct_specifier", "Struct"},
    {"union_specifier", "Union"},
    {"enum_specifier", "Enum"},
});
// The walk has to look through these: an include guard puts a whole header's classes under one
// preproc_ifdef, and ERROR surrounds code that could not be parsed.
constexpr auto kCppTransparentWrappers = detail::names({
    "preproc_if", "preproc_ifdef", "preproc_elif", "preproc_elifdef", "preproc_else", "ERROR",
});

}  // namespace

constinit const NameMap<NameMap<OptName>> PARAM_DEFAULT_NODES = kParamDefaultNodes;
constinit const NameList BASE_NAMED_CHILDREN_FIELDS = kBaseNamedChildrenFields;
// The span views an array of static storage duration, so it stays valid for the whole run.
constinit const std::span<const BaseTextField> BASE_TEXT_FIELDS = kBaseTextFields;
constinit const NameList BASE_CLAUSE_CHILD_TYPES = kBaseClauseChildTypes;
constinit const NameList BASE_CLAUSE_KEYWORDS = kBaseClauseKeywords;
constinit const NameList BASE_LIST_SPLIT_CHILD_TYPES = kBaseListSplitChildTypes;
constinit const NameList BASE_LIST_SPLIT_TOKENS = kBaseListSplitTokens;
constinit const std::span<const MixinShape> BASE_MIXIN_SHAPES = kBaseMixinShapes;
constinit const std::span<const EmbedShape> GO_EMBED_SHAPES = kGoEmbedShapes;
constinit const NameList FIELD_NODE_SUBSTRINGS = kFieldNodeSubstrings;
constinit const NameSet FIELD_NODE_EXACT = kFieldNodeExact;
constinit const NameMap<NameMap<Name>> SYNTH_TYPE_NODES = kSynthTypeNodes;
constinit const NameMap<Name> GO_TYPE_KINDS = kGoTypeKinds;
constinit const NameMap<Name> RECORD_TYPE_NODES = kRecordTypeNodes;
constinit const NameMap<NameMap<Name>> MACRO_NODES = kMacroNodes;
constinit const NameMap<Name> TYPE_ALIAS_NODES = kTypeAliasNodes;
constinit const NameMap<NameSet> SYNTH_FN_NODES = kSynthFnNodes;
constinit const NameMap<Name> SYNTH_CTOR_NODES = kSynthCtorNodes;
constinit const NameMap<Name> CPP_TYPE_KINDS = kCppTypeKinds;
constinit const NameSet CPP_TRANSPARENT_WRAPPERS = kCppTransparentWrappers;

}  // namespace languages
