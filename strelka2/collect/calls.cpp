/*
 * Turns a syntax tree into call records in pre-order. A symbol filter lets through call nodes,
 * Ruby's `super` and C++ declarations, and the visitor treats each kind in its own branch. Call
 * nodes go through the callee and argument readers with one reused leaf buffer; the other two
 * kinds get a bare record holding a path and a position. `to_value` then turns a record into a
 * dictionary.
 */
#include "strelka2/collect/calls.h"

#include <memory>

#include "languages/tables.h"
#include "strelka2/collect/callee_names.h"
#include "strelka2/collect/tree_walk.h"
#include "strelka2/constants.h"

namespace strelka2 {

namespace {

// Holds the callee reader's vocabulary as well, so one lookup serves both the walk and the two
// readers.
struct CallVocabulary {
  CallVocabulary(std::string_view language, const TSLanguage* g);
  const TSLanguage* grammar;
  CalleeVocabulary callee;
  CppDefaultCtorShape default_ctor;
  bool any_calls = false;
  bool ruby, cpp, arity, python;
  SymbolSet calls;  // the call node type and the constructor-call types
  SymbolSet assignment, super, ruby_call, declaration, init_declarator, bracket_lists;
  SymbolSet attribute, identifier;
  TSFieldId f_left, f_method, f_value, f_function, f_object;
};

CallVocabulary::CallVocabulary(std::string_view language, const TSLanguage* g)
    : grammar(g),
      callee(language, g),
      default_ctor(g),
      ruby(language == "ruby"),
      cpp(language == "cpp"),
      arity(overloads_by_arity(language)),
      python(language == "python"),
      assignment(SymbolSet::one(g, "assignment")),
      super(SymbolSet::one(g, "super")),
      ruby_call(SymbolSet::one(g, "call")),
      declaration(SymbolSet::one(g, "declaration")),
      init_declarator(SymbolSet::one(g, "init_declarator")),
      bracket_lists(SymbolSet::of(g, {"argument_list", "initializer_list"})),
      attribute(SymbolSet::one(g, "attribute")),
      identifier(SymbolSet::one(g, "identifier")),
      f_left(field_id(g, "left")),
      f_method(field_id(g, "method")),
      f_value(field_id(g, "value")),
      f_function(field_id(g, "function")),
      f_object(field_id(g, "object")) {
  // The call types come from two tables keyed by the exact language name, and a language may be in
  // either, both or neither. That is why `calls` is filled here rather than in the initializer
  // list.
  std::vector<std::string_view> types;
  if (const languages::Name* call = languages::CALL_NODE_TYPES.find(language))
    types.push_back(*call);
  if (const languages::NameSet* ctors = languages::CONSTRUCTOR_CALL_NODE_TYPES.find(language))
    types.insert(types.end(), ctors->begin(), ctors->end());
  any_calls = !types.empty();
  calls = SymbolSet::of(g, types);
}

}  // namespace

CppDefaultCtorShape::CppDefaultCtorShape(const TSLanguage* g)
    : type_identifier(SymbolSet::one(g, "type_identifier")),
      identifier(SymbolSet::one(g, "identifier")),
      f_type(field_id(g, "type")),
      f_declarator(field_id(g, "declarator")) {}

// Looks up the symbols and fields again on each call; `find_calls` uses the shape stored in its
// vocabulary instead.
bool _cpp_default_ctor(const core::Node& n) {
  if (!n) return false;
  return CppDefaultCtorShape(n.tree()->language())(n);
}

std::vector<CallRecord> find_calls(const core::Node& root, std::string_view language) {
  std::vector<CallRecord> out;
  if (!root) return out;
  std::unique_ptr<CallVocabulary> scratch;
  const CallVocabulary& v =
      vocabulary<CallVocabulary>(language, root.tree()->language(), scratch);
  // Without call types the walk is not even started.
  if (!v.any_calls) return out;

  CalleeLeaves leaves;
  // Python's super().m(): the receiver is a call, yet it names the bases of the enclosing
  // class as the word super does elsewhere.
  auto python_super = [&](const core::Node& call) {
    // Follows `super().save()` inward: the function is the attribute, its object is the call
    // `super()`, and that call's function is the identifier super. A step that does not fit yields
    // a null node, which makes the answer false.
    core::Node fn = field_child(call, v.f_function);
    core::Node obj = fn && v.attribute.has(fn) ? field_child(fn, v.f_object) : core::Node();
    core::Node inner = obj && v.calls.has(obj) ? field_child(obj, v.f_function) : core::Node();
    return inner && v.identifier.has(inner) && inner.text() == "super";
  };
  auto bare_record = [&](const core::Node& n, std::string path) {
    CallRecord r;
    r.callee_path = std::move(path);
    r.start_byte = n.start_byte();
    r.line = n.line();
    out.push_back(std::move(r));
  };

  auto may_record = [&](TSSymbol s) {
    return v.calls.has(s) || (v.ruby && v.super.has(s)) || (v.cpp && v.declaration.has(s));
  };
  walk_where_with_parent(root, may_record, [&](const core::Node& n, const core::Node& parent) {
    if (v.calls.has(n)) {
      // Ruby's `obj.name = v` calls the method `name=`, so a call on the left of an assignment
      // gets the sign appended. `obj.name += 1` has a different parent type and stays `obj.name`.
      bool setter = v.ruby && parent && v.assignment.has(parent) &&
                    field_child(parent, v.f_left) == n;
      collect_identifier_nodes(v.callee, n, true, nullptr, leaves);
      // No name means no record, but the walk still goes on below: `f()()` is recorded once,
      // through its inner call.
      if (leaves.leaves.empty()) return;
      CallRecord r;
      for (size_t i = 0; i < leaves.leaves.size(); ++i) {
        if (i) r.callee_path += '.';
        r.callee_path += leaves.leaves[i].text();
      }
      if (setter) r.callee_path += '=';
      r.start_byte = n.start_byte();
      r.line = n.line();
      r.recv_dropped = leaves.dropped;
      // `super().save()` arrives here as the single leaf save with its receiver dropped. It leaves
      // as `super.save` with the flag cleared, since the receiver is known after all.
      if (v.python && leaves.dropped && leaves.leaves.size() == 1 && python_super(n)) {
        r.callee_path.insert(0, "super.");
        r.recv_dropped = false;
      }
      r.args = call_args_text(v.callee, n);
      if (v.arity) r.argc = call_arg_count(v.callee, n);
      out.push_back(std::move(r));
    } else if (v.ruby && v.super.has(n)) {
      // In `super(x)` the word is the method of a call node that the first branch has already
      // recorded; a second record here would count it twice.
      bool is_method = parent && v.ruby_call.has(parent) && field_child(parent, v.f_method) == n;
      if (!is_method) bare_record(n, "super");
    } else if (v.cpp && v.declaration.has(n)) {
      if (v.default_ctor(n)) {
        bare_record(n, field_child(n, v.default_ctor.f_type).text());
      } else {
        // Covers `Widget w(1)`, `Widget w{1}` and `Widget w = {1, 2}`, whose initial value is a
        // bracketed list. In `Widget w = Widget(1)` the value is a call with a record of its own,
        // so the declaration adds none.
        core::Node type = field_child(n, v.default_ctor.f_type);
        core::Node decl = field_child(n, v.default_ctor.f_declarator);
        if (type && v.default_ctor.type_identifier.has(type) && decl &&
            v.init_declarator.has(decl)) {
          core::Node value = field_child(decl, v.f_value);
          if (value && v.bracket_lists.has(value)) bare_record(n, type.text());
        }
      }
    }
  });
  return out;
}

// The optional keys are left out rather than written as false or null, and `argc` is not exported.
core::Value to_value(const CallRecord& r) {
  core::Value d = core::Value::new_dict();
  d["callee_path"] = core::Value(r.callee_path);
  d["start_byte"] = core::Value(r.start_byte);
  d["line"] = core::Value(r.line);
  if (r.recv_dropped) d["_recv_dropped"] = core::Value(true);
  if (r.args) d["args"] = core::Value(*r.args);
  return d;
}

}  // namespace strelka2
