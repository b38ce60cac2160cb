// The `languages` module: the language tables as host objects, built from the C++ data in
// the module body's order. Rows that the tables share are one host object; every other
// table, set and map is a fresh object.
#include <pybind11/pybind11.h>

#include <string_view>
#include <unordered_map>

#include "languages/tables.h"

namespace py = pybind11;
using namespace languages;

namespace {

// The length is passed because a string_view need not end in a NUL. The bytes must be valid UTF-8,
// since the host string is decoded from them.
py::str to_py(std::string_view s) { return py::str(s.data(), s.size()); }
// Only a missing value becomes None; a present but empty string stays an empty host string. Both
// arms are wrapped in py::object so that the conditional has one type.
py::object to_py(const OptName& s) { return s ? py::object(to_py(*s)) : py::object(py::none()); }
// Overload resolution prefers bool for a raw string literal, because pointer to bool is a built-in
// conversion and string_view a user-defined one. Pass a string_view when text is meant.
py::bool_ to_py(bool b) { return py::bool_(b); }

py::set to_py(const NameSet& names) {
  py::set out;
  for (std::string_view n : names) out.add(to_py(n));
  return out;
}

// The tuple keeps the list's order and is empty for an empty list. Its slots start out unset, so
// the loop has to fill each one before the tuple is handed on.
py::tuple to_py(NameList names) {
  py::tuple out(names.size());
  for (size_t i = 0; i < names.size(); ++i) out[i] = to_py(names[i]);
  return out;
}

// Consumers read this pair by position: method type first, then receiver field.
py::tuple to_py(const ReceiverMethod& r) {
  return py::make_tuple(to_py(r.method_type), to_py(r.receiver_field));
}

py::dict to_py(const CallImportRow& r) {
  py::dict out;
  out["call"] = to_py(r.call);
  out["callee_field"] = to_py(r.callee_field);
  out["names"] = to_py(r.names);
  return out;
}

// Nested maps convert by recursion, so a map of maps becomes a dict of dicts. Overloads for value
// types must be declared above this template: they are not in the namespaces that
// argument-dependent lookup searches, so only those visible here are found.
template <class V>
py::dict to_py(const NameMap<V>& map) {
  py::dict out;
  // Iteration follows the table's own rows, not the sorted index, and a dict keeps insertion
  // order. Rows written as "b", "a" therefore come out as "b", "a".
  for (const Entry<V>& e : map) out[to_py(e.key)] = to_py(e.value);
  return out;
}

py::tuple to_py(std::span<const BaseTextField> fields) {
  py::tuple out(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    out[i] = py::make_tuple(to_py(fields[i].field), to_py(fields[i].keyword));
  }
  return out;
}

py::tuple to_py(std::span<const MixinShape> shapes) {
  py::tuple out(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    const MixinShape& s = shapes[i];
    out[i] = py::make_tuple(to_py(s.body_field), to_py(s.call_type), to_py(s.method_field),
                            to_py(s.arguments_field), to_py(s.method_names));
  }
  return out;
}

py::tuple to_py(std::span<const EmbedShape> shapes) {
  py::tuple out(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    const EmbedShape& s = shapes[i];
    // A missing name or type field becomes None, so the tuple keeps three slots and the positions
    // stay fixed.
    out[i] = py::make_tuple(to_py(s.member_type), to_py(s.name_field), to_py(s.type_field));
  }
  return out;
}

// One row object per C++ row: a row that several keys point at stays one host object.
template <class Row, class Build>
py::dict shared_rows(const NameMap<const Row*>& map, Build build) {
  // Rows are told apart by address, not content: two equal rows stored separately give two dicts.
  // With three keys pointing at one row, build runs once and all three keys hold the same dict, so
  // a change made through one shows through the others.
  std::unordered_map<const Row*, py::dict> made;
  py::dict out;
  for (const Entry<const Row*>& e : map) {
    auto it = made.find(e.value);
    // The row pointer is dereferenced without a check, so a map passed here must hold no null
    // pointers.
    if (it == made.end()) it = made.emplace(e.value, build(*e.value)).first;
    out[to_py(e.key)] = it->second;
  }
  return out;
}

py::dict mention_row(const MentionRow& row, const py::object& js_pattern_types) {
  using K = MentionKey;
  py::dict out;
  // The row's key list decides both which entries exist and their order. A field that holds its
  // default but is not listed leaves no entry in the dict.
  for (MentionKey key : row.keys) {
    // This starts as a null handle, not None, and the switch has no default. A new MentionKey
    // therefore needs its own case, or a null would reach the dict.
    py::object value;
    switch (key) {
      case K::read_leaf: value = to_py(row.read_leaf); break;
      case K::bind_leaf_extra: value = to_py(row.bind_leaf_extra); break;
      case K::member: value = to_py(row.member); break;
      case K::member_object_field: value = to_py(row.member_object_field); break;
      case K::receiver_skip: value = to_py(row.receiver_skip); break;
      case K::member_strip_re: value = to_py(row.member_strip_re); break;
      case K::call: value = to_py(row.call); break;
      case K::call_callee_field: value = to_py(row.call_callee_field); break;
      case K::fn: value = to_py(row.fn); break;
      case K::fn_type_nodes: value = to_py(row.fn_type_nodes); break;
      case K::klass: value = to_py(row.klass); break;
      case K::klass_body_field: value = to_py(row.klass_body_field); break;
      case K::skip_subtree: value = to_py(row.skip_subtree); break;
      case K::imports: value = to_py(row.imports); break;
      case K::assign: value = to_py(row.assign); break;
      case K::assign_target_field: value = to_py(row.assign_target_field); break;
      case K::declarator: value = to_py(row.declarator); break;
      case K::declarator_target_field: value = to_py(row.declarator_target_field); break;
      case K::for_: value = to_py(row.for_); break;
      case K::for_target_field: value = to_py(row.for_target_field); break;
      case K::store_patterns:
        // The JavaScript row stores the _JS_PATTERN_TYPES set itself.
        if (!row.store_patterns.empty() && row.store_patterns.data() == JS_PATTERN_TYPES.data()) {
          // The match is on the storage pointer, so a set with equal names stored elsewhere is
          // still converted afresh. The emptiness test keeps two empty sets with null pointers
          // from counting as the same one.
          value = js_pattern_types;
        } else {
          value = to_py(row.store_patterns);
        }
        break;
      case K::store_reset: value = to_py(row.store_reset); break;
      case K::shorthand_read: value = to_py(row.shorthand_read); break;
      case K::param_containers: value = to_py(row.param_containers); break;
      case K::param_fields: value = to_py(row.param_fields); break;
      case K::bind_stmt: value = to_py(row.bind_stmt); break;
      case K::catch_: value = to_py(row.catch_); break;
    }
    // The spelling comes from mention_key_name because some enumerators, such as for_ and catch_,
    // differ from the host's key.
    out[to_py(mention_key_name(key))] = value;
  }
  return out;
}

py::dict self_member_row(const SelfMemberRow& row) {
  py::dict out;
  out["member"] = to_py(row.member);
  out["object_field"] = to_py(row.object_field);
  out["field_field"] = to_py(row.field_field);
  out["self_names"] = to_py(row.self_names);
  return out;
}

py::dict import_row(const ImportRow& row) {
  // None means the row has no parameters at all; parameters with no member set would give an empty
  // dict instead.
  py::object params = py::none();
  if (row.params) {
    const ImportParams& p = *row.params;
    py::dict d;
    if (p.pattern) d["pattern"] = to_py(*p.pattern);
    // The test asks whether a value is present, not whether it is true, so a stored false is still
    // written as False. The same holds for alias_eq.
    if (p.all) d["all"] = to_py(*p.all);
    if (p.prefixes) d["prefixes"] = to_py(*p.prefixes);
    if (p.suffix) d["suffix"] = to_py(*p.suffix);
    if (p.alias_eq) d["alias_eq"] = to_py(*p.alias_eq);
    params = d;
  }
  py::dict out;
  // The targets entry is a pair even without parameters, its second slot then being None. An
  // absent bindings value is treated differently: its key is left out.
  out["targets"] = py::make_tuple(to_py(row.strategy), params);
  if (row.bindings) out["bindings"] = to_py(*row.bindings);
  return out;
}

}  // namespace

