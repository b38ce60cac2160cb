/*
 * Finds documentation text and decorators for syntax nodes. Python docs come from the leading
 * string of a body or module; for other languages they come from adjacent comments, located
 * through the node index, which knows a node's parent and siblings. Both routes end in
 * `_clean_doc_text`, which removes the delimiters and keeps the first paragraph. Decorators are
 * gathered from a wrapper, the definition's own children and the attributes before it.
 */
#include "strelka2/structure/docs.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/tree_walk.h"
#include "strelka2/constants.h"
#include "strelka2/structure/names.h"

namespace strelka2 {

namespace {

bool is_comment(const core::Node& n) {
  return n && languages::COMMENT_NODE_TYPES.contains(n.type());
}

void lstrip_all(std::string_view& s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
}

// The comment block ending directly above the child at `at` (each comment on the row
// above the next, or on its row), as raw texts in source order.
std::vector<std::string> comments_above(const NodeIndex::Place& at) {
  std::vector<std::string> texts;
  // Signed, so that subtracting 1 on row 0 gives -1 instead of wrapping around.
  int64_t expected_row = at.sibling(at.index).start_point().row;
  for (uint32_t i = at.index; i-- > 0;) {
    core::Node sib = at.sibling(i);
    // Unnamed tokens such as punctuation do not break the block.
    if (!sib.is_named()) continue;
    // For a definition on row 10, a comment ending on row 9 is taken, while one ending on row 8
    // leaves a blank row and stops the search. Any other named node stops it too.
    if (!is_comment(sib) || static_cast<int64_t>(sib.end_point().row) < expected_row - 1) break;
    texts.push_back(sib.text());
    // The next comment up is measured from where this one starts, so a multi-line comment counts
    // from its first row.
    expected_row = sib.start_point().row;
  }
  // Collected from the bottom up, hence the reversal.
  std::reverse(texts.begin(), texts.end());
  return texts;
}

bool named_sibling_before(const NodeIndex::Place& at) {
  for (uint32_t i = at.index; i-- > 0;)
    if (at.sibling(i).is_named()) return true;
  return false;
}

bool named_sibling_after(const NodeIndex::Place& at) {
  for (uint32_t i = at.index + 1; i < at.siblings->size(); ++i)
    if (at.sibling(i).is_named()) return true;
  return false;
}

// Declarations whose doc comment stands above their wrapper: the one spec of an
// ungrouped Go type declaration, and the declaration of an export statement.
bool doc_above_wrapper(const NodeIndex::Place& at) {
  // In a grouped Go declaration with two or more specs, no spec passes: each has a named sibling
  // on one side. The comment above the group is therefore not given to a single type.
  if (named_sibling_before(at)) return false;
  std::string_view t = at.parent.type();
  return t == "export_statement" || (t == "type_declaration" && !named_sibling_after(at));
}

std::string join_lines(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += '\n';
    out += texts[i];
  }
  return out;
}

std::string decorator_text(const core::Node& n) {
  std::string text = n.text();
  return std::string(core::text::cp_prefix(core::text::strip(text), DECORATOR_MAX_CHARS));
}

}  // namespace

// Takes either a string literal or joined comments and peels in a fixed order: string prefix,
// quotes, comment delimiters, then the marks on each line. Each layer has to go before the next
// one is at the edge of the text. Returns no value if nothing readable remains.
std::optional<std::string> _clean_doc_text(std::string_view raw) {
  std::string_view t = core::text::strip(raw);
  // Loops because prefixes can combine, as in `rb"..."`. Comments are untouched here since they
  // start with a comment mark.
  while (!t.empty() && std::string_view("rRuUbBfF").find(t.front()) != std::string_view::npos)
    t.remove_prefix(1);
  bool triple = false;
  // The two ends are tested separately, so a literal without its closing marker still loses the
  // opening one.
  for (std::string_view marker : {std::string_view("\"\"\""), std::string_view("'''")}) {
    if (core::text::startswith(t, marker)) {
      t.remove_prefix(3);
      triple = true;
    }
    if (core::text::endswith(t, marker)) t.remove_suffix(3);
  }
  // A literal between single quote characters loses them like the triple forms do.
  if (!triple && !t.empty() && (t.front() == '"' || t.front() == '\'')) {
    char q = t.front();
    t.remove_prefix(1);
    if (!t.empty() && t.back() == q) t.remove_suffix(1);
  }
  if (core::text::startswith(t, "/*")) t.remove_prefix(2);
  if (core::text::endswith(t, "*/")) t.remove_suffix(2);

  std::vector<std::string_view> paragraph;
  for (std::string_view line : core::text::splitlines(t)) {
    std::string_view l = core::text::strip(line);
    // Each mark is removed in this order, so `//! Text` loses the slashes first and then the `!`.
    // A line holding only marks becomes blank.
    for (char c : {'/', '*', '#', '!'}) lstrip_all(l, c);
    l = core::text::strip(l);
    // Blank lines before the text are skipped and the first one after it ends the paragraph: lines
    // blank, `A`, `b`, blank, `c` give `A b`.
    if (l.empty()) {
      if (!paragraph.empty()) break;
      continue;
    }
    paragraph.push_back(l);
  }
  std::string joined = core::text::join(" ", paragraph);
  std::string_view j = core::text::strip(joined);
  if (j.empty()) return std::nullopt;
  return std::string(core::text::cp_prefix(j, DOC_MAX_CHARS));
}

