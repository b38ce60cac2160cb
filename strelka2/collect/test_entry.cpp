/*
 * Parses one source text, runs the collectors over the same tree and gathers their records into a
 * single dictionary. Each collector returns its own record type, and list_of converts them through
 * the to_value overload for that type.
 */
#include "strelka2/collect/test_entry.h"

#include <memory>

#include "core/syntax.h"
#include "strelka2/collect/assignments.h"
#include "strelka2/collect/calls.h"
#include "strelka2/collect/css_in_strings.h"
#include "strelka2/collect/extra_imports.h"
#include "strelka2/collect/flow.h"
#include "strelka2/collect/mentions_python.h"

namespace strelka2 {

namespace {

template <class Records>
core::Value list_of(const Records& records) {
  core::Value out = core::Value::new_list();
  for (const auto& r : records) out.as_list().push_back(to_value(r));
  return out;
}

}  // namespace

core::Value _collector_records(std::string source, std::string_view language) {
  // The source is moved into the tree, so later steps must read the text from tree->source().
  std::unique_ptr<core::Tree> tree = core::Tree::parse(language, std::move(source));
  if (!tree) return core::Value::new_dict({{"error", "no grammar for " + std::string(language)}});
  core::Node root = tree->root();
  // Stays an empty list for languages other than Python, so the key is present either way.
  core::Value css = core::Value::new_list();
  if (language == "python") {
    for (const CssBlock& b : find_embedded_css(root, tree->source()))
      css.as_list().push_back(core::Value::new_dict(
          {{"block", to_value(b)}, {"rules", list_of(_extract_css_rules(b.css_text, b.base_line))}}));
  }
  core::Value imports = core::Value::new_dict({
      {"require", list_of(find_require_imports(root, language))},
      {"statement", list_of(find_statement_imports(root, language))},
      {"call_based", list_of(find_call_based_imports(root, language))},
      {"reexport", list_of(find_reexport_imports(root, language))},
  });
  // The unit test compares the keys in this order, so moving an entry breaks it.
  return core::Value::new_dict({
      {"calls", list_of(find_calls(root, language))},
      {"mentions", list_of(find_mentions(root, language))},
      {"assignments", list_of(find_assignments(root, language))},
      {"flow", list_of(find_flow_statements(root))},
      {"css", css},
      {"imports", imports},
  });
}

}  // namespace strelka2