// The name given here must match the file name of the built extension, or the host cannot find its
// init function. An exception thrown in the body makes the import fail.
PYBIND11_MODULE(languages, m) {
  py::module_ re = py::module_::import("re");

  m.attr("EXTENSION_TO_LANGUAGE") = to_py(EXTENSION_TO_LANGUAGE);
  m.attr("CALL_NODE_TYPES") = to_py(CALL_NODE_TYPES);
  m.attr("CONSTRUCTOR_CALL_NODE_TYPES") = to_py(CONSTRUCTOR_CALL_NODE_TYPES);
  m.attr("ARGUMENT_CONTAINER_TYPES") = to_py(ARGUMENT_CONTAINER_TYPES);
  m.attr("CALL_BODY_CONTAINER_TYPES") = to_py(CALL_BODY_CONTAINER_TYPES);
  m.attr("IMPLICIT_THIS_LANGS") = to_py(IMPLICIT_THIS_LANGS);
  m.attr("SHARED_NAMESPACE_LANGS") = to_py(SHARED_NAMESPACE_LANGS);
  // The inner maps hold optional names, so a parameter node type without a default field maps to
  // None.
  m.attr("PARAM_DEFAULT_NODES") = to_py(PARAM_DEFAULT_NODES);
  m.attr("KWARG_SEPARATORS") = to_py(KWARG_SEPARATORS);
  m.attr("CALLEE_OPAQUE_TYPES") = to_py(CALLEE_OPAQUE_TYPES);
  m.attr("DEFAULT_SKIP_DIRS") = to_py(DEFAULT_SKIP_DIRS);
  m.attr("ASSIGNMENT_NODE_TYPES") = to_py(ASSIGNMENT_NODE_TYPES);
  m.attr("AUGMENTED_ASSIGN_NODE_TYPES") = to_py(AUGMENTED_ASSIGN_NODE_TYPES);
  m.attr("_FUNCTIONISH_RHS") = to_py(FUNCTIONISH_RHS);
  m.attr("_RHS_KIND") = to_py(RHS_KIND);
  m.attr("_RHS_UNWRAP_TYPES") = to_py(RHS_UNWRAP_TYPES);
  m.attr("_RHS_FIRST_CHILD_TYPES") = to_py(RHS_FIRST_CHILD_TYPES);
  m.attr("_ASSIGN_TARGET_FIELDS") = to_py(ASSIGN_TARGET_FIELDS);
  m.attr("_ASSIGN_VALUE_FIELDS") = to_py(ASSIGN_VALUE_FIELDS);
  m.attr("_UNPACK_TARGET_TYPES") = to_py(UNPACK_TARGET_TYPES);
  m.attr("_UNPACK_LEAF_TYPES") = to_py(UNPACK_LEAF_TYPES);
  m.attr("_UNPACK_VALUE_FIELD") = to_py(UNPACK_VALUE_FIELD);
  m.attr("FLOW_FULL_NODE_TYPES") = to_py(FLOW_FULL_NODE_TYPES);
  m.attr("FLOW_HEADER_NODE_TYPES") = to_py(FLOW_HEADER_NODE_TYPES);
  m.attr("_JS_FN_TYPES") = to_py(JS_FN_TYPES);
  m.attr("_JS_CLASS_TYPES") = to_py(JS_CLASS_TYPES);
  // Converted once and kept in a local, because the mention rows built next must be able to store
  // this very object.
  py::object js_pattern_types = to_py(JS_PATTERN_TYPES);
  m.attr("_JS_PATTERN_TYPES") = js_pattern_types;
  // Capturing by reference is fine here, as shared_rows calls the lambda only before it returns.
  m.attr("MENTION_CONFIG") = shared_rows(
      MENTION_CONFIG, [&](const MentionRow& row) { return mention_row(row, js_pattern_types); });
  m.attr("_REQUIRE_LANGS") = to_py(REQUIRE_LANGS);
  m.attr("_STATEMENT_IMPORT_NODES") = to_py(STATEMENT_IMPORT_NODES);
  m.attr("_CALL_IMPORT_CONFIG") = to_py(CALL_IMPORT_CONFIG);
  m.attr("COMMENT_NODE_TYPES") = to_py(COMMENT_NODE_TYPES);
  m.attr("BASE_NAMED_CHILDREN_FIELDS") = to_py(BASE_NAMED_CHILDREN_FIELDS);
  m.attr("BASE_TEXT_FIELDS") = to_py(BASE_TEXT_FIELDS);
  m.attr("BASE_CLAUSE_CHILD_TYPES") = to_py(BASE_CLAUSE_CHILD_TYPES);
  m.attr("BASE_CLAUSE_KEYWORDS") = to_py(BASE_CLAUSE_KEYWORDS);
  m.attr("BASE_LIST_SPLIT_CHILD_TYPES") = to_py(BASE_LIST_SPLIT_CHILD_TYPES);
  m.attr("BASE_LIST_SPLIT_TOKENS") = to_py(BASE_LIST_SPLIT_TOKENS);
  m.attr("BASE_MIXIN_SHAPES") = to_py(BASE_MIXIN_SHAPES);
  m.attr("FIELD_NODE_SUBSTRINGS") = to_py(FIELD_NODE_SUBSTRINGS);
  m.attr("FIELD_NODE_EXACT") = to_py(FIELD_NODE_EXACT);
  m.attr("SYNTH_TYPE_NODES") = to_py(SYNTH_TYPE_NODES);
  m.attr("GO_TYPE_KINDS") = to_py(GO_TYPE_KINDS);
  m.attr("RECORD_TYPE_NODES") = to_py(RECORD_TYPE_NODES);
  m.attr("MACRO_NODES") = to_py(MACRO_NODES);
  m.attr("TYPE_ALIAS_NODES") = to_py(TYPE_ALIAS_NODES);
  m.attr("RECEIVER_METHOD_NODES") = to_py(RECEIVER_METHOD_NODES);
  m.attr("GO_EMBED_SHAPES") = to_py(GO_EMBED_SHAPES);
  m.attr("SYNTH_FN_NODES") = to_py(SYNTH_FN_NODES);
  m.attr("SYNTH_CTOR_NODES") = to_py(SYNTH_CTOR_NODES);
  m.attr("_NAMESPACE_DECL_TYPES") = to_py(NAMESPACE_DECL_TYPES);
  m.attr("CPP_TYPE_KINDS") = to_py(CPP_TYPE_KINDS);
  m.attr("CPP_TRANSPARENT_WRAPPERS") = to_py(CPP_TRANSPARENT_WRAPPERS);
  m.attr("SELF_MEMBER_CONFIG") = shared_rows(SELF_MEMBER_CONFIG, self_member_row);
  // MULTILINE lets the pattern's ^ match at each line start. Without it, an access label such as
  // "public:" on the second line of a text would not be found by that alternative.
  m.attr("_CPP_ONLY_RE") = re.attr("compile")(to_py(CPP_ONLY_RE_PATTERN), re.attr("MULTILINE"));
  m.attr("IMPORT_CONFIG") = shared_rows(IMPORT_CONFIG, import_row);
}