// Only the first named child that is not a comment is considered, so a string further down is not
// taken for documentation. The string may be the child itself or be wrapped in an expression
// statement.
std::optional<std::string> _leading_string(const core::Node& container) {
  if (!container) return std::nullopt;
  core::Node first = first_child_where(
      container, [](const core::Node& c) { return c.is_named() && !is_comment(c); });
  if (!first) return std::nullopt;
  if (first.type() == "string") return first.text();
  if (first.type() == "expression_statement" && first.named_child_count() > 0) {
    core::Node inner = first.named_child(0);
    if (inner.type() == "string") return inner.text();
  }
  return std::nullopt;
}

std::optional<std::string> extract_doc(const core::Node& node, std::string_view language,
                                       NodeIndex& index) {
  if (!node) return std::nullopt;
  if (language == "python") {
    core::Node def = unwrap_definition(node);
    std::optional<std::string> raw = _leading_string(def.child_by_field("body"));
    if (!raw || raw->empty()) return std::nullopt;
    return _clean_doc_text(*raw);
  }
  NodeIndex::Place at;
  if (!index.place(node, at)) return std::nullopt;
  std::vector<std::string> texts = comments_above(at);
  // The wrapper is tried only when the node has no comment block of its own, and just one level
  // up.
  if (texts.empty() && doc_above_wrapper(at)) {
    NodeIndex::Place outer;
    if (index.place(at.parent, outer)) texts = comments_above(outer);
  }
  if (texts.empty()) return std::nullopt;
  return _clean_doc_text(join_lines(texts));
}

std::optional<std::string> extract_module_doc(const core::Node& root, std::string_view language) {
  if (!root || root.named_child_count() == 0) return std::nullopt;
  if (language == "python") {
    std::optional<std::string> raw = _leading_string(root);
    if (!raw || raw->empty()) return std::nullopt;
    return _clean_doc_text(*raw);
  }
  std::vector<std::string> texts;
  // -1 means no comment has been taken yet, so the first may start on any row. After one ending on
  // row 2, a comment starting on row 3 continues the block and one on row 4 ends it.
  int64_t previous_end_row = -1;
  bool stopped = false;
  root.for_each_named_child([&](const core::Node& c) {
    if (stopped) return;
    if (!is_comment(c) || (previous_end_row >= 0 &&
                           static_cast<int64_t>(c.start_point().row) > previous_end_row + 1)) {
      stopped = true;
      return;
    }
    texts.push_back(c.text());
    previous_end_row = c.end_point().row;
  });
  if (texts.empty()) return std::nullopt;
  return _clean_doc_text(join_lines(texts));
}

// Sources are appended in order: decorators on a wrapper, those inside the definition, then
// preceding attribute items. The node may be the wrapper itself or the definition inside it.
std::optional<std::vector<std::string>> extract_decorators(const core::Node& node,
                                                           NodeIndex& index) {
  if (!node) return std::nullopt;
  std::vector<std::string> out;
  core::Node wrapper = node;
  if (node.type() != "decorated_definition") {
    // Only a grammar with decorator wrappers can have one around the node.
    bool grammar_wraps = node.tree()->symbol_for("decorated_definition", true) != 0;
    wrapper = grammar_wraps ? index.parent(node) : core::Node();
  }
  if (wrapper && wrapper.type() == "decorated_definition") {
    wrapper.for_each_named_child([&](const core::Node& c) {
      if (c.type() == "decorator") out.push_back(decorator_text(c));
    });
  }
  if (core::Node def = unwrap_definition(node)) {
    def.for_each_named_child([&](const core::Node& c) {
      std::string_view t = c.type();
      if (t == "decorator" || t == "attribute_list") {
        out.push_back(decorator_text(c));
      } else if (t == "modifiers") {
        c.for_each_named_child([&](const core::Node& m) {
          // Modifier lists also hold keywords such as `public`; only annotations are kept.
          if (m.type().find("annotation") != std::string_view::npos)
            out.push_back(decorator_text(m));
        });
      }
    });
  }
  // Walks backwards from the node and stops at the first sibling that is not an attribute. `#[a]`
  // above `#[b]` is collected as b, a, so it is inserted in reverse to restore source order.
  std::vector<std::string> attributes;
  for (core::Node sib = index.prev_named_sibling(node); sib && sib.type() == "attribute_item";
       sib = index.prev_named_sibling(sib))
    attributes.push_back(decorator_text(sib));
  out.insert(out.end(), attributes.rbegin(), attributes.rend());
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace strelka2
