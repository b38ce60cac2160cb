#include "murvik/chat/narration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json.h"

namespace murvik {
namespace {

using core::Value;

const char* kArtifact = R"({
  "schema": 3, "root": "/proj",
  "files": [{"path": "s.py", "line_count": 9, "structure": [
    {"qualified_name": "go#Function0", "name": "go", "type": "Function", "start_line": 1,
     "end_line": 2, "children": []}]}],
  "edges": [], "inheritance": []
})";

TEST(Narration, EntriesCountFromOnePerQuestionAndBlankTextMakesNone) {
  CodeIndex ix(core::json_loads(kArtifact).value());
  Narration n;
  n.record(" \n\t ", &ix);
  EXPECT_EQ(n.seq(), 0);
  EXPECT_EQ(n.live_narration(), Value::new_list());

  n.record("  Calling `go` next  ", &ix);
  n.record("**done**", &ix);
  const Value live = n.live_narration();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(*live[0].get("seq"), Value(1));
  const std::string& html = live[0].get("html")->as_str();
  EXPECT_NE(html.find("data-nav-id=\"s.py::go#Function0\""), std::string::npos) << html;
  EXPECT_EQ(core::json_dumps(live[1]), R"({"seq": 2, "html": "<p><strong>done</strong></p>\n"})");

  n.start_question();
  EXPECT_EQ(n.live_narration(), Value::new_list());
  n.record("again", nullptr);
  EXPECT_EQ(*n.live_narration()[0].get("seq"), Value(1));
}

TEST(Narration, APollSeesWholeEntriesWhileTheListGrows) {
  Narration n;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) n.record("step", nullptr);
    done = true;
  });
  size_t seen = 0;
  while (!done) {
    Value live = n.live_narration();
    ASSERT_GE(live.size(), seen);
    seen = live.size();
    if (seen) ASSERT_EQ(*live[seen - 1].get("seq"), Value(static_cast<int64_t>(seen)));
  }
  writer.join();
  EXPECT_EQ(n.live_narration().size(), 300u);
}

}  // namespace
}  // namespace murvik
