/*
 * Walks a Python syntax tree in pre-order and lists the names and dotted attributes that are read
 * without being shadowed by a scope's own bindings. PythonVocabulary turns the grammar's type
 * names into per-symbol tables, and both walks switch on them. The collector pushes one level for
 * each node it descends into, which tells the children what function they are in and whether they
 * are assignment targets. Each candidate goes through record, where the shadow test relies on
 * bound_names for what a scope binds. Other languages are handed to the generic collector.
 */
#include "strelka2/collect/mentions_python.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "languages/tables.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

struct PythonVocabulary {
  // The vocabulary template constructs every V from (language, grammar), so the language is
  // accepted here but left unnamed, as nothing reads it.
  PythonVocabulary(std::string_view, const TSLanguage* g)
      : grammar(g),
        imports(SymbolSet::of(g, {"import_statement", "import_from_statement"})),
        function_definition(SymbolSet::one(g, "function_definition")),
        class_definition(SymbolSet::one(g, "class_definition")),
        decorated_definition(SymbolSet::one(g, "decorated_definition")),
        attribute(SymbolSet::one(g, "attribute")),
        identifier(SymbolSet::one(g, "identifier")),
        call(SymbolSet::one(g, "call")),
        keyword_argument(SymbolSet::one(g, "keyword_argument")),
        parameter_parents(SymbolSet::of(g, {"parameters", "typed_parameter", "default_parameter",
                                            "typed_default_parameter", "type"})),
        assignment(SymbolSet::of(g, {"assignment", "augmented_assignment"})),
        for_statement(SymbolSet::one(g, "for_statement")),
        target_patterns(SymbolSet::of(g, {"pattern_list", "tuple_pattern", "list_pattern"})),
        store_reset(SymbolSet::of(g, {"expression_statement", "block", "module"})),
        parameters(SymbolSet::one(g, "parameters")),
        named_expression(SymbolSet::one(g, "named_expression")),
        for_in_clause(SymbolSet::one(g, "for_in_clause")),
        as_pattern(SymbolSet::one(g, "as_pattern")),
        global_nonlocal(SymbolSet::of(g, {"global_statement", "nonlocal_statement"})),
        f_body(field_id(g, "body")),
        f_function(field_id(g, "function")),
        f_name(field_id(g, "name")),
        f_left(field_id(g, "left")),
        f_parameters(field_id(g, "parameters")),
        f_alias(field_id(g, "alias")) {
    // What the collector does at each symbol, in the order it tests the sets.
    const std::pair<const SymbolSet*, Role> order[] = {
        {&imports, Role::import},          {&function_definition, Role::function},
        {&class_definition, Role::klass},  {&decorated_definition, Role::decorated},
        {&attribute, Role::attribute},     {&identifier, Role::identifier},
        {&assignment, Role::assign},       {&for_statement, Role::assign},
        {&target_patterns, Role::pattern}, {&store_reset, Role::reset}};
    // Filled here because it reads the sets built above. A symbol takes the first set in the list
    // that holds it. With a null grammar the table is empty and role() answers other.
    roles.assign(g ? ts_language_symbol_count(g) : 0, Role::other);
    for (size_t sym = 0; sym < roles.size(); ++sym) {
      for (const auto& [set, role] : order) {
        if (set->has(static_cast<TSSymbol>(sym))) {
          roles[sym] = role;
          break;
        }
      }
    }
    // The same for the walk over the names a scope binds.
    const std::pair<const SymbolSet*, Binder> binders[] = {
        {&function_definition, Binder::definition},
        {&class_definition, Binder::definition},
        {&decorated_definition, Binder::decorated},
        {&parameters, Binder::parameters},
        {&assignment, Binder::left},
        {&for_statement, Binder::left},
        {&for_in_clause, Binder::left},
        {&named_expression, Binder::name},
        {&as_pattern, Binder::alias},
        {&global_nonlocal, Binder::global}};
    binder_roles.assign(roles.size(), Binder::other);
    for (size_t sym = 0; sym < binder_roles.size(); ++sym) {
      for (const auto& [set, role] : binders) {
        if (set->has(static_cast<TSSymbol>(sym))) {
          binder_roles[sym] = role;
          break;
        }
      }
    }
  }
  enum class Binder : uint8_t {
    other,
    definition,
    decorated,
    parameters,
    left,
    name,
    alias,
    global
  };
  // The bound matters beyond the null grammar: tree-sitter gives an ERROR node symbol 65535, past
  // the end of the table, and it must read as other.
  Binder binder(const core::Node& n) const {
    TSSymbol s = n.symbol();
    return s < binder_roles.size() ? binder_roles[s] : Binder::other;
  }
  std::vector<Binder> binder_roles;  // by symbol
  enum class Role : uint8_t {
    other,
    import,
    function,
    klass,
    decorated,
    attribute,
    identifier,
    assign,
    pattern,
    reset
  };
  Role role(const core::Node& n) const {
    TSSymbol s = n.symbol();
    return s < roles.size() ? roles[s] : Role::other;
  }
  std::vector<Role> roles;  // by symbol
  const TSLanguage* grammar;
  SymbolSet imports, function_definition, class_definition, decorated_definition, attribute,
      identifier, call, keyword_argument, parameter_parents, assignment, for_statement,
      target_patterns, store_reset, parameters, named_expression, for_in_clause, as_pattern,
      global_nonlocal;
  TSFieldId f_body, f_function, f_name, f_left, f_parameters, f_alias;
};

