// How an import statement's text names its targets, and the import forms that the map
// compiler finds itself.
#include "languages/storage.h"

namespace languages {
namespace {

// A single or double quote, the target, a closing quote (JavaScript family and Ruby).
constexpr std::string_view kQuotePattern = R"re(["\']([^"\']+)["\'])re";
// Each double-quoted string (Go import blocks list several).
constexpr std::string_view kGoPattern = R"re("([^"]+)")re";
// Between < or " and > or " (C and C++ includes).
constexpr std::string_view kIncludePattern = R"re([<"]([^>"]+)[>"])re";

constexpr std::string_view kJavaPrefixes[] = {"import ", "static "};
constexpr std::string_view kCsharpPrefixes[] = {"global ", "using ", "static "};

constexpr ImportRow kPythonImport{"python", std::nullopt, "python"};
constexpr ImportRow kJsImport{"quoted", ImportParams{.pattern = kQuotePattern, .all = false},
                              "js"};
constexpr ImportRow kGoImport{"quoted", ImportParams{.pattern = kGoPattern, .all = true},
                              std::nullopt};
constexpr ImportRow kJavaImport{
    "path", ImportParams{.prefixes = NameList(kJavaPrefixes), .suffix = ";"}, std::nullopt};
constexpr ImportRow kCsharpImport{
    "path",
    ImportParams{.prefixes = NameList(kCsharpPrefixes), .suffix = ";", .alias_eq = true},
    std::nullopt};
constexpr ImportRow kCImport{"quoted", ImportParams{.pattern = kIncludePattern, .all = false},
                             std::nullopt};
constexpr ImportRow kRubyImport{"quoted", ImportParams{.pattern = kQuotePattern, .all = false},
                                std::nullopt};
constexpr ImportRow kRustImport{"rust_use", ImportParams{}, "rust"};

constexpr auto kImportConfig = detail::map<const ImportRow*>({
    {"python", &kPythonImport},
    {"javascript", &kJsImport},
    {"go", &kGoImport},
    {"java", &kJavaImport},
    {"csharp", &kCsharpImport},
    {"c", &kCImport},
    {"ruby", &kRubyImport},
    {"rust", &kRustImport},
    {"cpp", &kCImport},
    {"typescript", &kJsImport},
    {"tsx", &kJsImport},
});

constexpr auto kRequireLangs = detail::names({"javascript", "typescript", "tsx"});

constexpr auto kStatementImportNodes = detail::map<Name>({
    {"csharp", "using_directive"},
    {"c", "preproc_include"},
    {"cpp", "preproc_include"},
    {"rust", "mod_item"},
});

constexpr std::string_view kRubyRequireNames[] = {"require", "require_relative"};
constexpr auto kCallImportConfig = detail::map<CallImportRow>({
    {"ruby", {"call", "method", kRubyRequireNames}},
});

}  // namespace

constinit const NameMap<const ImportRow*> IMPORT_CONFIG = kImportConfig;
constinit const NameSet REQUIRE_LANGS = kRequireLangs;
constinit const NameMap<Name> STATEMENT_IMPORT_NODES = kStatementImportNodes;
constinit const NameMap<CallImportRow> CALL_IMPORT_CONFIG = kCallImportConfig;

}  // namespace languages
