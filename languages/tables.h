#pragma once
// The language table: every per-language and per-grammar configuration row of the system,
// as read-only data with constant initialisation (no start-up code, no order problems).
//
// Names are the module's attribute names; the ones the module spells with a leading "_"
// drop it here (_RHS_KIND is RHS_KIND), since such names are reserved in C++.
// Node types and field names are the grammars' own strings, compared exactly.
//
// Shapes:
//   NameSet     a set of names; `contains` is a binary search over sorted storage.
//   NameList    an ordered tuple of names, tried in the order given.
//   NameMap<V>  a map with text keys; iterates in the table's own order, `find` is a
//               binary search. Rows that the module shares under several keys are one
//               object here too (the map holds pointers to the same row).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core {
class Regex;
}

namespace languages {

using Name = std::string_view;
using OptName = std::optional<std::string_view>;
using NameList = std::span<const std::string_view>;

class NameSet {
 public:
  constexpr NameSet() = default;
  constexpr NameSet(const std::string_view* sorted, std::size_t n) : data_(sorted), size_(n) {}

  constexpr bool contains(std::string_view name) const noexcept {
    return std::binary_search(data_, data_ + size_, name);
  }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  // Members in sorted order (a set has no order of its own).
  constexpr const std::string_view* begin() const noexcept { return data_; }
  constexpr const std::string_view* end() const noexcept { return data_ + size_; }
  // Identity of the storage: two tables are one object when their data is the same.
  constexpr const std::string_view* data() const noexcept { return data_; }

 private:
  const std::string_view* data_ = nullptr;
  std::size_t size_ = 0;
};

template <class V>
struct Entry {
  std::string_view key;
  V value;
};

template <class V>
class NameMap {
 public:
  constexpr NameMap() = default;
  constexpr NameMap(const Entry<V>* entries, const std::uint16_t* by_key, std::size_t n)
      : entries_(entries), by_key_(by_key), size_(n) {}

  // The value under `key`, or nullptr when the table has no such row.
  constexpr const V* find(std::string_view key) const noexcept {
    const std::uint16_t* it = std::lower_bound(
        by_key_, by_key_ + size_, key,
        [this](std::uint16_t i, std::string_view k) { return entries_[i].key < k; });
    if (it == by_key_ + size_ || entries_[*it].key != key) return nullptr;
    return &entries_[*it].value;
  }
  constexpr bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  // Rows in the table's order (the order of the module's dict).
  constexpr const Entry<V>* begin() const noexcept { return entries_; }
  constexpr const Entry<V>* end() const noexcept { return entries_ + size_; }

