/*
 * Walks a syntax tree and records the statements that bind names or write fields: assignments, C++
 * default constructions and Python case clauses. find_assignments fetches the symbols and fields
 * of the grammar, then a Collector makes one walk in which statement() picks the handler for a
 * node, and records come out in the order visited. Where methods have receivers, the receiver's
 * name is carried down by depth so that field writes can be recognised. The to_value functions
 * turn the finished records into dicts.
 */
#include "strelka2/collect/assignments.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include <tree_sitter/api.h>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/assignment_parts.h"
#include "strelka2/collect/calls.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

// Grammar names resolved to ids once, so the walk need not compare node type names.
// receiver_method is empty for a language without receiver methods, and run() chooses its walk by
// that.
struct AssignVocabulary {
  AssignVocabulary(std::string_view language, const TSLanguage* g);
  const TSLanguage* grammar;
  AssignShapes shapes;
  CppDefaultCtorShape default_ctor;
  bool python, cpp;
  SymbolSet assignments, augmented, functionish, receiver_method;
  SymbolSet init_declarator, bracket_lists, type_identifier, assignment_expression, case_clause;
  TSFieldId f_receiver = 0, f_type, f_operator;
};

AssignVocabulary::AssignVocabulary(std::string_view language, const TSLanguage* g)
    : grammar(g),
      shapes(language, g),
      default_ctor(g),
      python(language == "python"),
      cpp(language == "cpp"),
      assignments(SymbolSet::of(g, languages::ASSIGNMENT_NODE_TYPES)),
      augmented(SymbolSet::of(g, languages::AUGMENTED_ASSIGN_NODE_TYPES)),
      functionish(SymbolSet::of(g, languages::FUNCTIONISH_RHS)),
      init_declarator(SymbolSet::one(g, "init_declarator")),
      bracket_lists(SymbolSet::of(g, {"argument_list", "initializer_list"})),
      type_identifier(SymbolSet::one(g, "type_identifier")),
      assignment_expression(SymbolSet::one(g, "assignment_expression")),
      case_clause(SymbolSet::one(g, "case_clause")),
      f_type(field_id(g, "type")),
      f_operator(field_id(g, "operator")) {
  if (const auto* spec = languages::RECEIVER_METHOD_NODES.find(language)) {
    receiver_method = SymbolSet::one(g, spec->method_type);
    f_receiver = field_id(g, spec->receiver_field);
  }
}

// recv is the name inherited from the parent node, or null outside a method with a named receiver.
struct Frame {
  core::Node node, parent;
  const std::string* recv;
};

// Serves a single walk, since run() moves the records out. The vocabulary is held by reference and
// must outlive the collector.
class Collector {
 public:
  Collector(const AssignVocabulary& v) : v_(v) {}

  // Pre-order over every node; the receiver name of the enclosing method is kept per
  // depth in the languages that have receivers.
  std::vector<StatementRecord> run(const core::Node& root) {
    const bool receivers = !v_.receiver_method.empty();
    // C++ needs the full walk because default constructions are recognised from the node itself,
    // not from a symbol alone. Receiver languages need it because names pass down through nodes
    // that make no record.
    if (!receivers && !v_.cpp) {
      // Only assignments and case clauses make records then.
      auto wanted = [&](TSSymbol s) {
        return v_.assignments.has(s) || (v_.python && v_.case_clause.has(s));
      };
      walk_where_with_parent(
          root, wanted,
          [&](const core::Node& n, const core::Node& parent) { statement(n, parent, nullptr); },
          SIZE_MAX);
      return std::move(out_);
    }
    std::vector<const std::string*> recv_at;  // recv_at[d]: as the node at depth d has it
    walk_with_parent(
        root,
        [&](const core::Node& n, const core::Node& parent, size_t depth) {
          const std::string* recv = nullptr;
          if (receivers) {
            // In pre-order, the first `depth` entries belong to the node's ancestors. Shrinking to
            // that size drops what earlier siblings left, so back() is the parent's entry: a
            // function at depth 1 after a method sees only the root's null. The root has no
            // parent, hence the test on depth.
            recv_at.resize(depth);
            recv = receiver(Frame{n, parent, depth ? recv_at.back() : nullptr});
            recv_at.push_back(recv);
          }
          statement(n, parent, recv);
          return true;
        },
        SIZE_MAX);
    return std::move(out_);
  }

 private:
  // Gives the receiver name in force at this node and below. Anything but a method with a named
  // receiver passes on the parent's, so a function literal inside a method still sees the method's
  // variable.
  const std::string* receiver(const Frame& f) {
    if (!v_.receiver_method.has(f.node)) return f.recv;
    auto [type, name] = v_.shapes.receiver_type_name(field_child(f.node, v_.f_receiver));
    if (!name || name->empty()) return f.recv;
    receivers_.push_back(std::move(*name));
    return &receivers_.back();
  }

  // Handling a node does not stop the descent: `a = b = 1` gives one record for the whole and
  // another for `b = 1`.
  void statement(const core::Node& n, const core::Node& parent, const std::string* recv) {
    if (v_.assignments.has(n))
      assignment(n, parent, recv);
    else if (v_.cpp && v_.default_ctor(n))
      default_construction(n);
    else if (v_.python && v_.case_clause.has(n))
      case_clause(n);
  }

