#pragma once
// The grammars this system parses with, by the language names the tables use.
#include <string_view>

#include <tree_sitter/api.h>

namespace grammars {

// The grammar for one of "python", "javascript", "typescript", "tsx", "go", "rust",
// "java", "c", "cpp", "ruby", "csharp", "css", "html"; nullptr for any other name.
const TSLanguage* grammar(std::string_view name);

}  // namespace grammars
