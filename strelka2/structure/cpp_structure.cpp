/*
 * Walks a C++ syntax tree with an explicit stack instead of recursion, so deep nesting does not
 * use up the call stack. `run` takes one child at a time from the top frame and `handle` sorts it
 * by node type: it opens another frame, records a type, or makes an item. Each frame carries the
 * name prefix, the class flag and the list that receives its items, so a construct that adds no
 * level simply passes its parent's values on. `make` fills in the details of an item as soon as it
 * is created.
 */
#include "strelka2/structure/cpp_structure.h"

#include <vector>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/tree_walk.h"
#include "strelka2/structure/bases.h"
#include "strelka2/structure/docs.h"
#include "strelka2/structure/fields.h"
#include "strelka2/structure/structure_tree.h"

namespace strelka2 {

namespace {

constexpr int DECLARATOR_CHAIN_MAX = 16;

bool is_name_type(std::string_view t) {
  return t == "identifier" || t == "field_identifier" || t == "qualified_identifier" ||
         t == "operator_name" || t == "destructor_name";
}

// Checks the declarator and its direct children, so `int *f();` is found one step below the
// pointer declarator.
bool has_function_declarator(const core::Node& field_decl) {
  core::Node d = field_decl.child_by_field("declarator");
  if (!d) return false;
  if (d.type() == "function_declarator") return true;
  bool found = false;
  d.for_each_named_child([&](const core::Node& c) {
    if (c.type() == "function_declarator") found = true;
  });
  return found;
}

// One scope in progress: its children, the position reached, and where its items go.
struct Frame {
  std::vector<core::Node> kids;
  size_t next = 0;
  std::string prefix;
  bool in_class = false;
  // Not owned. It points to the top list in `run` or to an item's `children`; lists hold item
  // pointers, so growing one does not move the items that other frames point into.
  ItemList* out = nullptr;
};

class CppWalk {
 public:
  explicit CppWalk(FileSyntax& s) : s_(s) {}

  ItemList run() {
    ItemList top;
    push(s_.root, "", false, &top);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      // A nested frame is used up before its parent resumes, which keeps items in source order.
      if (f.next == f.kids.size()) {
        frames_.pop_back();
        continue;
      }
      // Advanced before handling, so the frame resumes at the next sibling after any nested frame
      // is done.
      core::Node child = f.kids[f.next++];
      // Copies: handling the child may push a frame and move `f`.
      std::string prefix = f.prefix;
      bool in_class = f.in_class;
      ItemList* out = f.out;
      handle(child, prefix, in_class, out);
    }
    return top;
  }

 private:
  void push(const core::Node& body, std::string prefix, bool in_class, ItemList* out) {
    // An absent body opens no frame, which lets callers pass the result of a field lookup
    // directly.
    if (!body) return;
    Frame f;
    append_named_children(body, f.kids);
    f.prefix = std::move(prefix);
    f.in_class = in_class;
    f.out = out;
    frames_.push_back(std::move(f));
  }