  void assignment(const core::Node& n, const core::Node& parent, const std::string* recv) {
    auto [target, value] = v_.shapes.parts(n);
    // A bare annotation (x: int) has no value: its type is no value taken by default.
    if (v_.python && value && value == field_child(n, v_.f_type)) value = core::Node();
    // Only Python drops a statement without a value. JavaScript's `let x;` goes on and binds x
    // with an empty rhs and kind unknown.
    if (v_.python && !value) return;
    // Go holds its function literal in a one-element value list; the literal is still a
    // declaration of its own.
    if (value && (v_.functionish.has(value) || v_.functionish.has(v_.shapes.peel_value_lists(value))))
      return;
    StatementRecord r;
    r.text = statement_text(n.bytes());
    std::string rhs;
    std::string_view kind;
    if (value) {
      // The type sits on the parent declaration, not on the init_declarator. It stays empty for
      // every other form, which leads to the plain branch below.
      core::Node type;
      if (v_.cpp && v_.init_declarator.has(n) && v_.bracket_lists.has(value) && parent)
        type = field_child(parent, v_.f_type);
      // A built-in type is not a type_identifier, so `int n(5)` keeps `(5)` as its rhs and is no
      // constructor call.
      if (type && v_.type_identifier.has(type)) {
        // Widget w(1, 2) and Widget w{1, 2} read as the constructor call Widget(1, 2).
        std::string collapsed = core::text::collapse(value.text());
        // Takes one character off each end, whichever bracket it is: `{1, 2}` becomes `1, 2`, and
        // `{}` becomes an empty argument list.
        std::string inner(core::text::cp_slice(collapsed, 1, -1));
        rhs = cut_statement_text(type.text() + "(" + inner + ")");
        kind = "call";
      } else {
        rhs = statement_text(value.bytes());
        kind = v_.shapes.kind(value);
      }
    } else {
      kind = "unknown";
    }
    bool aug = v_.augmented.has(n);
    // Some grammars, such as C's, use this one node type for both `=` and `+=`, so the operator
    // has to decide. Without an operator child it counts as plain.
    if (!aug && v_.assignment_expression.has(n)) {
      core::Node op = field_child(n, v_.f_operator);
      aug = op && op.bytes() != "=";
    }
    if (r.text.empty()) return;
    names_.clear();
    v_.shapes.target_names(target, names_);
    // Names are not paired with values: in `a, b = f(), g()` both get the whole `f(), g()`. rhs is
    // copied because the next name and the field need it too.
    for (std::string& name : names_) r.binds.push_back(Bind{std::move(name), rhs, kind, aug});
    r.start_byte = n.start_byte();
    r.line = n.line();
    if (auto field = v_.shapes.self_field_write(target, recv); field && !field->empty())
      r.field = Bind{std::move(*field), rhs, kind, aug};
    // A record with neither binds nor field is kept, as for `obj.x = v`.
    out_.push_back(std::move(r));
  }

  // `Widget w;` has no value to read, so the call it implies is written out as `Widget()`.
  void default_construction(const core::Node& n) {
    StatementRecord r;
    r.start_byte = n.start_byte();
    r.line = n.line();
    r.text = core::text::collapse(n.text());  // never cut
    r.binds.push_back(Bind{field_child(n, v_.default_ctor.f_declarator).text(),
                           field_child(n, v_.default_ctor.f_type).text() + "()", "call", false});
    out_.push_back(std::move(r));
  }

  void case_clause(const core::Node& n) {
    core::Node pattern = n.named_child_count() > 0 ? n.named_child(0) : core::Node();
    names_.clear();
    v_.shapes.capture_names(pattern, names_);
    // Alternatives repeat their captures, so `[a, b] | [b, a]` arrives as a, b, b, a and is cut to
    // a, b, in order of first sight.
    std::vector<std::string> unique;
    for (std::string& name : names_)
      if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(std::move(name));
    if (unique.empty()) return;
    StatementRecord r;
    r.start_byte = n.start_byte();
    r.line = n.line();
    // The text covers the whole clause, body included.
    r.text = statement_text(n.bytes());
    for (std::string& name : unique) r.binds.push_back(Bind{std::move(name), "", "unknown", false});
    out_.push_back(std::move(r));
  }

  const AssignVocabulary& v_;
  std::vector<StatementRecord> out_;
  std::vector<std::string> names_;
  std::deque<std::string> receivers_;  // stable addresses for the frames below a method
};

}  // namespace

// The grammar comes from the tree, while the language name selects the rules. scratch is declared
// first so that a vocabulary stored in it lasts until the walk ends.
std::vector<StatementRecord> find_assignments(const core::Node& root, std::string_view language) {
  if (!root) return {};
  std::unique_ptr<AssignVocabulary> scratch;
  const AssignVocabulary& v =
      vocabulary<AssignVocabulary>(language, root.tree()->language(), scratch);
  return Collector(v).run(root);
}

core::Value to_value(const Bind& b) {
  core::Value d = core::Value::new_dict();
  d["name"] = core::Value(b.name);
  d["rhs"] = core::Value(b.rhs);
  d["kind"] = core::Value(b.kind);
  if (b.aug) d["aug"] = core::Value(true);
  return d;
}

// Keys are added in the order readers see them. binds is present even when empty, field only when
// there is one.
core::Value to_value(const StatementRecord& r) {
  core::Value d = flow_entry_dict(r);
  core::Value binds = core::Value::new_list();
  for (const Bind& b : r.binds) binds.as_list().push_back(to_value(b));
  d["binds"] = binds;
  if (r.field) d["field"] = to_value(*r.field);
  return d;
}

}  // namespace strelka2
