// The lookups the native readers make: every member and key is found through the sorted
// index, and near misses are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/tables.h"

namespace languages {
namespace {

// The list holds addresses, so the checks run on the tables themselves. A set that is neither
// listed here nor reached through a map in the first test gets no membership check.
const std::vector<const NameSet*>& all_sets() {
  static const std::vector<const NameSet*> sets = {
      &IMPLICIT_THIS_LANGS, &SHARED_NAMESPACE_LANGS, &DEFAULT_SKIP_DIRS,
      &ARGUMENT_CONTAINER_TYPES, &CALL_BODY_CONTAINER_TYPES, &CALLEE_OPAQUE_TYPES,
      &COMMENT_NODE_TYPES, &ASSIGNMENT_NODE_TYPES, &AUGMENTED_ASSIGN_NODE_TYPES,
      &FUNCTIONISH_RHS, &RHS_UNWRAP_TYPES, &RHS_FIRST_CHILD_TYPES, &UNPACK_TARGET_TYPES,
      &UNPACK_LEAF_TYPES, &FLOW_FULL_NODE_TYPES, &FLOW_HEADER_NODE_TYPES, &JS_FN_TYPES,
      &JS_CLASS_TYPES, &JS_PATTERN_TYPES, &NAMESPACE_DECL_TYPES, &REQUIRE_LANGS,
      &FIELD_NODE_EXACT, &CPP_TRANSPARENT_WRAPPERS};
  return sets;
}

// Takes each member from the set's own iteration and asks for it back through contains. The near
// misses add one character at either end: "call" must be found, "call_" and "xcall" must not. A
// set that held both "call" and "call_" would therefore fail here.
void expect_set_lookups(const NameSet& set) {
  for (std::string_view n : set) {
    std::string longer(n), prefixed("x");
    longer += '_';
    prefixed += n;
    EXPECT_TRUE(set.contains(n)) << n;
    EXPECT_FALSE(set.contains(longer)) << n;
    EXPECT_FALSE(set.contains(prefixed)) << n;
  }
  EXPECT_FALSE(set.contains(""));
}

// Compares addresses, not values: find must return the very row being iterated. Two rows with the
// same key would fail for at least one of them, since a lookup yields a single address.
template <class V>
void expect_map_lookups(const NameMap<V>& map) {
  for (const Entry<V>& e : map) {
    EXPECT_EQ(map.find(e.key), &e.value) << e.key;
    std::string longer(e.key);
    longer += '_';
    EXPECT_EQ(map.find(longer), nullptr) << e.key;
  }
  EXPECT_EQ(map.find(""), nullptr);
}

TEST(LanguageTables, SetMembershipGoesThroughTheSortedStorage) {
  for (const NameSet* set : all_sets()) expect_set_lookups(*set);
  for (const Entry<NameSet>& e : CONSTRUCTOR_CALL_NODE_TYPES) expect_set_lookups(e.value);
  for (const Entry<NameSet>& e : SYNTH_FN_NODES) expect_set_lookups(e.value);
  // The values here are pointers to rows, so a row shared by several languages is checked once for
  // each of them.
  for (const Entry<const MentionRow*>& e : MENTION_CONFIG) {
    expect_set_lookups(e.value->read_leaf);
    expect_set_lookups(e.value->fn);
    expect_set_lookups(e.value->klass);
  }
}

TEST(LanguageTables, MapLookupsFindEveryRowAndKeepTableOrder) {
  expect_map_lookups(EXTENSION_TO_LANGUAGE);
  expect_map_lookups(CALL_NODE_TYPES);
  expect_map_lookups(CONSTRUCTOR_CALL_NODE_TYPES);
  expect_map_lookups(PARAM_DEFAULT_NODES);
  expect_map_lookups(KWARG_SEPARATORS);
  expect_map_lookups(RHS_KIND);
  expect_map_lookups(UNPACK_VALUE_FIELD);
  expect_map_lookups(RECEIVER_METHOD_NODES);
  expect_map_lookups(MENTION_CONFIG);
  expect_map_lookups(SELF_MEMBER_CONFIG);
  expect_map_lookups(IMPORT_CONFIG);
  expect_map_lookups(STATEMENT_IMPORT_NODES);
  expect_map_lookups(CALL_IMPORT_CONFIG);
  expect_map_lookups(SYNTH_TYPE_NODES);
  expect_map_lookups(MACRO_NODES);
  expect_map_lookups(TYPE_ALIAS_NODES);
  expect_map_lookups(SYNTH_FN_NODES);
  expect_map_lookups(CPP_TYPE_KINDS);
  // The values of this table are maps themselves and need their own pass.
  for (const auto& e : PARAM_DEFAULT_NODES) expect_map_lookups(e.value);
  for (const auto& e : MENTION_CONFIG) {
    expect_map_lookups(e.value->bind_stmt);
    expect_map_lookups(e.value->catch_);
  }
  // Iteration must follow the table's order, not the sorted index. "await_expression" is also a
  // key and sorts before "call", so walking sorted keys could not start with "call".
  EXPECT_EQ(RHS_KIND.begin()->key, "call");
  EXPECT_EQ((RHS_KIND.end() - 1)->key, "raw_string_literal");
}

TEST(LanguageTables, ReadersGetTheDocumentedDefaults) {
  EXPECT_EQ(CALL_NODE_TYPES.find("kotlin"), nullptr);
  EXPECT_EQ(CONSTRUCTOR_CALL_NODE_TYPES.find("python"), nullptr);
  EXPECT_EQ(*RHS_KIND.find("await_expression"), "call");
  EXPECT_EQ(RHS_KIND.find("binary_expression"), nullptr);
  // Shared rows are one object; klass_body_field falls back to "body" where absent.
  EXPECT_EQ(*MENTION_CONFIG.find("tsx"), *MENTION_CONFIG.find("javascript"));
  // Equal data pointers show that the row refers to the same storage as JS_PATTERN_TYPES, not to
  // an equal copy.
  EXPECT_EQ((*MENTION_CONFIG.find("javascript"))->store_patterns.data(), JS_PATTERN_TYPES.data());
  EXPECT_EQ((*MENTION_CONFIG.find("java"))->klass_body_field, "body");
  EXPECT_EQ((*MENTION_CONFIG.find("go"))->klass_body_field, "type");
  EXPECT_EQ(*IMPORT_CONFIG.find("cpp"), *IMPORT_CONFIG.find("c"));
  EXPECT_FALSE((*IMPORT_CONFIG.find("python"))->params.has_value());
  // The key is present and its value is an empty optional, which differs from a missing key, where
  // find returns null.
  EXPECT_EQ(*PARAM_DEFAULT_NODES.find("csharp")->find("parameter"), std::nullopt);
  // The enumerators end in an underscore because for and catch are C++ keywords; the key names
  // must come without it.
  EXPECT_EQ(mention_key_name(MentionKey::for_), "for");
  EXPECT_EQ(mention_key_name(MentionKey::catch_), "catch");
}

TEST(LanguageTables, LanguageOfFile) {
  EXPECT_EQ(language_for_suffix("src/App.TSX"), "tsx");
  EXPECT_EQ(language_for_suffix("Makefile"), std::nullopt);
  // For ".h" the text decides between C and C++, while ".hpp" is C++ even when the text is empty.
  EXPECT_EQ(language_of_file("a.h", "int f(void);"), "c");
  EXPECT_EQ(language_of_file("a.h", "class A;"), "cpp");
  EXPECT_EQ(language_of_file("a.hpp", ""), "cpp");
  std::string error;
  // An extension with no language is an ordinary empty result, so the error text must stay empty.
  EXPECT_EQ(language_of_file("x.kt", "class A", &error), std::nullopt);
  EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace languages
