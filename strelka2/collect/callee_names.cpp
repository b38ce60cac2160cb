/*
 * Reads a call node in two ways: which leaves name the callee, and what its arguments say. The
 * first is a depth-first walk with an explicit stack that steps around arguments, bodies and
 * computed receivers, noting whether a receiver was lost before the first name. The second finds
 * the argument container through the field or, failing that, by child type, then counts or prints
 * what it holds. Both take their symbol sets and field ids from a `CalleeVocabulary`; the
 * overloads without one look it up from the node's own grammar.
 */
#include "strelka2/collect/callee_names.h"

#include <algorithm>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {

namespace {

// The substring test takes in the many grammar variants, such as `type_identifier` and
// `field_identifier`; the fixed list adds names and receiver words that lack it.
bool is_name_leaf_type(std::string_view t) {
  if (t.find("identifier") != std::string_view::npos) return true;
  static constexpr std::string_view fixed[] = {
      "name", "this", "self", "super", "base", "constant",
      "instance_variable", "class_variable", "global_variable"};
  return std::find(std::begin(fixed), std::end(fixed), t) != std::end(fixed);
}

// Literal values that can stand as a method's receiver, in the grammars' own words. The
// method then belongs to the literal's type, never to a free function of its name.
constexpr std::string_view LITERAL_RECEIVER_TYPES[] = {
    "string", "concatenated_string", "chained_string", "string_literal", "raw_string_literal",
    "verbatim_string_literal", "interpreted_string_literal", "interpolated_string_expression",
    "character_literal", "char_literal", "rune_literal", "integer", "float", "number",
    "number_literal", "integer_literal", "int_literal", "float_literal", "real_literal",
    "decimal_integer_literal", "hex_integer_literal", "octal_integer_literal",
    "binary_integer_literal", "decimal_floating_point_literal", "hex_floating_point_literal",
    "list", "dictionary", "set", "tuple", "list_comprehension", "dictionary_comprehension",
    "set_comprehension", "array", "object", "hash", "array_expression"};

bool is_literal_receiver_type(std::string_view t) {
  return std::find(std::begin(LITERAL_RECEIVER_TYPES), std::end(LITERAL_RECEIVER_TYPES), t) !=
         std::end(LITERAL_RECEIVER_TYPES);
}

// The node must not be null, since its tree is read here; both callers test that first.
const CalleeVocabulary& vocabulary_for(const core::Node& n, std::unique_ptr<CalleeVocabulary>& scratch) {
  return vocabulary_of_grammar<CalleeVocabulary>(n.tree()->language(), scratch);
}

}  // namespace

// The language name is ignored: the sets follow from the grammar alone, which lets
// `vocabulary_for` work from a bare node. A receiver may sit in either of two fields, as
// JavaScript's subscript uses `object` and C++'s uses `argument`.
CalleeVocabulary::CalleeVocabulary(std::string_view, const TSLanguage* g)
    : grammar(g),
      argument_containers(SymbolSet::of(g, languages::ARGUMENT_CONTAINER_TYPES)),
      call_bodies(SymbolSet::of(g, languages::CALL_BODY_CONTAINER_TYPES)),
      opaque(SymbolSet::of(g, languages::CALLEE_OPAQUE_TYPES)),
      literals(SymbolSet::where(g, is_literal_receiver_type)),
      comments(SymbolSet::of(g, languages::COMMENT_NODE_TYPES)),
      index_nodes(SymbolSet::of(g, {"subscript_expression", "subscript", "index_expression"})),
      name_leaves(SymbolSet::where(g, is_name_leaf_type)),
      f_arguments(field_id(g, "arguments")),
      f_object(field_id(g, "object")),
      f_argument(field_id(g, "argument")) {}

// For `a().b()` the root call opens into the attribute and the argument list. The inner call `a()`
// comes up first, is opaque and gets reported, the dot is no name, and `b` becomes the one leaf,
// with `dropped` set. `out` is reset here, but `dropped_out` is only appended to.
void collect_identifier_nodes(const CalleeVocabulary& v, const core::Node& node, bool root,
                              std::vector<std::string>* dropped_out, CalleeLeaves& out) {
  out.leaves.clear();
  out.dropped = false;
  auto& stack = out.stack;
  stack.clear();
  auto report = [&](const core::Node& n) {
    if (!out.leaves.empty()) return;  // only a receiver before the first name counts
    out.dropped = true;
    if (dropped_out) dropped_out->emplace_back(n.type());
  };
  // The call's own arguments are never part of its name, whatever node holds them (a
  // Python generator argument stands there without an argument list around it).
  const core::Node own_arguments = field_child(node, v.f_arguments);
  stack.emplace_back(node, root);
  while (!stack.empty()) {
    auto [n, is_root] = stack.back();
    stack.pop_back();
    if (v.argument_containers.has(n) || v.call_bodies.has(n)) continue;
    if (own_arguments && n == own_arguments) continue;
    // An opaque node is skipped wherever it stands, a literal only while no name has been found.
    // The `is_named` test keeps a keyword token spelled like a literal type from counting as a
    // value.
    if (!is_root && (v.opaque.has(n) ||
                     (out.leaves.empty() && v.literals.has(n) && n.is_named()))) {
      report(n);
      continue;
    }
    // The receiver alone is followed, never the index, so `items[i].run()` in JavaScript gives
    // items and run without i.
    if (v.index_nodes.has(n)) {
      core::Node receiver = field_child(n, v.f_object);
      if (!receiver) receiver = field_child(n, v.f_argument);
      // An index node whose receiver sits in no known field hides the receiver just as
      // a computed value would: the bare remainder must not pass for a free call.
      if (receiver)
        stack.emplace_back(receiver, false);
      else
        report(n);
      continue;
    }
    if (!n.has_children()) {
      if (v.name_leaves.has(n)) out.leaves.push_back(n);
      continue;
    }
    out.kids.clear();
    out.reader.append(n, out.kids);
    // Pushing in reverse makes the leftmost child pop first. Document order is more than cosmetic
    // here: the tests on `leaves.empty()` take it to mean that nothing to the left was a name.
    for (size_t i = out.kids.size(); i-- > 0;) stack.emplace_back(out.kids[i], false);
  }
}

