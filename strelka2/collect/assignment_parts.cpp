/*
 * Picks assignments and case patterns apart by grammar node type: target and value, the kind of
 * the value, the names bound, and writes to a field of the current object. AssignShapes resolves
 * the language tables into symbol sets and field ids for one grammar when it is built, and its
 * methods then test nodes against those ids, so a node must come from that same grammar. The free
 * functions at the end answer for a null node themselves, then look up the AssignShapes for the
 * node's grammar and forward to it.
 */
#include "strelka2/collect/assignment_parts.h"

#include <algorithm>
#include <memory>

#include "languages/tables.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

// Reaching this bound is not an error: with nine nested single-child wrappers, unwrap() stops
// after eight steps and returns the ninth, still wrapped.
constexpr int kUnwrapSteps = 8;
constexpr int kReceiverTypeSteps = 8;

// The node must not be null, because its tree is read to find the grammar. `scratch` belongs to
// the caller so that anything the lookup stores there outlives the returned reference.
const AssignShapes& shapes_of(const core::Node& n, std::unique_ptr<AssignShapes>& scratch) {
  return vocabulary_of_grammar<AssignShapes>(n.tree()->language(), scratch);
}

}  // namespace

// Types absent from the kind table read as "expr", and types without an unpack field read as -1,
// which target_names() takes as "no such field".
AssignShapes::AssignShapes(std::string_view language, const TSLanguage* g)
    : grammar(g),
      unwrap_(SymbolSet::of(g, languages::RHS_UNWRAP_TYPES)),
      first_child_(SymbolSet::of(g, languages::RHS_FIRST_CHILD_TYPES)),
      kind_(g, "expr"),
      leaf_names_(SymbolSet::where(g, [](std::string_view t) {
        static constexpr std::string_view fixed[] = {"identifier", "field_identifier",
                                                     "property_identifier", "constant",
                                                     "class_variable", "global_variable"};
        return std::find(std::begin(fixed), std::end(fixed), t) != std::end(fixed) ||
               languages::UNPACK_LEAF_TYPES.contains(t);
      })),
      declarator_wrappers_(SymbolSet::of(
          g, {"pointer_declarator", "reference_declarator", "array_declarator",
              "function_declarator", "parenthesized_declarator"})),
      unpack_targets_(SymbolSet::of(g, languages::UNPACK_TARGET_TYPES)),
      unpack_value_field_(g, -1),
      class_pattern_(SymbolSet::one(g, "class_pattern")),
      case_containers_(SymbolSet::of(g, {"case_pattern", "list_pattern", "tuple_pattern",
                                         "union_pattern", "dict_pattern", "splat_pattern"})),
      dotted_name_(SymbolSet::one(g, "dotted_name")),
      as_pattern_(SymbolSet::one(g, "as_pattern")),
      keyword_pattern_(SymbolSet::one(g, "keyword_pattern")),
      identifier_(SymbolSet::one(g, "identifier")),
      selector_expression_(SymbolSet::one(g, "selector_expression")),
      instance_variable_(SymbolSet::one(g, "instance_variable")),
      type_identifier_(SymbolSet::one(g, "type_identifier")),
      f_declarator_(field_id(g, "declarator")),
      f_value_(field_id(g, "value")),
      f_operand_(field_id(g, "operand")),
      f_field_(field_id(g, "field")),
      f_type_(field_id(g, "type")),
      f_name_(field_id(g, "name")) {
  // Table order is kept because it is the priority: parts() takes the first field that has a
  // child.
  for (std::string_view f : languages::ASSIGN_TARGET_FIELDS) target_fields_.push_back(field_id(g, f));
  for (std::string_view f : languages::ASSIGN_VALUE_FIELDS) value_fields_.push_back(field_id(g, f));
  for (const auto& e : languages::RHS_KIND) kind_.set(g, e.key, e.value);
  for (const auto& e : languages::UNPACK_VALUE_FIELD)
    unpack_value_field_.set(g, e.key, static_cast<int>(field_id(g, e.value)));
  // Go and Ruby are matched before the table, so a table row for either would have no effect.
  if (language == "go") {
    self_rule_ = SelfRule::go;
  } else if (language == "ruby") {
    self_rule_ = SelfRule::ruby;
  } else if (const auto* row = languages::SELF_MEMBER_CONFIG.find(language)) {
    self_rule_ = SelfRule::member;
    self_row_ = *row;
    self_member_ = SymbolSet::one(g, self_row_->member);
    self_object_ = field_id(g, self_row_->object_field);
    self_field_ = field_id(g, self_row_->field_field);
  }
}

