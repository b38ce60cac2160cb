/*
 * Lists the data members of a type as short source lines. `extract_fields` finds the body, keeps
 * the children whose node type the tables count as a field, leaves out member function prototypes,
 * and trims each one through `_field_text`. The result is capped in count and in length per entry,
 * and no fields at all is reported as no value.
 */
#include "strelka2/structure/fields.h"

#include <algorithm>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/constants.h"
#include "strelka2/structure/names.h"

namespace strelka2 {

namespace {

bool is_field_type(std::string_view t) {
  // The exact set is tried first; otherwise a table substring anywhere in the type name is enough.
  if (languages::FIELD_NODE_EXACT.contains(t)) return true;
  for (std::string_view sub : languages::FIELD_NODE_SUBSTRINGS)
    if (t.find(sub) != std::string_view::npos) return true;
  return false;
}

// A member function declared in a C++ class body is a field_declaration too; it is a
// structure item of its own, not data. A function pointer member (whose declarator is
// parenthesised) stays a field.
bool is_prototype(const core::Node& member) {
  if (member.type() != "field_declaration") return false;
  core::Node decl = member.child_by_field("declarator");
  if (!decl) return false;
  core::Node fn;
  if (decl.type() == "function_declarator") {
    fn = decl;
  } else {
    // A return type such as `int *` puts the function declarator one level below the pointer
    // declarator.
    decl.for_each_named_child([&](const core::Node& c) {
      if (!fn && c.type() == "function_declarator") fn = c;
    });
  }
  if (!fn) return false;
  core::Node inner = fn.child_by_field("declarator");
  // `void (*cb)(int)` has a parenthesised inner declarator and stays a field; `int f()` has a
  // plain name there and is a prototype.
  return !inner || inner.type() != "parenthesized_declarator";
}

}  // namespace

std::string _field_text(const core::Node& n) {
  std::string text = n.text();
  std::string_view t(text);
  // Keeps the first line only; without a newline, `find` returns npos and `substr` keeps the whole
  // text.
  t = t.substr(0, t.find('\n'));
  // Whitespace goes first so that the punctuation is at the end, and again afterwards: `int x ;`
  // becomes `int x`.
  t = core::text::strip(core::text::rstrip(core::text::strip(t), ";,"));
  return std::string(core::text::cp_prefix(t, FIELD_MAX_CHARS));
}

std::optional<std::vector<std::string>> extract_fields(const core::Node& node_in,
                                                       std::string_view /*language*/) {
  core::Node node = unwrap_definition(node_in);
  if (!node) return std::nullopt;
  core::Node body = node.child_by_field("body");
  // Some nodes have no `body` field; the first child that looks like a declaration or enumerator
  // list is used.
  if (!body) {
    node.for_each_named_child([&](const core::Node& c) {
      if (body) return;
      std::string_view t = c.type();
      if (t.find("declaration_list") != std::string_view::npos || t == "enumerator_list") body = c;
    });
  }
  if (!body) return std::nullopt;
  std::vector<std::string> out;
  bool full = false;
  body.for_each_named_child([&](const core::Node& c) {
    if (full) return;
    if (is_field_type(c.type()) && !is_prototype(c)) out.push_back(_field_text(c));
    // Counts entries before the empty ones are erased, so a capped result can hold fewer than the
    // maximum.
    full = out.size() >= FIELDS_MAX_COUNT;
  });
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace strelka2
