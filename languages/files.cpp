// Languages, file suffixes, skip directories and the resolver's language sets.
#include "languages/storage.h"

namespace languages {
namespace {

// Names the languages and groups them by traits. Suffix keys are lower case because the lookup
// lowers the suffix first; ".h" maps to "c" as a start, which language_of_file may change to
// "cpp". The sets below use the values of this map, so the spelling must match.
constexpr auto kExtensionToLanguage = detail::map<Name>({
    {".py", "python"},
    {".js", "javascript"},
    {".jsx", "javascript"},
    {".mjs", "javascript"},
    {".ts", "typescript"},
    {".tsx", "tsx"},
    {".rs", "rust"},
    {".go", "go"},
    {".java", "java"},
    {".c", "c"},
    {".h", "c"},
    {".cpp", "cpp"},
    {".cc", "cpp"},
    {".hpp", "cpp"},
    {".rb", "ruby"},
    {".cs", "csharp"},
});

constexpr auto kImplicitThisLangs = detail::names({"ruby", "cpp", "java", "csharp"});
// No language is in both this set and kImplicitThisLangs; C and Rust are in neither.
constexpr auto kSharedNamespaceLangs =
    detail::names({"python", "javascript", "typescript", "tsx", "go"});

// Python writes "f(a=1)", C# and Ruby "f(a: 1)".
constexpr auto kKwargSeparators = detail::map<Name>({
    {"python", "="},
    {"javascript", "="},
    {"typescript", "="},
    {"tsx", "="},
    {"csharp", ":"},
    {"ruby", ":"},
});

// Spelling variants such as "third_party" and "third-party" need separate entries.
constexpr auto kDefaultSkipDirs = detail::names({
    ".git", ".hg", ".svn",                                  // version control
    ".venv", "venv", "__pycache__",                         // environments and caches
    "node_modules", "vendor", "third_party", "third-party",  // dependencies
    "external", "externals", "deps",
    "target", "bin", "obj",  // build output
});

}  // namespace

constinit const NameMap<Name> EXTENSION_TO_LANGUAGE = kExtensionToLanguage;
constinit const NameSet IMPLICIT_THIS_LANGS = kImplicitThisLangs;
constinit const NameSet SHARED_NAMESPACE_LANGS = kSharedNamespaceLangs;
constinit const NameMap<Name> KWARG_SEPARATORS = kKwargSeparators;
constinit const NameSet DEFAULT_SKIP_DIRS = kDefaultSkipDirs;

}  // namespace languages
