/*
 * Turns syntax nodes of type-like definitions into a flat list of items, with per-language tables
 * deciding which node types count. For each node and parent pair, a visit settles three things:
 * the name, the node that spans the definition, and the node that holds its members. A shared last
 * step then drops unnamed or already taken definitions and fills in fields, Go embedded bases and
 * docs. Items come out in the order the pairs were collected.
 */
#include "strelka2/structure/type_synthesis.h"

#include <optional>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/structure/bases.h"
#include "strelka2/structure/docs.h"
#include "strelka2/structure/fields.h"

namespace strelka2 {

namespace {

constexpr int TYPEDEF_CHAIN_MAX = 12;

// The walk has no early exit, so `found` keeps later children from being tested once one has
// matched.
bool has_named_child(const core::Node& n, auto&& pred) {
  bool found = false;
  n.for_each_named_child([&](const core::Node& c) {
    if (!found && pred(c.type())) found = true;
  });
  return found;
}

// The bare name of a typedef: its declarator chain followed past pointer, array,
// function and parenthesised declarators, at most 12 steps.
core::Node typedef_name(const core::Node& type_definition) {
  core::Node cur = type_definition.child_by_field("declarator");
  for (int count = 0; cur && count < TYPEDEF_CHAIN_MAX; ++count) {
    std::string_view t = cur.type();
    if (t == "type_identifier" || t == "identifier") break;
    core::Node next = cur.child_by_field("declarator");
    // A parenthesised declarator has no "declarator" field, so its first fitting child is taken
    // instead. For `typedef int (*cb)(int)` the steps are function declarator, parenthesised
    // declarator, pointer declarator, then the identifier `cb`.
    if (!next) {
      cur.for_each_named_child([&](const core::Node& c) {
        if (next) return;
        std::string_view ct = c.type();
        if (core::text::endswith(ct, "declarator") || ct == "type_identifier" || ct == "identifier")
          next = c;
      });
    }
    // With nothing further to follow this becomes the null node, which ends the loop and which
    // make_item rejects.
    cur = next;
  }
  return cur;
}

// Holds references to the syntax and the taken set, so both must outlive the pass.
class TypeSynthesis {
 public:
  TypeSynthesis(FileSyntax& s, const TakenSet& taken) : s_(s), taken_(taken) {
    std::string_view lang = s.language;
    // A language without an entry leaves its pointer null, and the null tests in visit then switch
    // that form off.
    type_map_ = languages::SYNTH_TYPE_NODES.find(lang);
    macro_map_ = languages::MACRO_NODES.find(lang);
    alias_type_ = languages::TYPE_ALIAS_NODES.find(lang);
    record_type_ = languages::RECORD_TYPE_NODES.find(lang);
    go_ = lang == "go";
  }

  // Makes at most one item per node: the first form that matches decides and returns.
  void visit(const core::Node& n, const core::Node& parent) {
    std::string_view t = n.type();
    if (type_map_ && type_map_->contains(t)) {
      // A mere mention such as `struct foo *p` has no body list and gives no item. The substring
      // test also accepts `field_declaration_list`.
      if (!has_named_child(n, [](std::string_view ct) {
            return ct.find("declaration_list") != std::string_view::npos || ct == "enumerator_list";
          }))
        return;
      core::Node name = n.child_by_field("name");
      core::Node def = n;
      // An anonymous `typedef struct { int x; } P;` takes the name P and the span of the whole
      // typedef, while its fields are still read from the struct node.
      if (!name && parent && parent.type() == "type_definition") {
        name = typedef_name(parent);
        def = parent;
      }
      make_item(name, def, n, std::string(*type_map_->find(t)));
      return;
    }
    if (go_ && (t == "type_spec" || t == "type_alias")) {
      core::Node type = n.child_by_field("type");
      const languages::Name* kind = type ? languages::GO_TYPE_KINDS.find(type.type()) : nullptr;
      if (kind)
        make_item(n.child_by_field("name"), n, type, std::string(*kind));
      else
        make_item(n.child_by_field("name"), n, n, "TypeAlias");
      return;
    }
    if (macro_map_ && macro_map_->contains(t)) {
      // The empty body node makes make_item skip the fields.
      make_item(n.child_by_field("name"), n, core::Node(), std::string(*macro_map_->find(t)));
      return;
    }
    // An alias with a type node as a direct child is passed over, so that `typedef struct {...}
    // P;` does not yield both a struct and an alias.
    if (alias_type_ && t == *alias_type_ && !has_named_child(n, [&](std::string_view ct) {
          return languages::CPP_TYPE_KINDS.contains(ct) || (type_map_ && type_map_->contains(ct));
        })) {
      core::Node name = n.child_by_field("name");
      if (!name) name = typedef_name(n);
      make_item(name, n, n, "TypeAlias");
      return;
    }
    if (record_type_ && t == *record_type_) make_item(n.child_by_field("name"), n, n, "Record");
  }

  // Moves the list out, so it is called once, after the last visit.
  ItemList take() { return std::move(out_); }

 private:
  // `def` gives the item's span, its doc and the start byte checked against the taken set;
  // `body_owner` is where members are looked for.
  void make_item(const core::Node& name, const core::Node& def, const core::Node& body_owner,
                 std::string kind) {
    if (!name || taken_.count(def.start_byte())) return;
    std::string text = name.text();
    Item* item = new_node_item(s_.pool, text, text, std::move(kind), def);
    if (body_owner) {
      // Fields are marked whenever the extraction returns a value, even an empty one; bases and
      // docs are marked when they hold something.
      if (auto fields = extract_fields(body_owner, s_.language)) {
        item->fields = std::move(*fields);
        item->mark(Key::fields);
      }
    }
    if (go_) {
      std::vector<std::string> bases = _go_embedded_bases(body_owner);
      if (!bases.empty()) {
        item->extends = std::move(bases);
        item->mark(Key::extends);
      }
    }
    if (auto doc = extract_doc(def, s_.language, s_.index); doc && !doc->empty()) {
      item->docstring = std::move(*doc);
      item->mark(Key::docstring);
    }
    out_.push_back(item);
  }

  FileSyntax& s_;
  const TakenSet& taken_;
  const languages::NameMap<languages::Name>* type_map_ = nullptr;
  const languages::NameMap<languages::Name>* macro_map_ = nullptr;
  const languages::Name* alias_type_ = nullptr;
  const languages::Name* record_type_ = nullptr;
  bool go_ = false;
  ItemList out_;
};

}  // namespace

ItemList synthesize_type_structures(FileSyntax& syntax, const PassNodes& nodes,
                                    const TakenSet& taken_start_bytes) {
  TypeSynthesis pass(syntax, taken_start_bytes);
  for (const auto& [node, parent] : nodes.type_definitions) pass.visit(node, parent);
  return pass.take();
}

}  // namespace strelka2
