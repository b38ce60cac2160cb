/*
 * Runs render_narration and append_narration together over a one-file index and checks the
 * counter, the entries and the link made from a backticked name.
 */
#include "murvik/chat/narration.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace murvik {
namespace {

using core::Value;

// The path "s.py" and the qualified name "go#Function0" form the id "s.py::go#Function0" that the
// test looks for in the HTML.
const char* kArtifact = R"({
  "schema": 3, "root": "/proj", "edges": [], "inheritance": [],
  "files": [{"path": "s.py", "line_count": 9, "structure": [
    {"qualified_name": "go#Function0", "name": "go", "type": "Function", "start_line": 1,
     "end_line": 2, "children": []}]}]
})";

TEST(Narration, EntriesCountFromOneAndBlankTextMakesNone) {
  CodeIndex ix(core::json_loads(kArtifact).value());
  Value live = Value::new_list();
  int64_t seq = 0;
  auto record = [&](std::string_view text, const CodeIndex* index) {
    if (auto html = render_narration(text, index)) append_narration(live, seq, std::move(*html));
  };
  // Blank texts come first, so the counter is seen to stay at 0 before any entry exists.
  record(" \n\t ", &ix);
  record("", &ix);
  EXPECT_EQ(seq, 0);
  EXPECT_EQ(live, Value::new_list());

  record("  Calling `go` next  ", &ix);
  // Without an index no links are added, so the whole entry can be compared.
  record("**done**", nullptr);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(*live[size_t{0}].get("seq"), Value(1));
  const std::string& html = live[size_t{0}].get("html")->as_str();
  EXPECT_NE(html.find("data-nav-id=\"s.py::go#Function0\""), std::string::npos) << html;
  EXPECT_EQ(core::json_dumps(live[size_t{1}]), R"({"seq": 2, "html": "<p><strong>done</strong></p>\n"})");
}

}  // namespace
}  // namespace murvik
