// The native constructor over a core::Value artifact, as the re-analysis and the tools
// build their index (no host objects anywhere).
#include "murvik/index/code_index.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "selvane/errors.h"

namespace murvik {
namespace {

// Each call parses the text afresh, so a test may change the Value it gets without affecting
// another load of the same text.
Value load(std::string_view json) {
  std::optional<Value> v = core::json_loads(json);
  EXPECT_TRUE(v.has_value());
  return *v;
}

// B derives from A and both define m, while the only recorded call goes from go to A's m. That is
// the smallest shape that yields a dispatch candidate: a call proven to reach A's m might land in
// B's m.
const char* kArtifact = R"({
  "schema": 3, "root": "/proj",
  "files": [{"path": "s.py", "line_count": 30, "structure": [
    {"qualified_name": "A#Class", "name": "A", "type": "Class", "start_line": 1, "end_line": 9,
     "children": [{"qualified_name": "A#Class.m#Method1", "name": "m", "type": "Method",
                   "start_line": 2, "end_line": 4, "children": []}]},
    {"qualified_name": "B#Class", "name": "B", "type": "Class", "start_line": 10, "end_line": 19,
     "children": [{"qualified_name": "B#Class.m#Method1", "name": "m", "type": "Method",
                   "start_line": 11, "end_line": 13, "children": []}]},
    {"qualified_name": "go#Function0", "name": "go", "type": "Function", "start_line": 20,
     "end_line": 22, "children": []}]}],
  "edges": [{"caller": "s.py::go#Function0", "callee": "s.py::A#Class.m#Method1",
             "sites": [{"line": 21, "indent": 4}]}],
  "inheritance": [{"subclass": "s.py::B#Class", "base": "s.py::A#Class"}]
})";

TEST(CodeIndexNative, BuildsFromAValueArtifactAndSharesTheCandidateList) {
  Value data = load(kArtifact);
  // Serialized before construction, so the comparison further down shows that building the index
  // left the artifact unwritten.
  std::string before = core::json_dumps(data);
  CodeIndex ix(data);
  EXPECT_TRUE(ix.raw.is(data));
  EXPECT_TRUE(ix.nodes.is(*ix.enriched.get("symbols")));
  EXPECT_TRUE(ix.candidate_edges.is(*ix.enriched.get("candidate_edges")));
  ASSERT_EQ(ix.candidate_edges.size(), 1u);
  EXPECT_EQ(core::json_dumps(ix.candidate_edges[size_t{0}]),
            R"({"caller": "s.py::go#Function0", "callee_name": "m", )"
            R"("candidates": ["s.py::B#Class.m#Method1"], "sites": [{"line": 21, "indent": 4}]})");
  // Identity, not equality: the derived candidate must hold the very sites list of the proven edge
  // it came from.
  EXPECT_TRUE(ix.candidate_edges[size_t{0}].get("sites")->is(
      *ix.edge_sites.find(StrPairView{"s.py::go#Function0", "s.py::A#Class.m#Method1"})));
  // With no root argument, the artifact's own "root" is used.
  EXPECT_EQ(ix.source_root, std::optional<std::string>("/proj"));
  EXPECT_EQ(core::json_dumps(data), before);

  Value one = ix.resolve_one("go");
  EXPECT_FALSE(CodeIndex::is_ambiguous(one));
  EXPECT_EQ(one.get("id")->as_str(), "s.py::go#Function0");
  EXPECT_EQ(one.get("line_span")->as_str(), "20-22");
  // Both classes have a method m, so the bare name has two hits.
  EXPECT_TRUE(CodeIndex::is_ambiguous(ix.resolve_one("m")));
  EXPECT_TRUE(ix.resolve_one("nothing").is_none());
  EXPECT_EQ(ix.resolve_line_locator("s.py:12"),
            std::optional<std::string>("s.py::B#Class.m#Method1"));
  // The module's span comes from the file's line_count of 30.
  EXPECT_EQ(ix.span("s.py::<module>"), "1-30");
}

TEST(CodeIndexNative, MissingKeysAreNamed) {
  Value data = load(kArtifact);
  data.as_dict().erase("edges");
  try {
    CodeIndex ix(data);
    FAIL() << "built without edges";
  } catch (const selvane::KeyError& e) {
    EXPECT_EQ(e.key(), "edges");
  }
  // Loaded again because data has lost its edges. An empty root still counts as given, so it
  // becomes "." and does not fall back to "/proj".
  CodeIndex ix(load(kArtifact), std::string_view(""));
  EXPECT_EQ(ix.source_root, std::optional<std::string>("."));
  // Unlike resolve_one, which answers None for an unknown name, brief throws.
  EXPECT_THROW(ix.brief("s.py::nothing"), selvane::KeyError);
}

}  // namespace
}  // namespace murvik
