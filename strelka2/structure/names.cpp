/*
 * Finds a name for a syntax node by looking in three directions: down through name and declarator
 * fields, up through ancestors to whatever binds an anonymous function, or depth first through a
 * subtree for an identifier. The upward search falls back on the depth-first one when an
 * assignment target is empty, too long or spans lines.
 */
#include "strelka2/structure/names.h"

#include <string_view>
#include <vector>

#include "core/text.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

bool identifier_like(std::string_view type) {
  return type == "name" || type.find("identifier") != std::string_view::npos;
}

bool is_wrapper(std::string_view type) {
  return type == "parenthesized_expression" || type == "as_expression" ||
         type == "satisfies_expression" || type == "await_expression" || type == "expression_list";
}

bool is_field_binder(std::string_view type) {
  return type == "variable_declarator" || type == "field_definition" ||
         type == "public_field_definition" || type == "pair" || type == "property_signature";
}

std::string trim_quotes(std::string_view s) { return std::string(core::text::strip(s, "\"'`")); }

// The callee text cut to its last dotted segment, or no value past 40 characters.
std::optional<std::string> callback_name(const core::Node& callee) {
  std::string text = callee.text();
  std::string_view t(text);
  // Cut at the first line end and the first parenthesis before the last dot is sought, so
  // arguments never supply the name: "app.router.get" gives "get callback", while "load(x).then"
  // is cut to "load" and gives "load callback".
  t = t.substr(0, t.find('\n'));
  t = t.substr(0, t.find('('));
  size_t dot = t.rfind('.');
  if (dot != std::string_view::npos) t = t.substr(dot + 1);
  t = core::text::strip(t);
  if (t.empty() || core::text::cp_len(t) > 40) return std::nullopt;
  return std::string(t) + " callback";
}

}  // namespace

core::Node unwrap_definition(const core::Node& node) {
  if (node && node.type() == "decorated_definition") {
    core::Node def = node.child_by_field("definition");
    if (def) return def;
  }
  return node;
}

std::optional<std::string> recover_name(const core::Node& node) {
  core::Node n = unwrap_definition(node);
  if (!n) return std::nullopt;
  if (core::Node name = n.child_by_field("name")) return name.text();
  // C-family declarators nest, as in a pointer declarator around a function declarator around the
  // identifier; the loop follows that chain and ends without a name when a link has no declarator
  // field.
  for (core::Node d = n.child_by_field("declarator"); d; d = d.child_by_field("declarator")) {
    std::string_view t = d.type();
    if (t == "identifier" || t == "field_identifier") return d.text();
  }
  return std::nullopt;
}

std::optional<std::string> infer_binding_name(const core::Node& node, NodeIndex& index,
                                              std::span<const core::Node> ancestors) {
  if (!node) return std::nullopt;
  size_t level = 0;  // ancestors[level - 1] is the current parent
  // Climbs one level per call, from the caller's list while it lasts and then through the index,
  // so each call must be given the node returned by the previous one.
  auto up = [&](const core::Node& n) {
    ++level;
    if (level <= ancestors.size()) return ancestors[level - 1];
    return index.parent(n);
  };
  core::Node parent = up(node);
  if (!parent) return std::nullopt;
  // Wrappers such as parentheses or await do not bind anything, so up to three are stepped over; a
  // fourth would be taken as the binder itself, match no rule below and give no value.
  for (int hops = 0; parent && hops < 3 && is_wrapper(parent.type()); ++hops) parent = up(parent);
  if (!parent) return std::nullopt;
  std::string_view binder = parent.type();

  if (is_field_binder(binder)) {
    for (std::string_view field : {"name", "property", "key"}) {
      core::Node f = parent.child_by_field(field);
      if (!f) continue;
      std::string name = trim_quotes(f.text());
      if (!name.empty()) return name;
    }
    return std::nullopt;
  }
  if (binder.find("assignment") != std::string_view::npos || binder == "short_var_declaration") {
    core::Node left = parent.child_by_field("left");
    if (!left) return std::nullopt;
    std::string target = left.text();
    // A short target is kept whole, so "module.exports.run" stays as written; a longer or
    // multi-line one, such as a large destructuring pattern, is reduced to its first identifier.
    if (!target.empty() && target.find('\n') == std::string::npos &&
        core::text::cp_len(target) <= 60)
      return target;
    return first_identifier_in(left);
  }
  if (binder == "export_statement") {
    bool is_default = false;
    parent.for_each_child([&](const core::Node& c) {
      if (c.type() == "default") is_default = true;
    });
    if (is_default) return std::string("default");
    return std::nullopt;
  }
  if (binder == "arguments" || binder == "argument_list") {
    core::Node call = up(parent);
    if (!call) return std::nullopt;
    core::Node callee = call.child_by_field("function");
    if (!callee) callee = call.child_by_field("callee");
    if (!callee) return std::nullopt;
    return callback_name(callee);
  }
  return std::nullopt;
}

// Depth first in source order; the first node that yields a text decides. A node whose
// own rule gives an empty text yields nothing and is not searched further.
std::optional<std::string> first_identifier_in(const core::Node& node) {
  if (!node) return std::nullopt;
  std::vector<core::Node> stack{node};
  std::vector<core::Node> kids;
  while (!stack.empty()) {
    core::Node n = stack.back();
    stack.pop_back();
    // Runs again only when a parameter is replaced by its declarator; the other paths return or
    // break to the next stacked node.
    for (;;) {
      bool has_children = n.child_count() > 0;
      if (!has_children) {
        if (identifier_like(n.type()) && !n.bytes().empty()) return n.text();
        break;
      }
      core::Node named = n.child_by_field("name");
      if (named && named.child_count() == 0 && identifier_like(named.type())) {
        if (!named.bytes().empty()) return named.text();
        break;
      }
      std::string_view type = n.type();
      if (type == "parameter_declaration" || type == "optional_parameter_declaration") {
        core::Node decl = n.child_by_field("declarator");
        if (decl) {
          n = decl;  // the declarator's answer is the parameter's, whatever it is
          continue;
        }
      }
      kids.clear();
      append_children(n, kids);
      // Reversed so that the first child is popped first, which keeps the search in source order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace strelka2
