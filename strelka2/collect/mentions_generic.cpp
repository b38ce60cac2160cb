/*
 * Walks a syntax tree and lists the names that are read without being called or bound by an
 * enclosing scope. A language row of node and field names is first compiled into symbol sets and
 * field ids for one grammar, so that the walk compares numbers and not strings. The collector then
 * runs an explicit stack of nodes, each with its parent, grandparent, function stack and a flag
 * for assignment targets. Candidates end in `record`, which drops those whose root name is bound,
 * using sets that `bound_names` computes for a scope on first need. Required row keys are checked
 * when they are read, so an incomplete row throws instead of giving a short list.
 */
#include "strelka2/collect/mentions_generic.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/regex.h"
#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

using languages::MentionKey;

constexpr MentionKey kRequired[] = {
    MentionKey::read_leaf,        MentionKey::member,          MentionKey::receiver_skip,
    MentionKey::call,             MentionKey::call_callee_field, MentionKey::fn,
    MentionKey::klass,            MentionKey::imports,         MentionKey::assign,
    MentionKey::assign_target_field, MentionKey::declarator,   MentionKey::declarator_target_field,
    MentionKey::for_,             MentionKey::for_target_field, MentionKey::store_patterns,
    MentionKey::store_reset,      MentionKey::shorthand_read,  MentionKey::param_containers};

// Keys the walk reads at the very first node, whatever the tree holds.
constexpr MentionKey kReadAtOnce[] = {
    MentionKey::imports, MentionKey::fn,     MentionKey::klass,          MentionKey::member,
    MentionKey::read_leaf, MentionKey::shorthand_read, MentionKey::assign, MentionKey::declarator,
    MentionKey::for_,    MentionKey::store_patterns, MentionKey::store_reset};

// One mention row compiled against one grammar.
struct MentionVocabulary {
  // Looks the row up by language. Without one, `row` stays null and the constructor it delegates
  // to returns early with `present` at 0, so the first `need` throws.
  MentionVocabulary(std::string_view language, const TSLanguage* g)
      : MentionVocabulary(language, g, [&]() -> const languages::MentionRow* {
          auto* row = languages::MENTION_CONFIG.find(language);
          return row ? *row : nullptr;
        }()) {}
  MentionVocabulary(std::string_view language, const TSLanguage* g, const languages::MentionRow* row);

  // A row without a required key fails where the key is first read.
  void need(MentionKey k) const {
    // One bit stands for one key, so key values have to stay below 32 for the shift to be valid.
    if (!(present & (1u << static_cast<unsigned>(k))))
      throw std::out_of_range("mention row lacks the key '" +
                              std::string(languages::mention_key_name(k)) + "'");
  }

  const TSLanguage* grammar;
  const languages::MentionRow* row;
  // Built from the row's key list and not from its values: a key that is listed with an empty
  // value still counts as present.
  uint32_t present = 0;
  bool c_family = false;
  SymbolSet read_leaf, bind_leaves, member, call, receiver_skip, fn, fn_type_nodes, klass,
      skip_subtree, imports, assign, declarator, for_, store_patterns, store_reset,
      shorthand_read, param_containers, ctor_types;
  bool has_member_object = false, has_declarator = false, has_for_target = false,
       has_shorthand = false, scan_signature = false;
  // The values are field ids held as int. 0 is tree-sitter's "no field", so a missing entry needs
  // the separate mark -1 and lookups test for `>= 0`.
  SymbolMap<int> bind_stmt, catch_;  // -1: no entry
  TSFieldId f_member_object = 0, f_callee = 0, f_klass_body = 0, f_assign_target = 0,
            f_declarator_target = 0, f_for_target = 0;
  std::vector<TSFieldId> f_params;
  std::unique_ptr<core::Regex> strip_re;
  // The fixed shapes no row key expresses.
  SymbolSet declaration, function_declarator, preproc, declares_alias, macro_invocation,
      enum_variant, jsx, namespace_decl, scoped_name;
  TSFieldId f_body, f_name, f_type, f_constructor, f_declarator;
};

bool has_key(const languages::MentionRow& row, MentionKey k) {
  return std::find(row.keys.begin(), row.keys.end(), k) != row.keys.end();
}

// A missing name and an empty one both give 0, the id that tree-sitter gives to no field.
TSFieldId opt_field(const TSLanguage* g, const languages::OptName& name) {
  return name && !name->empty() ? field_id(g, *name) : 0;
}

