#pragma once
// Parsing helpers shared by the collectors' unit tests.
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/syntax.h"

namespace strelka2::test {

// Indexed, as the per-file analysis parses.
inline std::unique_ptr<core::Tree> parse(std::string_view language, std::string source) {
  std::unique_ptr<core::Tree> tree = core::Tree::parse(language, std::move(source), true);
  EXPECT_TRUE(tree) << "no parse for " << language;
  return tree;
}

// The first node of that type in pre-order, or an empty node.
inline core::Node find_first(const core::Node& root, std::string_view type) {
  core::Node found;
  core::walk(root, [&](const core::Node& n, size_t) {
    if (found) return false;
    if (n.type() == type) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace strelka2::test
