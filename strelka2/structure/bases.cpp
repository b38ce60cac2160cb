/*
 * Builds a class-like declaration's base list by running several passes over its syntax node, with
 * the language tables naming the fields and node types to look for. The passes add to one shared
 * list in a fixed order: fields whose children are bases, fields read as text, clause children,
 * comma-separated list children, and mixin calls in the body. Nothing removes duplicates, so
 * result order follows pass order and then source order. Go embedding has its own function, which
 * returns a plain vector that may be empty.
 */
#include "strelka2/structure/bases.h"

#include <algorithm>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/structure/names.h"

namespace strelka2 {

namespace {

using core::text::strip;

bool in_list(languages::NameList list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Splitting here, not at the call sites, keeps `Map<K, V>, Other` as two bases instead of three.
void append_split(std::vector<std::string>& out, std::string_view text) {
  for (std::string& part : _split_top_level_commas(text)) out.push_back(std::move(part));
}

// Each keyword of the table, in turn, taken off the front, stripping after each.
std::string_view drop_keywords(std::string_view t) {
  // One pass in table order: a keyword that shows up only after a later table entry has been
  // removed stays in the text. The result is a view into the caller's string, which must outlive
  // it.
  for (std::string_view kw : languages::BASE_CLAUSE_KEYWORDS) {
    if (core::text::startswith(t, kw)) t = strip(t.substr(kw.size()));
  }
  return t;
}

// Returns a copy because the stripped view points into the local `t`.
std::string stripped_text(const core::Node& n) {
  std::string t = n.text();
  return std::string(strip(t));
}

}  // namespace

// One depth counter serves the three bracket kinds, without checking that they pair up. `A<B, C>,
// D` reaches depth 1 at `<`, so the first comma is kept as text and the second, back at depth 0,
// splits: `A<B, C>` and `D`.
std::vector<std::string> _split_top_level_commas(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  for (char c : text) {
    if (c == '<' || c == '(' || c == '[') {
      ++depth;
    } else if (c == '>' || c == ')' || c == ']') {
      // Clamped because an unmatched closer would otherwise leave the depth at -1, and no later
      // comma would split.
      depth = std::max(0, depth - 1);
    }
    if (c == ',' && depth == 0) {
      parts.push_back(std::move(current));
      // The move leaves the string in an unspecified state, so it is cleared before reuse.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last part has no comma after it. It may be empty, which the filter below takes care of.
  parts.push_back(std::move(current));
  std::vector<std::string> out;
  for (const std::string& p : parts) {
    std::string_view s = strip(p);
    if (!s.empty()) out.emplace_back(s);
  }
  return out;
}

std::optional<std::vector<std::string>> extract_bases(const core::Node& node_in) {
  core::Node node = unwrap_definition(node_in);
  if (!node) return std::nullopt;
  std::vector<std::string> out;

  for (std::string_view field : languages::BASE_NAMED_CHILDREN_FIELDS) {
    core::Node list = node.child_by_field(field);
    if (!list) continue;
    list.for_each_named_child([&](const core::Node& c) {
      std::string_view t = c.type();
      // Arguments that are not plain bases: `class A(B, metaclass=M, *rest)` gives only `B`.
      if (t == "keyword_argument" || t == "list_splat" || t == "dictionary_splat") return;
      out.push_back(stripped_text(c));
    });
  }

  for (const languages::BaseTextField& f : languages::BASE_TEXT_FIELDS) {
    core::Node child = node.child_by_field(f.field);
    if (!child) continue;
    std::string text = stripped_text(child);
    std::string_view clause = text;
    if (core::text::startswith(clause, f.keyword)) clause.remove_prefix(f.keyword.size());
    clause = strip(core::text::lstrip(clause, "<:"));
    // When nothing is left after the keyword and punctuation, the field's whole text is used
    // instead.
    if (clause.empty()) clause = text;
    append_split(out, clause);
  }

  // A `class_heritage` child is replaced by the clauses inside it, so both grammar styles meet in
  // one queue. Without such clauses its own text is split at once, which places those bases ahead
  // of the queued ones.
  std::vector<core::Node> queue;
  node.for_each_named_child([&](const core::Node& c) {
    if (c.type() != "class_heritage") {
      queue.push_back(c);
      return;
    }
    bool has_clauses = false;
    c.for_each_named_child([&](const core::Node& h) {
      if (in_list(languages::BASE_CLAUSE_CHILD_TYPES, h.type())) {
        queue.push_back(h);
        has_clauses = true;
      }
    });
    if (has_clauses) return;
    std::string text = stripped_text(c);
    std::string_view t = drop_keywords(text);
    if (!t.empty()) append_split(out, t);
  });
  for (const core::Node& q : queue) {
    if (!in_list(languages::BASE_CLAUSE_CHILD_TYPES, q.type())) continue;
    std::string text = stripped_text(q);
    std::string_view t = drop_keywords(strip(core::text::lstrip(text, ":")));
    if (!t.empty()) append_split(out, t);
  }

  // A child type should stand in only one of the two child tables, or its bases would be listed by
  // both passes.
  node.for_each_named_child([&](const core::Node& c) {
    if (!in_list(languages::BASE_LIST_SPLIT_CHILD_TYPES, c.type())) return;
    std::string text = stripped_text(c);
    for (const std::string& part : _split_top_level_commas(strip(core::text::lstrip(text, ":")))) {
      std::string_view name = strip(part);
      // Repeats until a full round removes nothing, so tokens may come in either order: with
      // `public` and `virtual` in the table, `virtual public B` and `public virtual B` both end as
      // `B`.
      for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view tok : languages::BASE_LIST_SPLIT_TOKENS) {
          // The space after the token keeps a name such as `publicKey` whole. A part that is just
          // a token becomes empty and is dropped.
          if (name == tok || (core::text::startswith(name, tok) && name.size() > tok.size() &&
                              name[tok.size()] == ' ')) {
            name = strip(name.substr(tok.size()));
            removed = true;
          }
        }
      }
      if (!name.empty()) out.emplace_back(name);
    }
  });

  for (const languages::MixinShape& shape : languages::BASE_MIXIN_SHAPES) {
    core::Node body = node.child_by_field(shape.body_field);
    if (!body) continue;
    // Only calls that are direct children of the body count; with `include` in the table, `include
    // A, B` adds `A` and `B`.
    body.for_each_named_child([&](const core::Node& c) {
      if (c.type() != shape.call_type) return;
      core::Node callee = c.child_by_field(shape.method_field);
      if (!callee || !in_list(shape.method_names, callee.text())) return;
      core::Node args = c.child_by_field(shape.arguments_field);
      if (!args) return;
      args.for_each_named_child([&](const core::Node& a) { out.push_back(stripped_text(a)); });
    });
  }

  // The first and last passes push text unchecked, so empties go here. An empty result is reported
  // as no value.
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> _go_embedded_bases(const core::Node& body_owner) {
  std::vector<std::string> out;
  if (!body_owner) return out;
  std::vector<core::Node> members;
  // Struct members sit one level down in a field list while other members are direct children;
  // both end up in one flat list.
  body_owner.for_each_named_child([&](const core::Node& c) {
    if (c.type() == "field_declaration_list")
      c.for_each_named_child([&](const core::Node& m) { members.push_back(m); });
    else
      members.push_back(c);
  });
  for (const core::Node& m : members) {
    for (const languages::EmbedShape& shape : languages::GO_EMBED_SHAPES) {
      if (shape.member_type != m.type()) continue;
      // A member with a name is an ordinary field, not an embedded type.
      if (shape.name_field && m.child_by_field(*shape.name_field)) continue;
      // Without a type field in the shape, the member node itself is the type. If the named field
      // is missing, the first named child stands in.
      core::Node type = shape.type_field ? m.child_by_field(*shape.type_field) : m;
      if (!type && m.named_child_count() > 0) type = m.named_child(0);
      if (!type) continue;
      std::string text = type.text();
      // `*pkg.Base` loses the pointer star, then everything up to the last dot, leaving `Base`.
      std::string_view name = core::text::lstrip(strip(text), "*");
      size_t dot = name.rfind('.');
      if (dot != std::string_view::npos) name = name.substr(dot + 1);
      if (!name.empty()) out.emplace_back(name);
    }
  }
  return out;
}

}  // namespace strelka2
