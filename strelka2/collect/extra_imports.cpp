/*
 * Collects import-like statements from a syntax tree through four independent finders, each
 * returning ImportRecord values in walk order. A finder returns nothing for a null root, looks up
 * the ImportVocabulary for the language, and leaves early if that language has no such import
 * form. It then walks the whole tree, matching node symbols and fields, and keeps the source text
 * with its whitespace collapsed. Only the require and re-export finders can set is_wildcard. The
 * finders share no results, so a caller that wants every form has to run each one.
 */
#include "strelka2/collect/extra_imports.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

// Symbols and field ids of one language, looked up once so that the walks need not search by name.
// The two language flags and the two optional parts, call_row and has_statement_node, decide which
// finders do any work.
struct ImportVocabulary {
  ImportVocabulary(std::string_view language, const TSLanguage* g);
  const TSLanguage* grammar;
  bool require_lang, reexport_lang;
  SymbolSet call_expression, identifier, string, variable_declarator, expression_statement,
      export_statement, assignment;
  TSFieldId f_function, f_arguments, f_value, f_source, f_body, f_left, f_right;
  // Stays null for a language without call-based imports; import_call and f_callee mean something
  // only when it is set.
  const languages::CallImportRow* call_row = nullptr;
  SymbolSet import_call;
  TSFieldId f_callee = 0;
  bool has_statement_node = false;
  SymbolSet statement_node, mod_item;
};

ImportVocabulary::ImportVocabulary(std::string_view language, const TSLanguage* g)
    : grammar(g),
      require_lang(languages::REQUIRE_LANGS.contains(language)),
      reexport_lang(language == "javascript" || language == "typescript" || language == "tsx"),
      call_expression(SymbolSet::one(g, "call_expression")),
      identifier(SymbolSet::one(g, "identifier")),
      string(SymbolSet::one(g, "string")),
      variable_declarator(SymbolSet::one(g, "variable_declarator")),
      expression_statement(SymbolSet::one(g, "expression_statement")),
      export_statement(SymbolSet::one(g, "export_statement")),
      assignment(SymbolSet::one(g, "assignment_expression")),
      f_function(field_id(g, "function")),
      f_arguments(field_id(g, "arguments")),
      f_value(field_id(g, "value")),
      f_source(field_id(g, "source")),
      f_body(field_id(g, "body")),
      f_left(field_id(g, "left")),
      f_right(field_id(g, "right")),
      mod_item(SymbolSet::one(g, "mod_item")) {
  // The extra parentheses mark an assignment used as a condition: call_row is set and tested in
  // one step.
  if ((call_row = languages::CALL_IMPORT_CONFIG.find(language))) {
    import_call = SymbolSet::one(g, call_row->call);
    f_callee = field_id(g, call_row->callee_field);
  }
  if (const languages::Name* t = languages::STATEMENT_IMPORT_NODES.find(language)) {
    has_statement_node = true;
    statement_node = SymbolSet::one(g, *t);
  }
}

// The scratch pointer belongs to the finder and is declared before the reference, so anything
// stored in it lives through the walk.
const ImportVocabulary& vocabulary_for(const core::Node& root, std::string_view language,
                                       std::unique_ptr<ImportVocabulary>& scratch) {
  return vocabulary<ImportVocabulary>(language, root.tree()->language(), scratch);
}

// Keeps the node's own closing semicolon, unlike find_require_imports, which strips it.
ImportRecord plain_record(const core::Node& n) {
  return ImportRecord{core::text::collapse(n.text()), false};
}

}  // namespace

