#pragma once
// Does a file the editor has just written still parse? Python is compiled by the host's
// own compiler (then, for an edit of an existing file, the HTML, CSS and JavaScript in its
// string literals are parsed region by region); every other known language is parsed with
// its tree-sitter grammar. The tree-sitter checks are deltas against the text before the
// edit: a kind of error counts only when it occurs more often afterwards, so noise that
// the grammar always had (a macro it cannot place, a docstring taken for script) never
// blocks an edit elsewhere. A new non-Python file fails on any error node.
//
// Result: "ok", a one-line message, or no value when the check cannot evaluate.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax.h"
#include "editor/host.h"

namespace editor {

// Region kind to grammar, and the web suffixes consulted after the language table.
inline constexpr std::pair<std::string_view, std::string_view> WEB_KIND_LANG[] = {
    {"css", "css"}, {"js", "javascript"}, {"html", "html"}};
inline constexpr std::pair<std::string_view, std::string_view> WEB_EXT_LANG[] = {
    {".css", "css"},       {".html", "html"},      {".htm", "html"},
    {".js", "javascript"}, {".mjs", "javascript"}, {".jsx", "javascript"}};

// The grammar of a lower-cased suffix (dot included): the language table, then the web
// suffixes; no value when neither has it.
std::optional<std::string_view> native_language(std::string_view ext);

// "missing bracket/token" for a missing node, "unexpected syntax" for an ERROR node.
std::string_view error_what(const core::Node& node);
// The first error node at or below `node` (pre-order, not below an error node, subtrees
// without errors skipped), or an empty Node; and every such node, in source order.
core::Node first_error_node(const core::Node& node);
void all_error_nodes(const core::Node& node, std::vector<core::Node>& out);

// An error census: counts by key, keys in the order first met, and the 1-based line of
// each key's first occurrence.
template <class Key>
struct Census {
  std::vector<std::pair<Key, long>> counts;
  std::vector<long> sample;  // beside counts
  void add(const Key& key, long line);
  long count(const Key& key) const;
};
using WebKey = std::pair<std::string, std::string>;  // (grammar, what)

// (line, what) of the first error of `text` under the grammar; no value when it parses
// clean or cannot be parsed.
std::optional<std::pair<long, std::string>> treesitter_error(std::string_view language,
                                                             std::string_view text);
Census<std::string> treesitter_error_counts(std::string_view language, std::string_view text);
// One error per broken region of a Python source, keyed (grammar, what).
Census<WebKey> web_error_counts(std::string_view text);

// The check of the file at `abs_path` as just written; `before_text` is its text before
// the write, or no value for a new file. Throws only what the host's compiler throws
// besides a syntax error, and DecodeError for a file that is not UTF-8.
std::optional<std::string> syntax_check(const Host& host, const std::string& abs_path,
                                        const std::optional<std::string>& before_text);

// ---- inline definitions ----

template <class Key>
void Census<Key>::add(const Key& key, long line) {
  for (size_t i = 0; i < counts.size(); ++i)
    if (counts[i].first == key) {
      ++counts[i].second;
      return;
    }
  counts.emplace_back(key, 1);
  sample.push_back(line);
}

template <class Key>
long Census<Key>::count(const Key& key) const {
  for (const auto& [k, n] : counts)
    if (k == key) return n;
  return 0;
}

}  // namespace editor