// Named fields come first, position second. A value found by field ends the search even if no
// target was found, so the first half of the result can be null; either half can be, and callers
// must check both.
std::pair<core::Node, core::Node> AssignShapes::parts(const core::Node& n) const {
  core::Node target, value;
  for (TSFieldId f : target_fields_)
    if ((target = field_child(n, f))) break;
  for (TSFieldId f : value_fields_)
    if ((value = field_child(n, f))) break;
  if (value) return {target, value};
  // With a target but no value field, the value is taken from position only when exactly one other
  // named child exists. Two others, say a type and an initialiser, are ambiguous and leave the
  // value null.
  if (target) {
    core::Node other;
    int others = 0;
    n.for_each_named_child([&](const core::Node& c) {
      if (c == target) return;
      ++others;
      other = c;
    });
    if (others == 1) value = other;
  } else if (n.named_child_count() == 2) {
    // Neither field matched, so exactly two named children are read as target then value; with any
    // other count both stay null.
    target = n.named_child(0);
    value = n.named_child(1);
  }
  return {target, value};
}

// Types in the first set are entered only when they hold a single child, so a list of two values
// stays whole. Types in the second set are entered through their first child however many follow.
core::Node AssignShapes::unwrap(core::Node value) const {
  for (int step = 0; step < kUnwrapSteps && value; ++step) {
    if (unwrap_.has(value) && value.named_child_count() == 1)
      value = value.named_child(0);
    else if (first_child_.has(value) && value.named_child_count() >= 1)
      value = value.named_child(0);
    else
      break;
  }
  return value;
}

// Follows just the single-child rule of unwrap(), so a node that unwrap() would enter by its first
// child alone is returned intact.
core::Node AssignShapes::peel_value_lists(core::Node value) const {
  for (int step = 0; step < kUnwrapSteps && value && unwrap_.has(value) &&
                     value.named_child_count() == 1;
       ++step)
    value = value.named_child(0);
  return value;
}

// "unknown" means there was no value at all; a value whose type has no table entry gets the
// default "expr" instead.
std::string_view AssignShapes::kind(const core::Node& value) const {
  core::Node u = unwrap(value);
  if (!u) return "unknown";
  return kind_.get(u);
}

// Appends names in source order, walking with an explicit stack. A node that fits none of the
// branches is dropped along with its subtree, so its inner identifiers are not reported as bound
// names.
void AssignShapes::target_names(const core::Node& target, std::vector<std::string>& out) const {
  std::vector<core::Node> stack;
  if (target) stack.push_back(target);
  while (!stack.empty()) {
    core::Node n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (leaf_names_.has(n)) {
      out.push_back(n.text());
    } else if (declarator_wrappers_.has(n)) {
      core::Node inner = field_child(n, f_declarator_);
      // Some wrappers carry no declarator field, and their first named child stands in for it.
      if (!inner) inner = n.named_child(0);
      if (inner) stack.push_back(inner);
    } else if (int f = unpack_value_field_.get(n); f >= 0) {
      // Only this field's child is followed, so siblings such as a key add no name. The child may
      // be null, which the check after the pop absorbs.
      stack.push_back(field_child(n, static_cast<TSFieldId>(f)));
    } else if (unpack_targets_.has(n)) {
      size_t base = stack.size();
      append_children(n, stack);
      // Only the newly added children are reversed: a, b, c becomes c, b, a, so a is popped first,
      // while entries below `base` keep their order.
      std::reverse(stack.begin() + static_cast<long>(base), stack.end());
    }
  }
}

void AssignShapes::capture_names(const core::Node& pattern, std::vector<std::string>& out) const {
  // (node, true): emit the node's text as it stands; (node, false): read it as a pattern.
  std::vector<std::pair<core::Node, bool>> stack;
  std::vector<core::Node> kids;
  auto push_named = [&](const core::Node& n, size_t skip) {
    kids.clear();
    append_named_children(n, kids);
    // Pushed last to first so that they pop in source order. Counting down to `skip` also copes
    // with an empty list: the loop simply does not run.
    for (size_t i = kids.size(); i > skip; --i) stack.emplace_back(kids[i - 1], false);
  };
  if (pattern) stack.emplace_back(pattern, false);
  while (!stack.empty()) {
    auto [n, emit] = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (emit || identifier_.has(n)) {
      out.push_back(n.text());
    } else if (class_pattern_.has(n)) {
      // The first named child is the class being matched, not a capture: Point(x, y) yields x and
      // y.
      push_named(n, 1);
    } else if (case_containers_.has(n)) {
      push_named(n, 0);
    } else if (dotted_name_.has(n)) {
      // A lone identifier captures, but a dotted path such as Color.RED is a value to compare with
      // and binds nothing.
      if (n.named_child_count() == 1) {
        core::Node only = n.named_child(0);
        if (identifier_.has(only)) out.push_back(only.text());
      }
    } else if (as_pattern_.has(n)) {
      kids.clear();
      append_named_children(n, kids);
      // The alias goes on the stack before the inner pattern and so comes out after it: `[a, b] as
      // c` yields a, b, c.
      if (kids.size() >= 2 && identifier_.has(kids.back())) stack.emplace_back(kids.back(), true);
      if (!kids.empty()) stack.emplace_back(kids.front(), false);
    } else if (keyword_pattern_.has(n)) {
      stack.emplace_back(field_child(n, f_value_), false);
    }
  }
}

