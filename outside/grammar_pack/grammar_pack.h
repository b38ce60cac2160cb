#pragma once
// Our own stand-in for the grammar pack's structure and import extraction: `process` with
// a `ProcessConfig`, and `get_parser`. It reads the one syntax tree the caller parsed, so
// a file is parsed once and every byte offset it reports addresses the parser's bytes.
//
// What it reports, per language (kind words in quotes):
//   python       class "Class"; def "Function", or "Method" when the nearest reported
//                declaration around it is a class; imports: import, from-import
//   javascript,  class declarations and class expressions "Class"; method_definition
//   typescript,  "Method"; function and generator declarations and every arrow function
//   tsx          "Function" (arrows unnamed); interfaces "Interface" with their method
//                signatures "Method"; abstract method signatures "Method"; enums "Enum";
//                namespaces and ambient modules "Module"; imports: ES import statements
//   go           functions "Function"; methods "Method", flat where they stand; imports:
//                each import declaration, and each spec of a grouped one after it
//   rust         struct/enum/union "Struct"/"Enum"/"Union"; trait "Trait" with its
//                default methods; impl blocks "Impl" (named by their type); fn "Function",
//                or "Method" directly in an impl or trait; mod with a body "Module";
//                imports: use declarations
//   java         class "Class"; interface and annotation type "Interface"; enum "Enum";
//                methods "Method"; records are not reported, their members stand at
//                the record's parent level; imports: import declarations
//   csharp       class/struct/interface/enum "Class"/"Struct"/"Interface"/"Enum",
//                methods "Method"; namespaces add no level; no imports
//   c            function definitions "Function", unnamed; no imports
//   cpp          nothing
//   ruby         class "Class"; module "Module"; class << self "Class", unnamed;
//                def and def self. "Method"; no imports
// Declarations are found anywhere in the tree and nest under the nearest reported
// declaration that encloses them. What the per-file passes synthesize themselves
// (constructors, records, type aliases, Go types, Rust trait signatures, lambdas,
// function expressions, C# local functions) is left out, so nothing is reported twice.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"

namespace grammar_pack {

struct Span {
  uint32_t start_byte = 0;  // offsets into the parsed bytes, end exclusive
  uint32_t end_byte = 0;
  uint32_t start_line = 0;  // 0-based rows
  uint32_t end_line = 0;
};

// One declaration. Entries live in ProcessResult::entries; `children` index into it.
struct StructureEntry {
  std::optional<std::string> name;  // no value when the grammar gives none
  std::string kind;
  Span span;
  std::vector<uint32_t> children;
};

struct ImportEntry {
  std::string source;  // the statement's text as written
  bool is_wildcard = false;
};

struct ProcessConfig {
  std::string language;
  bool structure = false;
  bool imports = false;
};

struct ProcessResult {
  std::vector<StructureEntry> entries;              // every entry, top level and nested
  std::optional<std::vector<uint32_t>> structure;   // top-level entries; no value unless asked
  std::optional<std::vector<ImportEntry>> imports;  // no value unless asked
};

// The extraction over `tree`, which must have been parsed with the grammar of
// config.language. An unknown language gives empty lists. Throws core::DepthError for a
// tree deeper than core::kMaxWalkDepth.
ProcessResult process(const core::Tree& tree, const ProcessConfig& config);

class Parser {
 public:
  explicit Parser(std::string language) : language_(std::move(language)) {}
  // Parses the bytes with the language's grammar, the tree's nodes indexed (every
  // reader walks it several times); a null tree when the runtime fails or `budget`
  // runs out.
  std::unique_ptr<core::Tree> parse(std::string source, core::ParseBudget* budget = nullptr) const;
  const std::string& language() const { return language_; }

 private:
  std::string language_;
};

// No value for a language without a grammar.
std::optional<Parser> get_parser(std::string_view language);

}  // namespace grammar_pack