// Accepts a call to the bare name require only where its result is bound, dropped or exported
// whole. A call inside a larger expression, such as f(require('d')) or require('b').c, has another
// kind of parent and gives no record.
std::vector<ImportRecord> find_require_imports(const core::Node& root, std::string_view language) {
  std::vector<ImportRecord> out;
  if (!root) return out;
  std::unique_ptr<ImportVocabulary> scratch;
  const ImportVocabulary& v = vocabulary_for(root, language, scratch);
  if (!v.require_lang) return out;
  std::unordered_set<uint32_t> seen;
  std::vector<core::Node> args;
  ChildReader reader;
  walk_with_parent(root, [&](const core::Node& n, const core::Node& parent) {
    if (!v.call_expression.has(n)) return true;
    core::Node fn = field_child(n, v.f_function);
    if (!fn || !v.identifier.has(fn) || fn.bytes() != "require") return true;
    args.clear();
    reader.append(field_child(n, v.f_arguments), args, true);
    // Exactly one argument must be a string literal: require(name) has none and require('a', 'b')
    // has two, so both are passed over.
    if (std::count_if(args.begin(), args.end(), [&](const core::Node& a) { return v.string.has(a); }) != 1)
      return true;
    if (!parent) return true;
    // `module.exports = require('./x')` passes on every name of the required file.
    const core::Node left =
        v.assignment.has(parent) && field_child(parent, v.f_right) == n ? field_child(parent, v.f_left)
                                                                         : core::Node();
    // The left side must match in full; "module.exports.x" and a plain "exports" are not treated
    // as re-exports.
    const bool reexport = left && left.bytes() == "module.exports";
    bool statement = (v.variable_declarator.has(parent) && field_child(parent, v.f_value) == n) ||
                     v.expression_statement.has(parent) || reexport;
    // The start byte is stored only once the statement test has passed, so a rejected call cannot
    // block a later record.
    if (!statement || !seen.insert(parent.start_byte()).second) return true;
    // The record holds the parent's text, not just the call's. For "let fs = require("fs");" the
    // parent is the declarator, which gives "fs = require("fs")" without the keyword.
    std::string text = core::text::collapse(parent.text());
    out.push_back(
        ImportRecord{std::string(core::text::strip(core::text::rstrip(text, ";"))), reexport});
    return true;
  });
  return out;
}

std::vector<ImportRecord> find_reexport_imports(const core::Node& root, std::string_view language) {
  std::vector<ImportRecord> out;
  if (!root) return out;
  std::unique_ptr<ImportVocabulary> scratch;
  const ImportVocabulary& v = vocabulary_for(root, language, scratch);
  if (!v.reexport_lang) return out;
  core::walk(root, [&](const core::Node& n, size_t) {
    if (v.export_statement.has(n) && field_child(n, v.f_source)) {
      ImportRecord r = plain_record(n);
      // A star counts only ahead of the first "from", so one in the module path is ignored. A name
      // such as "fromage" may cut the text early, but the star of "export * as fromage" still
      // comes before the cut. The view points into r.source and must be used before r is moved.
      std::string_view before = core::text::partition(r.source, "from").head;
      r.is_wildcard = before.find('*') != std::string_view::npos;
      out.push_back(std::move(r));
    }
    return true;
  });
  return out;
}

std::vector<ImportRecord> find_call_based_imports(const core::Node& root, std::string_view language) {
  std::vector<ImportRecord> out;
  if (!root) return out;
  std::unique_ptr<ImportVocabulary> scratch;
  const ImportVocabulary& v = vocabulary_for(root, language, scratch);
  if (!v.call_row) return out;
  std::unordered_set<uint32_t> seen;
  const auto& names = v.call_row->names;
  core::walk(root, [&](const core::Node& n, size_t) {
    if (!v.import_call.has(n)) return true;
    core::Node callee = field_child(n, v.f_callee);
    if (!callee) return true;
    std::string name = callee.text();
    // The callee field must equal a listed name exactly. In Ruby's "Kernel.require 'y'" that field
    // is just "require", so the call matches and its whole text is recorded.
    if (std::find(names.begin(), names.end(), name) == names.end()) return true;
    if (seen.insert(n.start_byte()).second) out.push_back(plain_record(n));
    return true;
  });
  return out;
}

std::vector<ImportRecord> find_statement_imports(const core::Node& root, std::string_view language) {
  std::vector<ImportRecord> out;
  if (!root) return out;
  std::unique_ptr<ImportVocabulary> scratch;
  const ImportVocabulary& v = vocabulary_for(root, language, scratch);
  if (!v.has_statement_node) return out;
  core::walk(root, [&](const core::Node& n, size_t) {
    if (!v.statement_node.has(n)) return true;
    // A Rust module with a body is defined in place and names no other file, so it gives no
    // record. The walk still enters it: "pub mod b { mod c; }" yields "mod c;".
    bool inline_module = v.mod_item.has(n) && field_child(n, v.f_body);
    if (!inline_module) out.push_back(plain_record(n));
    return true;
  });
  return out;
}

core::Value to_value(const ImportRecord& r) {
  return core::Value::new_dict(
      {{"source", core::Value(r.source)}, {"is_wildcard", core::Value(r.is_wildcard)}});
}

}  // namespace strelka2