// Returns the bare field name when the target is a field of the current object, else nullopt.
// `recv` matters just to the Go rule, where the receiver's name differs from method to method;
// without it that rule finds nothing.
std::optional<std::string> AssignShapes::self_field_write(const core::Node& target,
                                                          const std::string* recv) const {
  if (!target) return std::nullopt;
  switch (self_rule_) {
    case SelfRule::none:
      return std::nullopt;
    case SelfRule::go: {
      core::Node t = unwrap(target);
      if (!recv || !t || !selector_expression_.has(t)) return std::nullopt;
      core::Node operand = field_child(t, f_operand_);
      // The whole operand text is compared, so with receiver s, `s.count` gives "count", but
      // `s.a.b` has operand "s.a" and gives nothing.
      if (!operand || operand.text() != *recv) return std::nullopt;
      core::Node field = field_child(t, f_field_);
      if (!field) return std::nullopt;
      return field.text();
    }
    case SelfRule::ruby: {
      if (!instance_variable_.has(target)) return std::nullopt;
      std::string name = target.text();
      // Drops the sigil so that `@count` is reported as "count", in the same bare form as the
      // other rules.
      if (!name.empty() && name[0] == '@') name.erase(0, 1);
      return name;
    }
    case SelfRule::member: {
      if (!self_member_.has(target)) return std::nullopt;
      core::Node object = field_child(target, self_object_);
      if (!object) return std::nullopt;
      std::string object_text = object.text();
      const auto& names = self_row_->self_names;
      if (std::find(names.begin(), names.end(), object_text) == names.end()) return std::nullopt;
      core::Node field = field_child(target, self_field_);
      if (!field) return std::nullopt;
      return field.text();
    }
  }
  return std::nullopt;
}

// Returns the type name, then the receiver's name, from the first parameter that leads to a type
// identifier: `(s *Server)` gives "Server" and "s". An unnamed receiver still gives its type, with
// nullopt for the name.
std::pair<std::optional<std::string>, std::optional<std::string>> AssignShapes::receiver_type_name(
    const core::Node& recv_node) const {
  if (!recv_node) return {};
  std::vector<core::Node> params;
  append_named_children(recv_node, params);
  for (const core::Node& param : params) {
    core::Node t = field_child(param, f_type_);
    if (!t) t = param;
    for (int step = 0; step < kReceiverTypeSteps && t && !type_identifier_.has(t); ++step) {
      // A type field is preferred over the first named child, so each step goes towards the base
      // type; a pointer type without that field is entered through its child.
      core::Node next = field_child(t, f_type_);
      if (!next) next = t.named_child_count() > 0 ? t.named_child(0) : core::Node();
      t = next;
    }
    if (t && type_identifier_.has(t)) {
      core::Node name = field_child(param, f_name_);
      return {t.text(), name ? std::optional<std::string>(name.text()) : std::nullopt};
    }
  }
  return {};
}

std::pair<core::Node, core::Node> _assign_parts(const core::Node& n) {
  if (!n) return {};
  std::unique_ptr<AssignShapes> scratch;
  return shapes_of(n, scratch).parts(n);
}

core::Node _rhs_unwrap(const core::Node& value) {
  if (!value) return value;
  std::unique_ptr<AssignShapes> scratch;
  return shapes_of(value, scratch).unwrap(value);
}

std::string_view _rhs_kind(const core::Node& value) {
  if (!value) return "unknown";
  std::unique_ptr<AssignShapes> scratch;
  return shapes_of(value, scratch).kind(value);
}

std::vector<std::string> _simple_target_names(const core::Node& target) {
  std::vector<std::string> out;
  if (!target) return out;
  std::unique_ptr<AssignShapes> scratch;
  shapes_of(target, scratch).target_names(target, out);
  return out;
}

std::vector<std::string> _match_case_capture_names(const core::Node& node) {
  std::vector<std::string> out;
  if (!node) return out;
  std::unique_ptr<AssignShapes> scratch;
  shapes_of(node, scratch).capture_names(node, out);
  return out;
}

// Takes the language by name because the constructor picks the self rule from that name.
std::optional<std::string> _self_field_write(const core::Node& target, std::string_view language,
                                             const std::optional<std::string>& recv) {
  if (!target) return std::nullopt;
  std::unique_ptr<AssignShapes> scratch;
  const AssignShapes& s = vocabulary<AssignShapes>(language, target.tree()->language(), scratch);
  return s.self_field_write(target, recv ? &*recv : nullptr);
}

std::pair<std::optional<std::string>, std::optional<std::string>> _receiver_type_name(
    const core::Node& recv_node) {
  if (!recv_node) return {};
  std::unique_ptr<AssignShapes> scratch;
  return shapes_of(recv_node, scratch).receiver_type_name(recv_node);
}

}  // namespace strelka2