  void handle(const core::Node& c, const std::string& prefix, bool in_class, ItemList* out) {
    std::string_view t = c.type();
    if (languages::CPP_TRANSPARENT_WRAPPERS.contains(t)) {
      push(c, prefix, in_class, out);
    } else if (t == "namespace_definition") {
      // The class flag is reset while prefix and list are kept: a class `B` in namespace `a` is
      // recorded as `B`.
      push(c.child_by_field("body"), prefix, false, out);
    } else if (t == "template_declaration" || t == "linkage_specification") {
      core::Node body = c.child_by_field("body");
      // Without a body field the node's own children are walked, which reaches the declaration a
      // template wraps.
      push(body ? body : c, prefix, in_class, out);
    } else if (languages::CPP_TYPE_KINDS.contains(t)) {
      record(c, prefix, out);
    } else if (t == "function_definition") {
      if (auto name = _cpp_def_name(c)) {
        // An out-of-line definition such as `Foo::bar` counts as a method even though it stands
        // outside the class.
        bool method = in_class || name->find("::") != std::string::npos;
        make(c, method ? "Method" : "Function", std::move(*name), prefix, out);
      }
    } else if (t == "alias_declaration" || t == "type_definition") {
      core::Node name = c.child_by_field("name");
      if (!name) {
        // The last match wins: in `typedef Foo Bar;` both names are type identifiers and `Bar` is
        // the new one.
        c.for_each_named_child([&](const core::Node& k) {
          if (k.type() == "type_identifier") name = k;
        });
      }
      if (name) make(c, "TypeAlias", name.text(), prefix, out);
    } else if (t == "declaration" && in_class) {
      if (auto name = _cpp_def_name(c)) make(c, "Method", std::move(*name), prefix, out);
    } else if (t == "field_declaration" && in_class) {
      core::Node type = c.child_by_field("type");
      if (type && languages::CPP_TYPE_KINDS.contains(type.type())) {
        // Needs both body and name: `struct P { int x; } p;` records `P`, while `struct P p;` only
        // uses the type and adds nothing.
        if (type.child_by_field("body") && type.child_by_field("name")) record(type, prefix, out);
      } else if (has_function_declarator(c)) {
        if (auto name = _cpp_def_name(c)) make(c, "Method", std::move(*name), prefix, out);
      }
    }
  }

  void record(const core::Node& c, const std::string& prefix, ItemList* out) {
    core::Node body = c.child_by_field("body");
    // A forward declaration such as `class A;` has no body and gives no item.
    if (!body) return;
    bool is_enum = c.type() == "enum_specifier";
    core::Node name = c.child_by_field("name");
    // Members of an unnamed record go to the enclosing list under the enclosing prefix.
    if (!name) {
      push(body, prefix, !is_enum, out);
      return;
    }
    const languages::Name* kind = languages::CPP_TYPE_KINDS.find(c.type());
    Item* item = make(c, std::string(*kind), name.text(), prefix, out);
    // The item must exist first, as its qualified name and child list feed the new frame. An
    // enum's body is not walked for child items.
    if (!is_enum) push(body, item->qualified_name, true, &item->children);
  }

  Item* make(const core::Node& node, std::string kind, std::string name, const std::string& prefix,
             ItemList* out) {
    // Built before `name` is moved into the item below.
    std::string qualified = prefix.empty() ? name : prefix + "." + name;
    Item* item =
        new_node_item(s_.pool, std::move(name), std::move(qualified), std::move(kind), node);
    out->push_back(item);
    if (item->is_callable()) {
      enrich_callable(item, node, s_.language, true);
    } else {
      if (auto bases = extract_bases(node)) {
        item->extends = std::move(*bases);
        item->mark(Key::extends);
      }
      if (auto fields = extract_fields(node, s_.language)) {
        item->fields = std::move(*fields);
        item->mark(Key::fields);
      }
    }
    if (auto doc = extract_doc(node, s_.language, s_.index); doc && !doc->empty()) {
      item->docstring = std::move(*doc);
      item->mark(Key::docstring);
    }
    return item;
  }

  FileSyntax& s_;
  std::vector<Frame> frames_;
};

}  // namespace

// Goes down from the outermost declarator to the first name node: for `int *f()` that is pointer
// declarator, function declarator, then `f`. A qualified name is returned as written, such as
// `Foo::bar`. Gives no value when the chain ends or the step limit is reached first.
std::optional<std::string> _cpp_def_name(const core::Node& node) {
  core::Node d = node.child_by_field("declarator");
  for (int i = 0; i < DECLARATOR_CHAIN_MAX; ++i) {
    if (!d) return std::nullopt;
    if (is_name_type(d.type())) return d.text();
    core::Node next = d.child_by_field("declarator");
    if (!next)
      next = first_child_where(d, [](const core::Node& k) {
        return k.is_named() &&
               (core::text::endswith(k.type(), "declarator") || is_name_type(k.type()));
      });
    d = next;
  }
  return std::nullopt;
}

ItemList build_cpp_structure(FileSyntax& syntax) { return CppWalk(syntax).run(); }

}  // namespace strelka2
