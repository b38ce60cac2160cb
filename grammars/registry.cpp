/*
 * Maps a language name to its Tree-sitter grammar by scanning a fixed table, calling the grammar's
 * function only once its name has matched.
 */
#include "grammars/registry.h"

extern "C" {
// C linkage keeps these names unmangled, so they link against the parsers' C symbols.
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_html(void);
}

namespace grammars {

namespace {
struct Entry {
  std::string_view name;
  const TSLanguage* (*make)(void);
};
// The keys are the callers' names, not the function suffixes: "csharp" leads to
// tree_sitter_c_sharp.
constexpr Entry kGrammars[] = {
    {"python", tree_sitter_python}, {"javascript", tree_sitter_javascript},
    {"typescript", tree_sitter_typescript}, {"tsx", tree_sitter_tsx},
    {"go", tree_sitter_go}, {"rust", tree_sitter_rust},
    {"java", tree_sitter_java}, {"c", tree_sitter_c},
    {"cpp", tree_sitter_cpp}, {"ruby", tree_sitter_ruby},
    {"csharp", tree_sitter_c_sharp}, {"css", tree_sitter_css},
    {"html", tree_sitter_html},
};
}  // namespace

const TSLanguage* grammar(std::string_view name) {
  // The comparison is exact and case-sensitive, so "Python" falls through to nullptr.
  for (const Entry& e : kGrammars)
    if (e.name == name) return e.make();
  return nullptr;
}

}  // namespace grammars
