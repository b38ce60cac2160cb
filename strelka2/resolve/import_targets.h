#pragma once
// What one import statement names, read from its text alone: its targets (the modules or
// paths that import resolution matches against the analysed files) and, for the languages
// with a bindings parser, the names it binds in the importing file. Best effort: text
// these readers do not recognise names nothing. Pure functions of their arguments and of
// the language table's IMPORT_CONFIG; they never fail on any text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strelka2 {

// The module names or paths of one statement, in text order, duplicates kept.
std::vector<std::string> parse_import_targets(std::string_view source, std::string_view language);

// (local name, name in the imported module)
using BoundPair = std::pair<std::string, std::string>;

struct ImportBinding {
  std::optional<std::string> alias;  // the whole-module alias, when the statement binds one
  std::vector<BoundPair> names;      // named bindings in statement order
};

// One brace clause of an ES import or a CommonJS destructuring.
std::vector<BoundPair> parse_js_brace(std::string_view brace);
ImportBinding parse_js_import(std::string_view source);
ImportBinding parse_python_import(std::string_view source);
ImportBinding parse_rust_import(std::string_view source);

using ImportBindingsParser = ImportBinding (*)(std::string_view source);
// The bindings parser of the language's IMPORT_CONFIG row; nullptr when it has none.
ImportBindingsParser import_bindings_parser(std::string_view language);

}  // namespace strelka2
