// The native entry points other deliverables call directly.
#include "tresk/python_strings.h"

#include <gtest/gtest.h>

namespace {

TEST(StringContent, BlanksPrefixAndQuotesInPlace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"\"\"\n.a { color: red; }\n\"\"\"", "   \n.a { color: red; }\n   "},
      {"rb'x'", "   x "},
      {"f\"a\"  \n", "  a   \n"},
      {"'abc", " abc"},  // no closing delimiter: only the opening side
      {"'", " "},        // the closing test does not reuse the opening quote
      {"''", "  "},
      {"'''", "   "},
      {"x = 'a'", "x = 'a'"},  // does not open like a literal
      {"\"é\"", " é "},
  };
  for (const Case& c : cases) EXPECT_EQ(tresk::string_content(c.in), c.out) << c.in;
}

TEST(EmbeddedRegions, FindsLongLiteralsWithTheirRows) {
  std::string src =
      "x = 1\n"
      "CSS = \"\"\"\n.card { color: red; margin: 0; }\n\"\"\"\n"
      "SHORT = '<b>hi</b>'\n"
      "HTML = '<div class=\"a\">hello there</div>'\n";
  std::vector<tresk::Region> regions = tresk::embedded_regions(src);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].kind, "css");
  EXPECT_EQ(regions[0].base_line, 1);
  EXPECT_EQ(regions[0].text, "   \n.card { color: red; margin: 0; }\n   ");
  EXPECT_EQ(regions[1].kind, "html");
  EXPECT_EQ(regions[1].base_line, 5);
}

}  // namespace