// A missing or empty name gives an empty set, so callers can test membership without asking first
// whether the row has the entry.
SymbolSet opt_one(const TSLanguage* g, const languages::OptName& name) {
  return name && !name->empty() ? SymbolSet::one(g, *name) : SymbolSet();
}

MentionVocabulary::MentionVocabulary(std::string_view language, const TSLanguage* g,
                                     const languages::MentionRow* r)
    : grammar(g),
      row(r),
      c_family(language == "c" || language == "cpp"),
      bind_stmt(g, -1),
      catch_(g, -1),
      declaration(SymbolSet::one(g, "declaration")),
      function_declarator(SymbolSet::one(g, "function_declarator")),
      preproc(SymbolSet::where(g, [](std::string_view t) { return t.starts_with("preproc"); })),
      declares_alias(SymbolSet::where(g, [](std::string_view t) {
        return t.find("alias") != std::string_view::npos || t == "type_item" || t == "mod_item";
      })),
      macro_invocation(SymbolSet::one(g, "macro_invocation")),
      enum_variant(SymbolSet::one(g, "enum_variant")),
      jsx(SymbolSet::where(g, [](std::string_view t) { return t.starts_with("jsx"); })),
      namespace_decl(SymbolSet::of(g, languages::NAMESPACE_DECL_TYPES)),
      scoped_name(SymbolSet::of(g, {"scoped_identifier", "qualified_name"})),
      f_body(field_id(g, "body")),
      f_name(field_id(g, "name")),
      f_type(field_id(g, "type")),
      f_constructor(field_id(g, "constructor")),
      f_declarator(field_id(g, "declarator")) {
  // Depends on the language alone, so it is filled before the return for a null row.
  if (const auto* ctors = languages::CONSTRUCTOR_CALL_NODE_TYPES.find(language))
    ctor_types = SymbolSet::of(g, *ctors);
  if (!row) return;
  for (MentionKey k : row->keys) present |= 1u << static_cast<unsigned>(k);
  read_leaf = SymbolSet::of(g, row->read_leaf);
  // Type names are left out even when the row reads them as leaves. In a Rust parameter `s: Shape`
  // this lets `s` be bound while `Shape` can still be reported as a mention.
  bind_leaves = SymbolSet::where(g, [&](std::string_view t) {
    return t != "type_identifier" && (row->read_leaf.contains(t) || t == "field_identifier" ||
                                      row->bind_leaf_extra.contains(t));
  });
  member = opt_one(g, row->member);
  f_member_object = opt_field(g, row->member_object_field);
  has_member_object = row->member_object_field && !row->member_object_field->empty();
  call = SymbolSet::one(g, row->call);
  f_callee = field_id(g, row->call_callee_field);
  receiver_skip = SymbolSet::of(g, row->receiver_skip);
  // Both the pattern and its key must be there; otherwise the pointer stays null and `member`
  // skips the substitution.
  if (row->member_strip_re && has_key(*row, MentionKey::member_strip_re))
    strip_re = std::make_unique<core::Regex>(*row->member_strip_re);
  fn = SymbolSet::of(g, row->fn);
  fn_type_nodes = SymbolSet::of(g, row->fn_type_nodes);
  scan_signature = !row->fn_type_nodes.empty();
  klass = SymbolSet::of(g, row->klass);
  f_klass_body = field_id(g, row->klass_body_field.empty() ? "body" : row->klass_body_field);
  skip_subtree = SymbolSet::of(g, row->skip_subtree);
  imports = SymbolSet::of(g, row->imports);
  assign = SymbolSet::of(g, row->assign);
  f_assign_target = field_id(g, row->assign_target_field);
  has_declarator = row->declarator && !row->declarator->empty();
  declarator = opt_one(g, row->declarator);
  f_declarator_target = opt_field(g, row->declarator_target_field);
  for_ = SymbolSet::of(g, row->for_);
  // A target that is given but empty still counts here, unlike the declarator above, where an
  // empty name switches the handling off.
  has_for_target = row->for_target_field.has_value();
  f_for_target = opt_field(g, row->for_target_field);
  store_patterns = SymbolSet::of(g, row->store_patterns);
  store_reset = SymbolSet::of(g, row->store_reset);
  has_shorthand = row->shorthand_read.has_value();
  shorthand_read = opt_one(g, row->shorthand_read);
  param_containers = SymbolSet::of(g, row->param_containers);
  for (std::string_view f : row->param_fields) f_params.push_back(field_id(g, f));
  for (const auto& e : row->bind_stmt) bind_stmt.set(g, e.key, static_cast<int>(field_id(g, e.value)));
  for (const auto& e : row->catch_) catch_.set(g, e.key, static_cast<int>(field_id(g, e.value)));
}

