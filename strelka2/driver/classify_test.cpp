/*
 * Checks the status and payload of classify_and_analyze on files and directories created in a
 * TempTree, then the two text helpers directly. The cases sit on the limits themselves, and
 * two-byte letters show that limits count characters rather than bytes.
 */
#include "strelka2/driver/classify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "strelka2/constants.h"
#include "strelka2/driver/temp_tree.h"

namespace strelka2 {
namespace {

using test::TempTree;
using ::testing::ElementsAre;
using ::testing::StartsWith;

TEST(Classify, NamesWithoutAGrammarAreNeverRead) {
  TempTree t;
  // Directories: reading any of them would fail, so "no_grammar" shows they were not read.
  for (const char* name : {"Makefile", ".py", "name.", "notes.txt", "a.py.bak"}) {
    // Only the last suffix counts, so "a.py.bak" has no grammar, and neither has ".py", a bare dot
    // name.
    Classification c = classify_and_analyze(t.dir(name), t.root());
    EXPECT_EQ(c.status, STATUS_NO_GRAMMAR) << name;
    EXPECT_TRUE(c.payload.is_none());
  }
}

TEST(Classify, LongLinesMakeADataBlobAtOneCharacterPastTheCap) {
  TempTree t;
  // "é" is two bytes: the cap counts characters.
  const std::string at_cap(MAX_ANALYZED_LINE, 'x');
  std::string wide;
  for (size_t i = 0; i < MAX_ANALYZED_LINE; ++i) wide += "\xC3\xA9";
  // The frame `x = '` and `'` takes 6 characters, so dropping 6 from the filler gives a line
  // exactly at the cap and dropping 5 gives one too many. In "wide.py", substr(4) removes two
  // letters, making room for "# ": the line is at the cap in characters but nearly twice that in
  // bytes.
  struct Case {
    const char* name;
    std::string text;
    std::string_view status;
  } cases[] = {
      {"at_cap.py", "x = '" + at_cap.substr(6) + "'\n", STATUS_OK},
      {"wide.py", "# " + wide.substr(4) + "\n", STATUS_OK},
      {"over.py", "x = '" + at_cap.substr(5) + "'\n", STATUS_DATA_BLOB},
      {"empty.py", "", STATUS_OK},
      {"UPPER.PY", "x = 1\n", STATUS_OK},
  };
  for (const Case& c : cases) {
    Classification got = classify_and_analyze(t.file(c.name, c.text), t.root());
    EXPECT_EQ(got.status, c.status) << c.name;
    if (c.status == STATUS_OK) {
      // The recorded path keeps the name's case, even where an upper-case suffix was matched.
      EXPECT_EQ(got.payload.get("path")->as_str(), c.name);
    } else {
      EXPECT_TRUE(got.payload.is_none());
    }
  }
}

TEST(Classify, ARecordPathIsRelativeToTheBaseWithForwardSlashes) {
  TempTree t;
  Classification c = classify_and_analyze(t.file("pkg/sub/m.py", "def f():\n    pass\n"), t.root());
  ASSERT_EQ(c.status, STATUS_OK);
  EXPECT_EQ(c.payload.get("path")->as_str(), "pkg/sub/m.py");
  EXPECT_EQ(c.payload.get("language")->as_str(), "python");
}

TEST(Classify, FailuresBecomeParseErrorsNamedAsTheHostNamesThem) {
  TempTree t;
  // The suffix passes, so this failure comes from the read itself.
  Classification dir = classify_and_analyze(t.dir("pkg.py"), t.root());
  EXPECT_EQ(dir.status, STATUS_PARSE_ERROR);
  // The exact match needs a temporary path short enough for the whole text to stay within 160
  // characters.
  EXPECT_EQ(dir.payload.as_str(),
            "IsADirectoryError: [Errno 21] Is a directory: '" + t.path("pkg.py") + "'");
  Classification gone = classify_and_analyze(t.path("gone.py"), t.root());
  EXPECT_THAT(gone.payload.as_str(), StartsWith("FileNotFoundError: [Errno 2] No such file"));
  // The file exists and is readable; only the base is wrong, so the relative path is what fails.
  Classification outside = classify_and_analyze(t.file("a.py", "x = 1\n"), t.path("elsewhere"));
  EXPECT_THAT(outside.payload.as_str(),
              StartsWith("ValueError: '" + t.path("a.py") + "' is not in"));
}

TEST(ParseErrorDetail, KeepsTheFirst160Characters) {
  EXPECT_EQ(parse_error_detail("ValueError", ""), "ValueError: ");
  std::string message;
  for (int i = 0; i < 200; ++i) message += "\xC3\xA9";  // 2 bytes each
  const std::string detail = parse_error_detail("E", message);
  std::string expected = "E: ";
  // "E: " takes 3 of the 160 characters, which leaves 157 letters.
  for (int i = 0; i < 157; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(detail, expected);
  // A text of exactly 160 characters is kept whole.
  EXPECT_EQ(parse_error_detail("E", std::string(157, 'm')).size(), 160u);
}

TEST(OtherFilesList, SortsDeduplicatesAndCapsWithAMarker) {
  // The order is by code point: capitals come before small letters, and "é" after "z".
  EXPECT_THAT(other_files_list({"b", "a", "b", "B", "\xC3\xA9", "z"}),
              ElementsAre("B", "a", "b", "z", "\xC3\xA9"));
  std::vector<std::string> names;
  // Gives f1000 to f1299, all of one width, so text order equals number order.
  for (int i = 0; i < 300; ++i) names.push_back(std::to_string(1000 + i).insert(0, 1, 'f'));
  EXPECT_EQ(other_files_list(names).size(), 300u);
  // Two new names and one repeat make 302 distinct names. The new ones sort first and push f1298
  // and f1299 past the cap, hence f1297 in the last place and "+2".
  names.push_back("f0999");
  names.push_back("f0998");
  names.push_back("f0998");
  std::vector<std::string> capped = other_files_list(names);
  ASSERT_EQ(capped.size(), 301u);
  EXPECT_EQ(capped[0], "f0998");
  EXPECT_EQ(capped[299], "f1297");
  EXPECT_EQ(capped[300], "... (+2 more)");
}

}  // namespace
}  // namespace strelka2
