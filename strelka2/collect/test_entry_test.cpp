/*
 * Runs the combined collector entry on a short Python source and on a language without a grammar,
 * checking the keys, a few record counts and the error result.
 */
#include "strelka2/collect/test_entry.h"

#include <gtest/gtest.h>

namespace strelka2 {
namespace {

TEST(CollectorRecords, AllCollectorsInOneDocument) {
  std::string css = "CSS = '''\n.card { color: red; }\n" + std::string(150, ' ') + "'''\n";
  core::Value v = _collector_records("import os\nx = f(a)\nif x:\n    return\n" + css, "python");
  ASSERT_TRUE(v.is_dict());
  std::vector<std::string> keys;
  for (const auto& item : v.as_dict()) keys.push_back(item.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"calls", "mentions", "assignments", "flow", "css", "imports"}));
  EXPECT_EQ(v.get("calls")->as_list().size(), 1u);
  // The if statement and the return inside it.
  EXPECT_EQ(v.get("flow")->as_list().size(), 2u);
  const core::List& blocks = v.get("css")->as_list();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ((*blocks[0].get("rules"))[0].get("selector")->as_str(), ".card");
  EXPECT_EQ((*blocks[0].get("rules"))[0].get("line")->as_int(), 6);
}

TEST(CollectorRecords, UnknownLanguageIsAnError) {
  EXPECT_TRUE(_collector_records("x", "cobol").get("error"));
}

}  // namespace
}  // namespace strelka2