// Compares addresses, not contents: just the row object held in the table may use the vocabulary
// looked up by language. A changed copy of that row is compiled afresh into `scratch`, which must
// then outlive the returned reference.
const MentionVocabulary& vocabulary_for(const core::Node& root, const languages::MentionRow& cfg,
                                        std::string_view language,
                                        std::unique_ptr<MentionVocabulary>& scratch) {
  const TSLanguage* g = root.tree()->language();
  const auto* shipped = languages::MENTION_CONFIG.find(language);
  if (shipped && *shipped == &cfg) return vocabulary<MentionVocabulary>(language, g, scratch);
  scratch = std::make_unique<MentionVocabulary>(language, g, &cfg);
  return *scratch;
}

// Collects the names a scope binds, from its parameters first and then from its whole body. Blocks
// and order play no part: a name bound anywhere in the function hides its uses everywhere in it,
// including earlier ones.
NameSet bound_names(const MentionVocabulary& v, const core::Node& fn_node) {
  NameSet bound;
  ChildReader reader;
  std::vector<core::Node> stack, kids;
  // Takes every binding leaf under a target, not just the outermost. A default value inside a
  // parameter list is therefore bound too: `c = d` gives both `c` and `d`.
  auto idents_under = [&](const core::Node& start) {
    if (!start) return;
    std::vector<core::Node> todo{start};
    while (!todo.empty()) {
      core::Node n = todo.back();
      todo.pop_back();
      if (v.bind_leaves.has(n)) {
        bound.insert(n.text());
        continue;
      }
      reader.append(n, todo, true);  // order does not matter for a set
    }
  };
  v.need(MentionKey::param_containers);
  kids.clear();
  reader.append(fn_node, kids);
  for (const core::Node& c : kids)
    if (v.param_containers.has(c)) idents_under(c);
  // Reaches parameters that the grammar puts in a named field and not in a container node.
  for (TSFieldId f : v.f_params) idents_under(field_child(fn_node, f));

  core::Node body = field_child(fn_node, v.f_body);
  // A scope with no body field is walked from the node itself. This matters for the file root,
  // which `Shadows` passes in when no function encloses the name.
  stack.push_back(body ? body : fn_node);
  while (!stack.empty()) {
    core::Node n = stack.back();
    stack.pop_back();
    kids.clear();
    // The popped node's children are classified, not the node itself. The starting function is
    // thus not taken for a nested one, and its own name stays unbound.
    reader.append(n, kids, true);
    for (const core::Node& c : kids) {
      // The first matching branch wins. Binding nodes are also pushed, because their other parts,
      // such as the value assigned, may hold further bindings.
      if (int f = v.bind_stmt.get(c); f >= 0) {
        idents_under(field_child(c, static_cast<TSFieldId>(f)));
        stack.push_back(c);
      } else if (v.fn.has(c) || v.klass.has(c)) {
        // A nested function or class adds its name to this scope but is not pushed, so its locals
        // do not leak out: `inner` in a nested `g` stays unbound here.
        if (core::Node name = field_child(c, v.f_name)) bound.insert(name.text());
      } else if (v.assign.has(c)) {
        v.need(MentionKey::assign_target_field);
        idents_under(field_child(c, v.f_assign_target));
        stack.push_back(c);
      } else if (v.has_declarator && v.declarator.has(c)) {
        v.need(MentionKey::declarator_target_field);
        idents_under(field_child(c, v.f_declarator_target));
        stack.push_back(c);
      } else if (int f = v.catch_.get(c); f >= 0) {
        idents_under(field_child(c, static_cast<TSFieldId>(f)));
        stack.push_back(c);
      } else if (v.for_.has(c) && v.has_for_target) {
        idents_under(field_child(c, v.f_for_target));
        stack.push_back(c);
      } else {
        stack.push_back(c);
      }
    }
  }
  return bound;
}

