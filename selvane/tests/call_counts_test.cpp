// Call counts filled one pair at a time, past the first growth of their index.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "selvane/enriched.h"

namespace {

// The second loop rewrites the 34 pairs whose number is a multiple of three, so the size stays at
// 100 until the a5/c pair makes it 101.
TEST(CallCounts, LaterCountsReplaceAndKeepTheFirstPlace) {
  selvane::CallCounts counts;
  for (int i = 0; i < 100; ++i) counts.set("a" + std::to_string(i), "b", i);
  for (int i = 0; i < 100; i += 3) counts.set("a" + std::to_string(i), "b", -i);
  counts.set("a5", "c", 7);  // same caller, another callee
  EXPECT_EQ(counts.size(), 101u);
  EXPECT_EQ(counts.get("a4", "b"), 4);
  EXPECT_EQ(counts.get("a3", "b"), -3);
  EXPECT_EQ(counts.get("a5", "c"), 7);
  // An absent pair reads as -1 even when its caller is known; the swapped pair below shows that
  // caller and callee are not interchangeable.
  EXPECT_EQ(counts.get("a5", "d"), -1);
  EXPECT_EQ(counts.get("b", "a5"), -1);
  std::vector<std::tuple<std::string, std::string, int64_t>> seen;
  counts.for_each([&](const std::string& caller, const std::string& callee, int64_t n) {
    seen.emplace_back(caller, callee, n);
  });
  ASSERT_EQ(seen.size(), 101u);
  EXPECT_EQ(seen[0], std::make_tuple(std::string("a0"), std::string("b"), int64_t{0}));
  // The pair a99/b was rewritten to -99 after all hundred were in, yet keeps index 99.
  EXPECT_EQ(seen[99], std::make_tuple(std::string("a99"), std::string("b"), int64_t{-99}));
  EXPECT_EQ(seen[100], std::make_tuple(std::string("a5"), std::string("c"), int64_t{7}));
}

}  // namespace