std::vector<core::Node> collect_identifier_nodes(const core::Node& node, bool _root,
                                                 std::vector<std::string>* dropped_out) {
  if (!node) return {};
  std::unique_ptr<CalleeVocabulary> scratch;
  const CalleeVocabulary& v = vocabulary_for(node, scratch);
  CalleeLeaves out;
  collect_identifier_nodes(v, node, _root, dropped_out, out);
  // The move is spelled out because a member of a local object is not moved by a plain return.
  return std::move(out.leaves);
}

namespace {

// The field wins over the child search and may hold something other than an argument list, so
// callers that care must test the type. Null when neither finds anything.
core::Node argument_container(const CalleeVocabulary& v, const core::Node& call_node) {
  core::Node container = field_child(call_node, v.f_arguments);
  if (!container)
    container = first_child_where(call_node, [&](const core::Node& ch) {
      return v.argument_containers.has(ch);
    });
  return container;
}

}  // namespace

// An empty list gives 0, which differs from the -1 of a call without a container. Comments are
// named children in these trees and have to be left out: `f(a, # note` followed by `b)` counts 2.
int32_t call_arg_count(const CalleeVocabulary& v, const core::Node& call_node) {
  core::Node container = argument_container(v, call_node);
  if (!container) return -1;
  int32_t n = 0;
  container.for_each_named_child([&](const core::Node& arg) {
    if (!v.comments.has(arg)) ++n;
  });
  return n;
}

std::optional<std::string> call_args_text(const CalleeVocabulary& v, const core::Node& call_node) {
  core::Node container = argument_container(v, call_node);
  if (!container) return std::nullopt;
  if (!v.argument_containers.has(container)) {
    // A lone parenthesized argument in the arguments field, such as a generator: the
    // one argument is the text inside its parentheses.
    uint32_t count = container.child_count();
    // With fewer than two children there cannot be a separate opening and closing token, so both
    // stay null and the general path below takes over.
    core::Node open = count >= 2 ? container.child(0) : core::Node();
    core::Node close = count >= 2 ? container.child(count - 1) : core::Node();
    if (open && close && open.type() == "(" && close.type() == ")") {
      std::string_view src = container.tree()->source();
      std::string piece = core::text::collapse(core::text::decode_replace(
          src.substr(open.end_byte(), close.start_byte() - open.end_byte())));
      if (piece.empty()) return std::nullopt;
      piece = core::text::cap_with_mark(piece, ARG_MAX_CHARS, ARG_MAX_CHARS - 1, "\u2026");
      return core::text::cap_with_mark(piece, ARGS_MAX_CHARS, ARGS_MAX_CHARS - 1, "\u2026");
    }
  }
  std::string joined;
  bool first = true;
  container.for_each_named_child([&](const core::Node& arg) {
    if (v.comments.has(arg)) return;
    std::string piece = core::text::collapse(arg.text());
    // The separator depends on `first` rather than on `joined` being empty, so an argument that
    // collapses to nothing still keeps its place.
    if (!first) joined += ", ";
    first = false;
    joined += core::text::cap_with_mark(piece, ARG_MAX_CHARS, ARG_MAX_CHARS - 1, "\u2026");
  });
  if (joined.empty()) return std::nullopt;
  // A text over the limit is cut to one character less, leaving room for the mark, so the result
  // never exceeds the limit. The joined text is capped separately because several short arguments
  // can pass it together.
  return core::text::cap_with_mark(joined, ARGS_MAX_CHARS, ARGS_MAX_CHARS - 1, "\u2026");
}

std::optional<std::string> call_args_text(const core::Node& call_node) {
  if (!call_node) return std::nullopt;
  std::unique_ptr<CalleeVocabulary> scratch;
  return call_args_text(vocabulary_for(call_node, scratch), call_node);
}

}  // namespace strelka2