 private:
  const Entry<V>* entries_ = nullptr;
  const std::uint16_t* by_key_ = nullptr;
  std::size_t size_ = 0;
};

// ---- Languages, file suffixes and skip directories ----------------------------------

inline constexpr std::array<std::string_view, 11> LANGUAGE_NAMES = {
    "python", "javascript", "typescript", "tsx", "go", "rust",
    "java", "c", "cpp", "ruby", "csharp"};

extern const NameMap<Name> EXTENSION_TO_LANGUAGE;  // lower-case suffix, dot included
extern const NameSet IMPLICIT_THIS_LANGS;
extern const NameSet SHARED_NAMESPACE_LANGS;
extern const NameMap<Name> KWARG_SEPARATORS;  // no row: the caller falls back to "="
extern const NameSet DEFAULT_SKIP_DIRS;       // lower case; compare lower-cased components

// Names the language provides globally (Python's builtins, the JavaScript family's global
// object and common host globals); no row: the language has none the resolver keeps apart.
extern const NameMap<NameSet> BUILTIN_NAMES;
// Languages in which a bare call always names a method, so that a local variable of the
// caller never shadows the callee.
extern const NameSet METHOD_CALL_LANGS;

// _CPP_ONLY_RE, in the host's `re` dialect, compiled MULTILINE.
inline constexpr std::string_view CPP_ONLY_RE_PATTERN =
    R"re(\bnamespace\s|\btemplate\s*<|\bclass\s+\w|^\s*(?:public|private|protected)\s*:|\busing\s+namespace\b|\bstd::)re";
// Compiled once, on first use.
const core::Regex& cpp_only_re();

// The language of a path by its suffix alone (pathlib's suffix, lower-cased).
std::optional<std::string_view> language_for_suffix(std::string_view path);
// The suffix rule plus the ".h" sniff: a ".h" file whose text (decoded with replacement)
// matches _CPP_ONLY_RE anywhere is "cpp". No value: the file has no grammar. When the
// sniff itself fails (the regex engine gives up), the result is no value and `error`, if
// given, receives the reason; the caller must not read that as "no grammar".
std::optional<std::string_view> language_of_file(std::string_view path,
                                                 std::string_view source_bytes,
                                                 std::string* error = nullptr);

// ---- Collector node-type tables ------------------------------------------------------

extern const NameMap<Name> CALL_NODE_TYPES;
extern const NameMap<NameSet> CONSTRUCTOR_CALL_NODE_TYPES;
extern const NameSet ARGUMENT_CONTAINER_TYPES;
extern const NameSet CALL_BODY_CONTAINER_TYPES;
extern const NameSet CALLEE_OPAQUE_TYPES;
extern const NameSet COMMENT_NODE_TYPES;

extern const NameSet ASSIGNMENT_NODE_TYPES;
extern const NameSet AUGMENTED_ASSIGN_NODE_TYPES;
extern const NameSet FUNCTIONISH_RHS;         // _FUNCTIONISH_RHS
extern const NameMap<Name> RHS_KIND;          // _RHS_KIND; no row: "expr"
extern const NameSet RHS_UNWRAP_TYPES;        // _RHS_UNWRAP_TYPES
extern const NameSet RHS_FIRST_CHILD_TYPES;   // _RHS_FIRST_CHILD_TYPES
extern const NameList ASSIGN_TARGET_FIELDS;   // _ASSIGN_TARGET_FIELDS
extern const NameList ASSIGN_VALUE_FIELDS;    // _ASSIGN_VALUE_FIELDS
extern const NameSet UNPACK_TARGET_TYPES;     // _UNPACK_TARGET_TYPES
extern const NameSet UNPACK_LEAF_TYPES;       // _UNPACK_LEAF_TYPES
extern const NameMap<Name> UNPACK_VALUE_FIELD;  // _UNPACK_VALUE_FIELD

struct ReceiverMethod {
  Name method_type;     // e.g. "method_declaration"
  Name receiver_field;  // e.g. "receiver"
};
extern const NameMap<ReceiverMethod> RECEIVER_METHOD_NODES;

extern const NameSet FLOW_FULL_NODE_TYPES;
extern const NameSet FLOW_HEADER_NODE_TYPES;

// ---- Mention and self-member configuration -------------------------------------------

extern const NameSet JS_FN_TYPES;       // _JS_FN_TYPES
extern const NameSet JS_CLASS_TYPES;    // _JS_CLASS_TYPES
extern const NameSet JS_PATTERN_TYPES;  // _JS_PATTERN_TYPES
extern const NameSet NAMESPACE_DECL_TYPES;  // _NAMESPACE_DECL_TYPES

// The keys a MENTION_CONFIG row holds, in the row's own order.
enum class MentionKey : std::uint8_t {
  read_leaf,
  bind_leaf_extra,
  member,
  member_object_field,
  receiver_skip,
  member_strip_re,
  call,
  call_callee_field,
  fn,
  fn_type_nodes,
  klass,
  klass_body_field,
  skip_subtree,
  imports,
  assign,
  assign_target_field,
  declarator,
  declarator_target_field,
  for_,
  for_target_field,
  store_patterns,
  store_reset,
  shorthand_read,
  param_containers,
  param_fields,
  bind_stmt,
  catch_,
};
// The key as the module spells it ("for", "catch", ...).
std::string_view mention_key_name(MentionKey key);

// One MENTION_CONFIG row. A key the row lacks holds its documented default here (empty
// set, tuple or map, no value, "body" for klass_body_field); `keys` says which are present.
struct MentionRow {
  std::span<const MentionKey> keys{};
  NameSet read_leaf{};
  NameSet bind_leaf_extra{};
  OptName member{};
  OptName member_object_field{};
  NameList receiver_skip{};
  OptName member_strip_re{};  // pattern text in the host's `re` dialect
  Name call{};
  Name call_callee_field{};
  NameSet fn{};
  NameSet fn_type_nodes{};
  NameSet klass{};
  Name klass_body_field = "body";
  NameSet skip_subtree{};
  NameSet imports{};
  NameSet assign{};
  Name assign_target_field{};
  OptName declarator{};
  OptName declarator_target_field{};
  NameSet for_{};
  OptName for_target_field{};
  NameSet store_patterns{};
  NameSet store_reset{};
  OptName shorthand_read{};
  NameSet param_containers{};
  NameList param_fields{};
  NameMap<Name> bind_stmt{};
  NameMap<Name> catch_{};
};
// "javascript", "typescript" and "tsx" point at one row.
extern const NameMap<const MentionRow*> MENTION_CONFIG;

struct SelfMemberRow {
  Name member;
  Name object_field;
  Name field_field;
  NameList self_names;
};
// "javascript", "typescript" and "tsx" point at one row.
extern const NameMap<const SelfMemberRow*> SELF_MEMBER_CONFIG;

// ---- Import configuration ------------------------------------------------------------

// The parameters of a targets strategy (a map in the module: only the present keys).
struct ImportParams {
  OptName pattern{};  // pattern text in the host's `re` dialect
  std::optional<bool> all{};
  std::optional<NameList> prefixes{};
  OptName suffix{};
  std::optional<bool> alias_eq{};
};
struct ImportRow {
  Name strategy;  // "python", "quoted", "path", "rust_use"
  std::optional<ImportParams> params;  // no value for the "python" strategy
  OptName bindings;                    // "python", "js", "rust"; absent: no parser
};
// "cpp" points at the "c" row; "typescript" and "tsx" at the "javascript" row.
extern const NameMap<const ImportRow*> IMPORT_CONFIG;

extern const NameSet REQUIRE_LANGS;               // _REQUIRE_LANGS
extern const NameMap<Name> STATEMENT_IMPORT_NODES;  // _STATEMENT_IMPORT_NODES

struct CallImportRow {
  Name call;
  Name callee_field;
  NameList names;
};
extern const NameMap<CallImportRow> CALL_IMPORT_CONFIG;  // _CALL_IMPORT_CONFIG

// ---- Declaration vocabulary ----------------------------------------------------------

// language -> (parameter node type -> field of the default; no value: the first named
// child after the "=" child)
extern const NameMap<NameMap<OptName>> PARAM_DEFAULT_NODES;

struct BaseTextField {
  Name field;
  Name keyword;
};
struct MixinShape {
  Name body_field;
  Name call_type;
  Name method_field;
  Name arguments_field;
  NameList method_names;
};
struct EmbedShape {
  Name member_type;
  OptName name_field;
  OptName type_field;
};

extern const NameList BASE_NAMED_CHILDREN_FIELDS;
extern const std::span<const BaseTextField> BASE_TEXT_FIELDS;
extern const NameList BASE_CLAUSE_CHILD_TYPES;
extern const NameList BASE_CLAUSE_KEYWORDS;
extern const NameList BASE_LIST_SPLIT_CHILD_TYPES;
extern const NameList BASE_LIST_SPLIT_TOKENS;
extern const std::span<const MixinShape> BASE_MIXIN_SHAPES;
extern const std::span<const EmbedShape> GO_EMBED_SHAPES;

extern const NameList FIELD_NODE_SUBSTRINGS;
extern const NameSet FIELD_NODE_EXACT;

extern const NameMap<NameMap<Name>> SYNTH_TYPE_NODES;  // language -> (node type -> kind)
extern const NameMap<Name> GO_TYPE_KINDS;
extern const NameMap<Name> RECORD_TYPE_NODES;
extern const NameMap<NameMap<Name>> MACRO_NODES;
extern const NameMap<Name> TYPE_ALIAS_NODES;
extern const NameMap<NameSet> SYNTH_FN_NODES;
extern const NameMap<Name> SYNTH_CTOR_NODES;
extern const NameMap<Name> CPP_TYPE_KINDS;
extern const NameSet CPP_TRANSPARENT_WRAPPERS;

}  // namespace languages