// Sets do not care for order, so both walks take the nodes in pre-order.
NameSet bound_names(const PythonVocabulary& v, const core::Node& fn_node) {
  NameSet bound, unshadowed;
  // Takes every identifier below start, not just the targets: the parameter "b: T = d" yields b, T
  // and d, and the target "obj.attr" yields obj and attr.
  auto idents_under = [&](const core::Node& start) {
    core::walk(
        start,
        [&](const core::Node& n, size_t depth) {
          if (depth > 0 && !n.is_named()) return false;
          if (v.identifier.has(n)) {
            bound.insert(n.text());
            return false;
          }
          return true;
        },
        SIZE_MAX);
  };
  idents_under(field_child(fn_node, v.f_parameters));

  // top[d]: whether the node at depth d is the scope's body or a decorator wrapper on it,
  // where a parameter list still belongs to the scope itself.
  std::vector<uint8_t> top;
  // A function is read from its body, its parameters having been taken above. The module has no
  // body field, so the walk starts at the module node itself.
  core::Node body = field_child(fn_node, v.f_body);
  core::walk(
      body ? body : fn_node,
      [&](const core::Node& c, size_t depth) {
        // Only nodes that are descended into push an entry, so cutting to depth drops finished
        // siblings and leaves the parent's flag last. At depth 2, top holds the entries for depths
        // 0 and 1.
        top.resize(depth);
        if (depth == 0) {
          top.push_back(true);
          return true;
        }
        if (!c.is_named()) return false;
        bool at_top = top.back();
        using Binder = PythonVocabulary::Binder;
        switch (v.binder(c)) {
          case Binder::definition:
            // A nested function or class binds its own name here, and its contents are not
            // entered: what they bind belongs to the inner scope.
            if (core::Node name = field_child(c, v.f_name)) bound.insert(name.text());
            return false;
          case Binder::decorated:
            top.push_back(at_top);
            return true;
          case Binder::parameters:
            if (!at_top) break;
            idents_under(c);
            return false;
          case Binder::left:
            // After the target is taken the node is still descended into, since its other children
            // can bind too, as in "x = (n := 1)" or an assignment inside a loop body.
            idents_under(field_child(c, v.f_left));
            break;
          case Binder::name:
            idents_under(field_child(c, v.f_name));
            break;
          case Binder::alias:
            idents_under(field_child(c, v.f_alias));
            break;
          case Binder::global:
            c.for_each_named_child([&](const core::Node& name) {
              if (v.identifier.has(name)) unshadowed.insert(name.text());
            });
            return false;
          case Binder::other:
            break;
        }
        top.push_back(false);
        return true;
      },
      SIZE_MAX);
  // Removed only after the whole walk, so a global or nonlocal declaration counts wherever it
  // stands relative to the assignments.
  for (const std::string& name : unshadowed) bound.erase(name);
  return bound;
}

class PythonCollector {
 public:
  // shadowed_ is given stacks_ by name, so stacks_ has to stay declared before it. The vocabulary
  // is held by reference and must outlive the collector.
  PythonCollector(const PythonVocabulary& v, const core::Node& root)
      : v_(v), shadowed_(root, stacks_, [&v](const core::Node& scope) { return bound_names(v, scope); }) {}

  // A pre-order walk of the named nodes; what a node hands its children (scope, whether
  // they are assignment targets, whether only its body is read) is kept per depth.
  std::vector<Mention> run(const core::Node& root) {
    core::walk(
        root,
        [&](const core::Node& n, size_t depth) {
          // Leaves one level per ancestor, so back() is the one the parent pushed. SIZE_MAX below
          // lifts the depth limit, so deep nesting does not raise a DepthError.
          levels_.resize(depth);
          // The root has no parent and starts with fn -1, meaning no function_definition has been
          // entered yet.
          Frame f{n, core::Node(), -1, false};
          if (depth > 0) {
            const Level& up = levels_.back();
            const void* id = n.raw().id;
            // Under the body rule only the body gets through, so a definition's parameters,
            // defaults, annotations and base classes are never visited. Under the other rules each
            // named child does.
            if (up.rule == Rule::body ? id != up.target : !n.is_named()) return false;
            f.parent = up.node;
            f.fn = up.fn;
            if (up.rule == Rule::all) f.store = up.store;
            if (up.rule == Rule::target) f.store = up.target && id == up.target;
          }
          return visit(f);
        },
        SIZE_MAX);
    // out_ is a member, so without the move it would be copied. The collector is meant for a
    // single run.
    return std::move(out_);
  }

