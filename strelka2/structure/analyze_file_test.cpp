#include "strelka2/structure/analyze_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/regex.h"
#include "languages/tables.h"

namespace strelka2 {
namespace {

// A ".h" file is read as C++ exactly when the C++-only pattern finds a match in it; the
// analysis only looks where a match can start, so the cases sit at those places' edges.
TEST(AnalyzeSource, HeaderLanguageFollowsTheCppOnlyPattern) {
  const char* cases[] = {
      "namespace n {}\n",
      "int namespace_count;\n",  // a word boundary, but no blank after the word
      "template<class T> T f(T);\n",
      "int mytemplate < 3;\n",
      "class\n  Widget;\n",
      "/* a class of its own */ int x;\n",
      "struct S {\n\n  \t public :\n};\n",   // blank lines before the specifier
      "int x; public:\n",                    // not at a line's start
      "struct S {\n\xC2\xA0private:\n};\n",  // a non-ASCII blank before it
      "int protectedness;\n",
      "using namespace std;\n",
      "using  namespacex;\n",
      "int a = xstd::b;\n",
      "int a = std::b;\n",
      "int f(void);\n/* private, public, protected, class, using */\n",
      "namespace",
      "",
  };
  for (const char* source : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(source)));
    FileAnalysis a = analyze_source("x.h", source, "x.h");
    ASSERT_FALSE(a.error) << a.error->message;
    ASSERT_TRUE(a.record.is_dict());
    bool cpp = static_cast<bool>(languages::cpp_only_re().search(source));
    EXPECT_EQ(a.record.get("language")->as_str(), cpp ? "cpp" : "c");
  }
}

// Past a few dozen places to try, or in a large text, the whole text is searched.
TEST(AnalyzeSource, HeaderWithManyCandidatePlaces) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "/* class using template */\n";
  std::string late = many + "namespace n {}\n";
  for (const std::string* source : {&many, &late}) {
    FileAnalysis a = analyze_source("x.h", *source, "x.h");
    ASSERT_TRUE(a.record.is_dict());
    bool cpp = static_cast<bool>(languages::cpp_only_re().search(*source));
    EXPECT_EQ(a.record.get("language")->as_str(), cpp ? "cpp" : "c");
  }
  EXPECT_EQ(analyze_source("x.h", late, "x.h").record.get("language")->as_str(), "cpp");
}

}  // namespace
}  // namespace strelka2