class GenericCollector {
 public:
  // The shadow check keeps references to `stacks_` and to the vocabulary. The vocabulary must
  // outlive the collector, and a copied or moved collector would still refer to the old object's
  // stacks.
  GenericCollector(const MentionVocabulary& v, const core::Node& root)
      : v_(v), shadowed_(root, stacks_, [&v](const core::Node& scope) { return bound_names(v, scope); }) {}

  // Good for one run per collector, since the result list is moved out at the end.
  std::vector<Mention> run(const core::Node& root) {
    for (MentionKey k : kReadAtOnce) v_.need(k);
    // Must come before the first push, as `pack` compares a node's tree with this one.
    tree_ = root.tree();
    push(Frame{root, core::Node(), core::Node(), -1, false});
    while (!stack_.empty()) {
      // Copied before the pop, because `visit` pushes onto the same vector and may move its
      // storage.
      const PackedFrame p = stack_.back();
      stack_.pop_back();
      const Frame f{unpack(p.n), unpack(p.parent), unpack(p.grandparent), p.fn, p.store};
      visit(f);
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    core::Node n, parent, grandparent;
    int fn;
    bool store;
  };

  // The stack holds nodes by their place in the tree's table, as a wide node (a generated
  // table's initializer) puts all its children on it at once; a node without a place is
  // kept aside.
  struct PackedFrame {
    uint32_t n, parent, grandparent;
    int fn;
    bool store;
  };
  // The top bit tells the two kinds of reference apart: 5 is the node at place 5 of the tree,
  // 0x80000002 is slot 2 of `aside_`. Slots are not removed, so a stored reference stays valid.
  static constexpr uint32_t kNullRef = UINT32_MAX, kAside = 1u << 31;

  uint32_t pack(const core::Node& n) {
    if (!n) return kNullRef;
    if (n.tree() == tree_ && n.index() < kAside) return n.index();
    aside_.push_back(n);
    return kAside | static_cast<uint32_t>(aside_.size() - 1);
  }
  core::Node unpack(uint32_t ref) const {
    // Has to be tested first, since the null mark also has the top bit set and would be read as a
    // slot.
    if (ref == kNullRef) return core::Node();
    if (ref & kAside) return aside_[ref & ~kAside];
    return tree_->node_at(ref);
  }
  void push(const Frame& f) {
    stack_.push_back(PackedFrame{pack(f.n), pack(f.parent), pack(f.grandparent), f.fn, f.store});
  }

  // Pushes the children from last to first, so that they are popped, and their mentions listed, in
  // source order.
  void push_named_children(const Frame& f, bool store) {
    kids_.clear();
    reader_.append(f.n, kids_, true);
    for (size_t i = kids_.size(); i-- > 0;)
      push(Frame{kids_[i], f.n, f.parent, f.fn, store});
  }

  // Named children with the store flag set on the one target child alone.
  void push_with_target(const Frame& f, const core::Node& target) {
    kids_.clear();
    reader_.append(f.n, kids_, true);
    // With no target all children are reads. In `x = y` the child `x` gets the flag and is not
    // recorded, while `y` is visited as a read.
    for (size_t i = kids_.size(); i-- > 0;)
      push(Frame{kids_[i], f.n, f.parent, f.fn, target && kids_[i] == target});
  }

  // Tests in a fixed order, and the first match decides. Members, leaves and shorthand names need
  // the flag to be off; a flagged one falls through to the tests below, which treat it as a
  // pattern or pass the flag on to its children.
  void visit(const Frame& f) {
    const core::Node& n = f.n;
    if (v_.imports.has(n) || v_.skip_subtree.has(n)) return;
    // Drops the whole declaration, so `int parse(const char *s);` gives no mentions for its
    // parameter or types.
    if (v_.c_family && v_.declaration.has(n) && is_prototype(n)) return;
    if (v_.fn.has(n)) return function(f);
    if (v_.klass.has(n)) {
      // Goes on with the body alone, which leaves out the class name and whatever else the header
      // holds. No function stack is pushed, so the body's names are checked against the functions
      // around the class.
      if (core::Node body = field_child(n, v_.f_klass_body))
        push(Frame{body, n, f.parent, f.fn, false});
      return;
    }
    if (!f.store && v_.member.has(n)) return member(f);
    if (!f.store && v_.read_leaf.has(n)) return leaf(f);
    if (!f.store && v_.has_shorthand && v_.shorthand_read.has(n)) return record(n.text(), n, "name", f.fn);
    if (v_.assign.has(n)) {
      v_.need(MentionKey::assign_target_field);
      return push_with_target(f, field_child(n, v_.f_assign_target));
    }
    if (v_.has_declarator && v_.declarator.has(n)) {
      v_.need(MentionKey::declarator_target_field);
      return push_with_target(f, field_child(n, v_.f_declarator_target));
    }
    if (v_.for_.has(n) && v_.has_for_target) return push_with_target(f, field_child(n, v_.f_for_target));
    // Drops the whole target, including the names inside it: in `arr[i] = w` neither `arr` nor `i`
    // is reported.
    if (f.store && v_.store_patterns.has(n)) return;
    // A nested pattern inherits the flag from its parent. Nodes in the reset set turn it off, so
    // what lies below them is read as ordinary use.
    push_named_children(f, v_.store_reset.has(n) ? false : f.store);
  }

  bool is_prototype(const core::Node& n) {
    core::Node d = field_child(n, v_.f_declarator);
    if (!d) return false;
    if (v_.function_declarator.has(d)) return true;
    bool found = false;
    // Looks one level below the declarator, which covers a pointer return such as `char
    // *name(void);`, where the function declarator sits inside a pointer declarator.
    d.for_each_named_child([&](const core::Node& c) { found = found || v_.function_declarator.has(c); });
    return found;
  }

  void function(const Frame& f) {
    const core::Node& n = f.n;
    core::Node body = field_child(n, v_.f_body);
    int inner = stacks_.push(f.fn, n);
    // Pushed before the signature's types so that it is popped after them.
    if (body) push(Frame{body, n, f.parent, inner, false});
    if (!v_.scan_signature) return;
    // The signature's type nodes, found last first, are visited before the body.
    struct Item {
      core::Node node, parent, grandparent;
    };
    std::vector<Item> work;
    std::vector<Item> found;
    auto add_children = [&](const core::Node& of, const core::Node& of_parent) {
      kids_.clear();
      reader_.append(of, kids_, true);
      for (const core::Node& c : kids_)
        if (!(body && c == body)) work.push_back(Item{c, of, of_parent});
    };
    add_children(n, f.parent);
    while (!work.empty()) {
      Item it = work.back();
      work.pop_back();
      // A matching node is not searched further here; `visit` goes through its inside later. The
      // body is kept out of the search, or its types would be visited twice.
      if (v_.fn_type_nodes.has(it.node))
        found.push_back(it);
      else
        add_children(it.node, it.parent);
    }
    // Pushing in reverse makes the first found pop first, which keeps the last-to-first order. For
    // `f(a: A, b: B): R` the mentions come as R, B, A.
    for (size_t i = found.size(); i-- > 0;)
      push(Frame{found[i].node, found[i].parent, found[i].grandparent, inner, false});
  }

  // Records an access chain once, at its outermost node. For `a.b.c` the whole text is recorded,
  // the inner `a.b` is skipped because its parent is an access too, and `a` is excluded later as a
  // leaf under one. A called access such as `obj.method()` is skipped as well.
  void member(const Frame& f) {
    const core::Node& n = f.n;
    core::Node obj = v_.has_member_object ? field_child(n, v_.f_member_object) : core::Node();
    const core::Node& parent = f.parent;
    bool skip = false;
    if (parent) {
      if (v_.member.has(parent)) {
        skip = true;
      } else {
        v_.need(MentionKey::call);
        if (v_.call.has(parent)) {
          v_.need(MentionKey::call_callee_field);
          skip = field_child(parent, v_.f_callee) == n;
        }
      }
    }
    if (!skip && obj) {
      v_.need(MentionKey::receiver_skip);
      // Looks at the direct object alone: `this.count` is skipped, but in `this.items.length` the
      // object is `this.items`, so that one is recorded.
      skip = v_.receiver_skip.has(obj);
    }
    if (!skip) {
      std::string text = without_whitespace(n.text());
      if (v_.strip_re) text = v_.strip_re->sub("", text);
      record(std::move(text), n, "attribute", f.fn);
    }
    // Runs for skipped accesses too, since the object can hold reads of its own, like the argument
    // `x` in `f(x).y`.
    if (obj) push(Frame{obj, n, parent, f.fn, false});
  }

  static std::string without_whitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (!core::text::is_space_cp(c)) out += static_cast<char>(c);
        ++i;
        continue;
      }
      size_t start = i;
      // Moves `i` past the character, so the slice from `start` copies its original bytes and no
      // encoding back is needed.
      char32_t cp = core::text::next_cp(s, i);
      if (!core::text::is_space_cp(cp)) out.append(s.substr(start, i - start));
    }
    return out;
  }

  void leaf(const Frame& f) {
    const core::Node& n = f.n;
    const core::Node& p = f.parent;
    if (p && excluded_leaf(n, p, f.grandparent)) return;
    record(n.text(), n, "name", f.fn);
  }

  // Decides by the parent, and in one case the grandparent, whether a leaf is something other than
  // a plain read. The tests concern direct children, so names deeper inside the same construct can
  // still be recorded.
  bool excluded_leaf(const core::Node& n, const core::Node& p, const core::Node& gp) {
    if (v_.member.has(p)) return true;
    v_.need(MentionKey::call);
    if (v_.call.has(p)) {
      v_.need(MentionKey::call_callee_field);
      if (field_child(p, v_.f_callee) == n) return true;
    }
    // Leaves out the constructed type, so `new Widget(opts)` reports `opts` alone.
    if (v_.ctor_types.has(p) && (field_child(p, v_.f_type) == n || field_child(p, v_.f_constructor) == n))
      return true;
    if (v_.param_containers.has(p) || v_.preproc.has(p)) return true;
    if (v_.declares_alias.has(p) && field_child(p, v_.f_name) == n) return true;
    // Covers the macro's own name. In `dbg!(total)` the argument lies one level deeper, in the
    // token tree, and is still reported.
    if (v_.macro_invocation.has(p)) return true;
    if (v_.enum_variant.has(p) && field_child(p, v_.f_name) == n) return true;
    if (v_.jsx.has(p)) {
      std::string text = n.text();
      // A lowercase first letter marks a built-in element or attribute in JSX: `<div/>` gives
      // nothing, `<Panel/>` gives `Panel`.
      if (!text.empty() && core::text::islower(core::text::cp_prefix(text, 1))) return true;
    }
    if (v_.namespace_decl.has(p)) return true;
    // Catches the last part of a dotted package name. In `package org.shop.app;` just `app` has
    // the declaration as its grandparent; `org` and `shop` are one level deeper and are recorded.
    if (gp && v_.scoped_name.has(p) && v_.namespace_decl.has(gp)) return true;
    return false;
  }

  // Asks for the part before the first dot, so a local `client` also hides `client.run`. The check
  // has to come before the name is moved. `kind` is stored as a view, so callers must pass text
  // that outlives the result, such as a literal.
  void record(std::string name, const core::Node& node, std::string_view kind, int fn) {
    if (shadowed_(root_name(name), fn)) return;
    out_.push_back(Mention{std::move(name), kind, node.start_byte(), node.line()});
  }

  const MentionVocabulary& v_;
  FnStacks stacks_;
  Shadows<std::function<NameSet(const core::Node&)>> shadowed_;
  const core::Tree* tree_ = nullptr;
  std::vector<PackedFrame> stack_;
  std::vector<core::Node> aside_;
  // Shared scratch space that each listing overwrites; a loop over it must not call anything that
  // fills it again.
  std::vector<core::Node> kids_;
  ChildReader reader_;
  std::vector<Mention> out_;
};

}  // namespace

std::string _mtext(const core::Node& n) { return n.text(); }

std::vector<Mention> _find_mentions_generic(const core::Node& root, const languages::MentionRow& cfg,
                                            std::string_view language) {
  if (!root) return {};
  // Owned here so that a vocabulary compiled for this call lives until the walk has ended.
  std::unique_ptr<MentionVocabulary> scratch;
  const MentionVocabulary& v = vocabulary_for(root, cfg, language, scratch);
  return GenericCollector(v, root).run(root);
}

NameSet _bound_names_generic(const core::Node& fn_node, const languages::MentionRow& cfg) {
  if (!fn_node) return {};
  // The language name feeds only `c_family` and `ctor_types`, and `bound_names` reads neither, so
  // the row and grammar are enough.
  MentionVocabulary v(std::string_view(), fn_node.tree()->language(), &cfg);
  return bound_names(v, fn_node);
}

core::Value to_value(const Mention& m) {
  return core::Value::new_dict({{"name", core::Value(m.name)},
                                {"kind", core::Value(m.kind)},
                                {"start_byte", core::Value(m.start_byte)},
                                {"line", core::Value(m.line)}});
}

}  // namespace strelka2