 private:
  struct Frame {
    core::Node n, parent;
    int fn;
    bool store;
  };
  // How a node's named children are read: all of them with one store flag, the target
  // child alone as a store, or only the target (a definition's body). The target is
  // named by its node id: the walk stays in one tree.
  enum class Rule : uint8_t { all, target, body };
  struct Level {
    core::Node node;
    const void* target;
    int fn;
    Rule rule;
    bool store;
  };

  // Each node whose children are read must push exactly one level, because run() takes the last
  // level as the parent's.
  bool descend(const Frame& f, Rule rule, bool store, const core::Node& target, int fn) {
    levels_.push_back(Level{f.n, target ? target.raw().id : nullptr, fn, rule, store});
    return true;
  }
  bool children(const Frame& f, bool store) { return descend(f, Rule::all, store, {}, f.fn); }

  // Records what the node mentions; true when its children are read (by the rule pushed).
  bool visit(const Frame& f) {
    using Role = PythonVocabulary::Role;
    const core::Node& n = f.n;
    const core::Node& parent = f.parent;
    switch (v_.role(n)) {
      case Role::import:
        return false;
      case Role::function:
      case Role::klass: {
        // Only a function opens a new entry. A class body keeps the enclosing fn, so names bound
        // directly in the class do not shadow reads in its methods.
        int fn = v_.function_definition.has(n) ? stacks_.push(f.fn, n) : f.fn;
        core::Node body = field_child(n, v_.f_body);
        if (!body) return false;
        return descend(f, Rule::body, false, body, fn);
      }
      case Role::decorated:
        return children(f, f.store);
      case Role::attribute:
        if (f.store) break;
        // Only the outermost attribute is recorded, "a.b.c" but not "a.b", and one that is being
        // called is left out.
        if (!(parent && (v_.attribute.has(parent) ||
                         (v_.call.has(parent) && field_child(parent, v_.f_function) == n))))
          record(n.text(), n, "attribute", f.fn);
        // The children are still read, since an attribute can contain other loads: "f(x).y" gives
        // f(x).y and then x.
        return children(f, false);
      case Role::identifier:
        if (f.store) break;
        if (!(parent && excluded_identifier(n, parent))) record(n.text(), n, "name", f.fn);
        return false;
      case Role::assign:
        // The left child is visited as a store and the others as loads, so "x += y" records only
        // y.
        return descend(f, Rule::target, false, field_child(n, v_.f_left), f.fn);
      case Role::pattern:
        if (f.store) return false;
        break;
      case Role::reset:
        return children(f, false);
      case Role::other:
        break;
    }
    // Walrus names, comprehension variables and as-targets get no store flag and arrive as loads.
    // They are dropped in record because bound_names counts them as bound.
    return children(f, f.store);
  }

  bool excluded_identifier(const core::Node& n, const core::Node& p) const {
    // The enclosing attribute stands for its parts, so neither the object nor the member is listed
    // alone.
    if (v_.attribute.has(p)) return true;
    if (v_.call.has(p) && field_child(p, v_.f_function) == n) return true;
    // Only the keyword itself is excluded: "Thread(target=process)" still records process.
    if (v_.keyword_argument.has(p) && field_child(p, v_.f_name) == n) return true;
    // Definition headers are not entered, so this mostly concerns annotations inside a body, such
    // as Config in "x: Config = load()".
    return v_.parameter_parents.has(p);
  }

  void record(std::string name, const core::Node& node, std::string_view kind, int fn) {
    // Shadowing is decided by the root of a dotted name: "self.cache" is dropped when self is a
    // parameter.
    if (shadowed_(root_name(name), fn)) return;
    out_.push_back(Mention{std::move(name), kind, node.start_byte(), node.line()});
  }

  const PythonVocabulary& v_;
  FnStacks stacks_;
  Shadows<std::function<NameSet(const core::Node&)>> shadowed_;
  std::vector<Level> levels_;
  std::vector<Mention> out_;
};

const PythonVocabulary& python_vocabulary(const core::Node& n, std::unique_ptr<PythonVocabulary>& scratch) {
  return vocabulary<PythonVocabulary>("python", n.tree()->language(), scratch);
}

}  // namespace

std::vector<Mention> find_mentions(const core::Node& root, std::string_view language) {
  // An empty node has to be turned away first, because the vocabulary lookup reads its tree.
  if (!root) return {};
  if (language != "python") {
    const auto* row = languages::MENTION_CONFIG.find(language);
    if (!row || !*row || (*row)->keys.empty()) return {};
    return _find_mentions_generic(root, **row, language);
  }
  // Owns the vocabulary when the tree's grammar is not the cached Python one, so it must live
  // until the run is over.
  std::unique_ptr<PythonVocabulary> scratch;
  return PythonCollector(python_vocabulary(root, scratch), root).run(root);
}

NameSet _bound_names_of_function(const core::Node& fn_node) {
  if (!fn_node) return {};
  std::unique_ptr<PythonVocabulary> scratch;
  return bound_names(python_vocabulary(fn_node, scratch), fn_node);
}

}  // namespace strelka2
