/*
 * Checks that each listed name yields a grammar the linked Tree-sitter runtime accepts and can
 * parse with, and that near-miss names yield none.
 */
#include "grammars/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Grammars, EveryNameParses) {
  const char* names[] = {"python", "javascript", "typescript", "tsx", "go", "rust", "java",
                         "c", "cpp", "ruby", "csharp", "css", "html"};
  for (const char* n : names) {
    const TSLanguage* lang = grammars::grammar(n);
    ASSERT_NE(lang, nullptr) << n;
    EXPECT_GE(ts_language_abi_version(lang), TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) << n;
    TSParser* p = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(p, lang)) << n;
    // This need not be valid in every language: Tree-sitter marks syntax errors inside the tree,
    // so a non-null result still shows that parsing ran.
    const char* src = "x";
    TSTree* t = ts_parser_parse_string(p, nullptr, src, std::strlen(src));
    ASSERT_NE(t, nullptr) << n;
    ts_tree_delete(t);
    ts_parser_delete(p);
  }
}

TEST(Grammars, UnknownNames) {
  EXPECT_EQ(grammars::grammar("kotlin"), nullptr);
  EXPECT_EQ(grammars::grammar("Python"), nullptr);
  EXPECT_EQ(grammars::grammar(""), nullptr);
  EXPECT_EQ(grammars::grammar("c_sharp"), nullptr);
}
