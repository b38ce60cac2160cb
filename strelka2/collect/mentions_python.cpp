#include "strelka2/collect/mentions_python.h"

#include <functional>
#include <memory>

#include "languages/tables.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

struct PythonVocabulary {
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
        f_alias(field_id(g, "alias")) {}
  const TSLanguage* grammar;
  SymbolSet imports, function_definition, class_definition, decorated_definition, attribute,
      identifier, call, keyword_argument, parameter_parents, assignment, for_statement,
      target_patterns, store_reset, parameters, named_expression, for_in_clause, as_pattern,
      global_nonlocal;
  TSFieldId f_body, f_function, f_name, f_left, f_parameters, f_alias;
};

NameSet bound_names(const PythonVocabulary& v, const core::Node& fn_node) {
  NameSet bound, unshadowed;
  ChildReader reader;
  std::vector<core::Node> todo, kids;
  // Sets do not care for order, so both walks take nodes from one stack as they come.
  auto idents_under = [&](const core::Node& start) {
    if (!start) return;
    todo.assign(1, start);
    while (!todo.empty()) {
      core::Node n = todo.back();
      todo.pop_back();
      if (v.identifier.has(n)) {
        bound.insert(n.text());
        continue;
      }
      reader.append(n, todo, true);
    }
  };
  idents_under(field_child(fn_node, v.f_parameters));

  std::vector<std::pair<core::Node, bool>> stack;  // (node whose children to walk, top)
  core::Node body = field_child(fn_node, v.f_body);
  stack.emplace_back(body ? body : fn_node, true);
  while (!stack.empty()) {
    auto [n, top] = stack.back();
    stack.pop_back();
    kids.clear();
    reader.append(n, kids, true);
    for (const core::Node& c : kids) {
      if (v.function_definition.has(c) || v.class_definition.has(c)) {
        if (core::Node name = field_child(c, v.f_name)) bound.insert(name.text());
      } else if (v.decorated_definition.has(c)) {
        stack.emplace_back(c, top);
      } else if (top && v.parameters.has(c)) {
        idents_under(c);
      } else if (v.assignment.has(c) || v.for_statement.has(c) || v.for_in_clause.has(c)) {
        idents_under(field_child(c, v.f_left));
        stack.emplace_back(c, false);
      } else if (v.named_expression.has(c)) {
        idents_under(field_child(c, v.f_name));
        stack.emplace_back(c, false);
      } else if (v.as_pattern.has(c)) {
        idents_under(field_child(c, v.f_alias));
        stack.emplace_back(c, false);
      } else if (v.global_nonlocal.has(c)) {
        c.for_each_named_child([&](const core::Node& name) {
          if (v.identifier.has(name)) unshadowed.insert(name.text());
        });
      } else {
        stack.emplace_back(c, false);
      }
    }
  }
  for (const std::string& name : unshadowed) bound.erase(name);
  return bound;
}

class PythonCollector {
 public:
  PythonCollector(const PythonVocabulary& v, const core::Node& root)
      : v_(v), shadowed_(root, stacks_, [&v](const core::Node& scope) { return bound_names(v, scope); }) {}

  std::vector<Mention> run(const core::Node& root) {
    stack_.push_back(Frame{root, core::Node(), -1, false});
    while (!stack_.empty()) {
      Frame f = stack_.back();
      stack_.pop_back();
      visit(f);
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    core::Node n, parent;
    int fn;
    bool store;
  };

  void push_named(const Frame& f, const core::Node& target, bool store) {
    kids_.clear();
    reader_.append(f.n, kids_, true);
    for (size_t i = kids_.size(); i-- > 0;) {
      bool s = target ? kids_[i] == target : store;
      stack_.push_back(Frame{kids_[i], f.n, f.fn, s});
    }
  }

  void visit(const Frame& f) {
    const core::Node& n = f.n;
    const core::Node& parent = f.parent;
    if (v_.imports.has(n)) return;
    if (v_.function_definition.has(n) || v_.class_definition.has(n)) {
      int fn = v_.function_definition.has(n) ? stacks_.push(f.fn, n) : f.fn;
      if (core::Node body = field_child(n, v_.f_body)) stack_.push_back(Frame{body, n, fn, false});
      return;
    }
    if (v_.decorated_definition.has(n)) return push_named(f, core::Node(), f.store);
    if (v_.attribute.has(n) && !f.store) {
      bool inner = parent && (v_.attribute.has(parent) ||
                              (v_.call.has(parent) && field_child(parent, v_.f_function) == n));
      if (!inner) record(n.text(), n, "attribute", f.fn);
      return push_named(f, core::Node(), false);
    }
    if (v_.identifier.has(n) && !f.store) {
      if (parent && excluded_identifier(n, parent)) return;
      return record(n.text(), n, "name", f.fn);
    }
    if (v_.assignment.has(n) || v_.for_statement.has(n)) {
      core::Node left = field_child(n, v_.f_left);
      kids_.clear();
      reader_.append(n, kids_, true);
      for (size_t i = kids_.size(); i-- > 0;)
        stack_.push_back(Frame{kids_[i], n, f.fn, left && kids_[i] == left});
      return;
    }
    if (f.store && v_.target_patterns.has(n)) return;
    push_named(f, core::Node(), v_.store_reset.has(n) ? false : f.store);
  }

  bool excluded_identifier(const core::Node& n, const core::Node& p) const {
    if (v_.attribute.has(p)) return true;
    if (v_.call.has(p) && field_child(p, v_.f_function) == n) return true;
    if (v_.keyword_argument.has(p) && field_child(p, v_.f_name) == n) return true;
    return v_.parameter_parents.has(p);
  }

  void record(std::string name, const core::Node& node, std::string_view kind, int fn) {
    if (shadowed_(root_name(name), fn)) return;
    out_.push_back(Mention{std::move(name), kind, node.start_byte(), node.line()});
  }

  const PythonVocabulary& v_;
  FnStacks stacks_;
  Shadows<std::function<NameSet(const core::Node&)>> shadowed_;
  std::vector<Frame> stack_;
  std::vector<core::Node> kids_;
  ChildReader reader_;
  std::vector<Mention> out_;
};

const PythonVocabulary& python_vocabulary(const core::Node& n, std::unique_ptr<PythonVocabulary>& scratch) {
  return vocabulary<PythonVocabulary>("python", n.tree()->language(), scratch);
}

}  // namespace

std::vector<Mention> find_mentions(const core::Node& root, std::string_view language) {
  if (!root) return {};
  if (language != "python") {
    const auto* row = languages::MENTION_CONFIG.find(language);
    if (!row || !*row || (*row)->keys.empty()) return {};
    return _find_mentions_generic(root, **row, language);
  }
  std::unique_ptr<PythonVocabulary> scratch;
  return PythonCollector(python_vocabulary(root, scratch), root).run(root);
}

NameSet _bound_names_of_function(const core::Node& fn_node) {
  if (!fn_node) return {};
  std::unique_ptr<PythonVocabulary> scratch;
  return bound_names(python_vocabulary(fn_node, scratch), fn_node);
}

}  // namespace strelka2
