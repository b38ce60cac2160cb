/*
 * Reads callable facts off a definition node in two stages: `_find_params_node` locates the
 * parameter list, and the `*_of` functions read names, defaults or signature text from it. The
 * `extract_*` forms for those three chain both stages, repeating the search on each call. Return
 * type and static storage come from the unwrapped definition itself. A missing value is nullopt,
 * which for names differs from an empty list: the latter means a parameter list was found but gave
 * no names.
 */
#include "strelka2/structure/callables.h"

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/tree_walk.h"
#include "strelka2/constants.h"
#include "strelka2/structure/names.h"

namespace strelka2 {

namespace {

constexpr size_t SIGNATURE_MAX_CHARS = 240;
// Bounds the descent through nested declarators, so a very deep one ends the search without a
// result.
constexpr int DECLARATOR_CHAIN_MAX = 16;

bool ends_with_declarator(std::string_view type) {
  return core::text::endswith(type, "declarator");
}

}  // namespace

// Takes the definition's own `parameters` field when there is one. Otherwise it walks down the
// C-style declarator chain: for `int *f(int a)` the pointer declarator has no parameters, but the
// function declarator inside it does. Returns an empty node when nothing is found.
core::Node _find_params_node(const core::Node& node) {
  core::Node n = unwrap_definition(node);
  if (!n) return core::Node();
  if (core::Node p = n.child_by_field("parameters")) return p;
  core::Node params;
  core::Node decl = n.child_by_field("declarator");
  for (int guard = 0; decl && !params && guard < DECLARATOR_CHAIN_MAX; ++guard) {
    params = decl.child_by_field("parameters");
    // The next step is worked out even when `params` was just set; the loop condition then ends
    // the walk.
    core::Node next = decl.child_by_field("declarator");
    // Some declarators hold the nested one without a field name, so a child is picked by its
    // type's ending instead.
    if (!next)
      next = first_child_where(
          decl, [](const core::Node& c) { return c.is_named() && ends_with_declarator(c.type()); });
    decl = next;
  }
  return params;
}

std::optional<std::vector<std::string>> extract_parameter_names(const core::Node& node) {
  return parameter_names_of(_find_params_node(node));
}

std::optional<ParamDefaults> extract_parameter_defaults(const core::Node& node,
                                                        std::string_view language) {
  // Leaves before the tree search for a language with no default shapes; `parameter_defaults_of`
  // does its own lookup again.
  if (!languages::PARAM_DEFAULT_NODES.find(language)) return std::nullopt;
  return parameter_defaults_of(_find_params_node(node), language);
}

std::optional<std::string> extract_signature(const core::Node& node) {
  return signature_of(_find_params_node(node));
}

std::optional<std::vector<std::string>> parameter_names_of(const core::Node& params) {
  if (!params) return std::nullopt;
  std::vector<std::string> names;
  // Parameters without an identifier are skipped, so an index in the result need not match the
  // position in the written list.
  params.for_each_named_child([&](const core::Node& p) {
    std::optional<std::string> name = first_identifier_in(p);
    if (name && !name->empty()) names.push_back(std::move(*name));
  });
  return names;
}

std::optional<ParamDefaults> parameter_defaults_of(const core::Node& params,
                                                   std::string_view language) {
  const auto* shapes = languages::PARAM_DEFAULT_NODES.find(language);
  if (!shapes || shapes->empty() || !params) return std::nullopt;
  ParamDefaults out;
  params.for_each_named_child([&](const core::Node& p) {
    const languages::OptName* shape = shapes->find(p.type());
    if (!shape) return;  // a type the shapes do not list declares no default
    core::Node value;
    // A shape that names a field gives the value directly. An empty shape means the grammar has no
    // such field, and the value is the first named child after the `=` token.
    if (*shape) {
      value = p.child_by_field(**shape);
    } else {
      bool after_eq = false;
      // Visits unnamed children as well, since `=` is a plain token that the named-child walk
      // would not show.
      p.for_each_child([&](const core::Node& c) {
        if (value) return;
        if (after_eq) {
          if (c.is_named()) value = c;
        } else if (c.type() == "=") {
          after_eq = true;
        }
      });
    }
    if (!value) return;
    std::optional<std::string> name = first_identifier_in(p);
    if (!name || name->empty()) return;
    std::string text = core::text::cap_with_mark(core::text::collapse(value.text()), ARG_MAX_CHARS,
                                                 ARG_MAX_CHARS - 1, "\xE2\x80\xA6");
    // A repeated name keeps its first position but takes the later value: `_=1, _=2` leaves one
    // entry, `_` with `2`.
    for (auto& [k, v] : out) {
      if (k == *name) {
        v = std::move(text);
        return;
      }
    }
    out.emplace_back(std::move(*name), std::move(text));
  });
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> signature_of(const core::Node& params) {
  if (!params) return std::nullopt;
  std::string text = core::text::cap_with_mark(core::text::collapse(params.text()),
                                               SIGNATURE_MAX_CHARS, SIGNATURE_MAX_CHARS, "...");
  if (text.empty()) return std::nullopt;
  return text;
}

bool _has_static_storage(const core::Node& node) {
  core::Node n = unwrap_definition(node);
  if (!n) return false;
  bool found = false;
  n.for_each_named_child([&](const core::Node& c) {
    // Only direct children of the definition are checked, so a `static` inside the function body
    // does not count.
    if (!found && c.type() == "storage_class_specifier" && c.bytes() == "static") found = true;
  });
  return found;
}

std::optional<std::string> extract_return_type(const core::Node& node) {
  core::Node n = unwrap_definition(node);
  if (!n) return std::nullopt;
  // The first field present wins, even if its text turns out empty; the later ones are tried only
  // when the earlier are missing.
  core::Node r = n.child_by_field("return_type");
  if (!r) r = n.child_by_field("result");
  if (!r) r = n.child_by_field("type");
  if (!r) return std::nullopt;
  std::string text = r.text();
  // Stripped on both sides of the colon, so an annotation written as ` : string` yields `string`.
  std::string_view t = core::text::strip(core::text::lstrip(core::text::strip(text), ":"));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// With names `a` and `b`, `(a, b)` becomes `(a,b)`, equals the canonical form and is not worth
// storing; `(a: int, b)` becomes `(a:int,b)` and is. `()` without names is not.
bool signature_worth_storing(std::string_view signature,
                             const std::optional<std::vector<std::string>>& names) {
  if (signature.empty()) return false;
  std::string bare;
  bare.reserve(signature.size());
  for (char c : signature)
    if (c != ' ') bare.push_back(c);
  std::string canonical = "(";
  if (names) {
    for (size_t i = 0; i < names->size(); ++i) {
      if (i) canonical += ',';
      canonical += (*names)[i];
    }
  }
  canonical += ')';
  return bare != canonical;
}

}  // namespace strelka2
