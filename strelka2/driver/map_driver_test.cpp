/*
 * Runs analyze_directory on small temporary trees and checks the artifact's keys, rows and
 * callbacks, then compares the JSON writer with literal text and with core::json_dumps. Each test
 * builds its own tree and reads the result through two helpers, one giving a dict's keys in order
 * and one giving a list's texts. The environment variable for the thread count is the one piece of
 * process-wide state touched here, and it is restored when its scope ends.
 */
#include "strelka2/driver/map_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "core/json.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/classify.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/driver/temp_tree.h"

namespace strelka2 {
namespace {

using core::Value;
using test::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// TOLVAR_JOBS for one scope.
class JobsSetting {
 public:
  explicit JobsSetting(const char* jobs) {
    // Copied into a string before setenv runs, since the pointer from getenv may not survive a
    // change to the variable.
    if (const char* v = std::getenv("TOLVAR_JOBS")) saved_ = v;
    setenv("TOLVAR_JOBS", jobs, 1);
  }
  ~JobsSetting() {
    // An empty optional means the variable was unset before. It is removed again then, because an
    // empty value would not be the same state.
    if (saved_)
      setenv("TOLVAR_JOBS", saved_->c_str(), 1);
    else
      unsetenv("TOLVAR_JOBS");
  }

 private:
  std::optional<std::string> saved_;
};

// Keeps the dict's own order, so comparing the result with a vector checks the order of the keys
// as well as their presence.
std::vector<std::string> keys(const Value& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d.as_dict()) out.push_back(k);
  return out;
}

// Accepts a list of strings or of rows with a "path". A null pointer gives an empty vector, so an
// absent key looks like an empty list here; tests that care about absence compare with nullptr
// instead. A row without "path" would be dereferenced as null.
std::vector<std::string> texts(const Value* list) {
  std::vector<std::string> out;
  if (list)
    for (const Value& v : list->as_list())
      out.push_back(v.is_str() ? v.as_str() : v.get("path")->as_str());
  return out;
}

// The keys of an artifact without inventory, in the order they must appear.
const std::vector<std::string> kCoreKeys = {"schema",     "root",        "files",          "edges",
                                            "references", "inheritance", "external_calls", "defs",
                                            "flow",       "third_party"};

TEST(AnalyzeDirectory, ATreeWithoutAnalysableFilesHasEmptyTablesAndItsInventory) {
  TempTree t;
  t.file("README.md", "# x\n");
  // Never walked, so this source file adds no record and shows up only through its directory in
  // skipped_dirs.
  t.file("node_modules/a.js", "f()\n");
  Value a = analyze_directory(t.root());
  std::vector<std::string> expected = kCoreKeys;
  expected.insert(expected.end(), {"other_files", "unindexed", "skipped_dirs"});
  EXPECT_EQ(keys(a), expected);
  EXPECT_EQ(a.get("schema")->as_int(), 3);
  // The driver resolves its target first, so the expected root goes through resolve_path too.
  EXPECT_EQ(a.get("root")->as_str(), resolve_path(t.root()));
  for (const char* k : {"files", "edges", "references", "inheritance"}) {
    EXPECT_TRUE(a.get(k)->is_list() && a.get(k)->size() == 0) << k;
  }
  for (const char* k : {"external_calls", "defs", "flow", "third_party"}) {
    EXPECT_TRUE(a.get(k)->is_dict() && a.get(k)->size() == 0) << k;
  }
  EXPECT_THAT(texts(a.get("other_files")), ElementsAre("README.md"));
  // A file left out without a failure has no "error" key.
  EXPECT_EQ(keys(a.get("unindexed")->as_list()[0]), (std::vector<std::string>{"path", "reason"}));
  EXPECT_THAT(texts(a.get("skipped_dirs")), ElementsAre("node_modules"));
}

TEST(AnalyzeDirectory, IndexedFilesKeepOnlyTheirLastingKeys) {
  TempTree t;
  // The imports, calls and local variable in these two files give the passes something to work on,
  // so the keys checked below are not missing merely for lack of content.
  t.file("pkg/a.py", "import os\n\ndef f():\n    g()\n\ndef g():\n    x = 1\n    return x\n");
  t.file("pkg/b.py", "from .a import f\nf()\n");
  Value a = analyze_directory(t.root());
  ASSERT_EQ(a.get("files")->size(), 2u);
  EXPECT_EQ(keys(a), kCoreKeys);  // every file indexed, nothing skipped: no inventory keys
  for (const Value& r : a.get("files")->as_list()) {
    for (const std::string& k : keys(r)) {
      EXPECT_NE(k[0], '_') << k;
      EXPECT_NE(k, "calls");
      EXPECT_NE(k, "mentions");
    }
    EXPECT_EQ(r.get("docstring"), nullptr);
  }
  // Import resolution ran: the relative import names its file.
  const Value& b = (*a.get("files"))[texts(a.get("files"))[0] == "pkg/b.py" ? 0 : 1];
  // ".a" inside pkg/b.py means the sibling module, hence pkg/a.py relative to the root.
  EXPECT_THAT(texts(b.get("imports")->as_list()[0].get("resolved")), ElementsAre("pkg/a.py"));
}

TEST(AnalyzeDirectory, ASingleFileTargetIsRootedAtItsDirectory) {
  TempTree t;
  t.file("bin/tool.py", "print(1)\n");  // inside a skipped name: still analysed
  // A sibling that must stay out of the result, though it lies in the directory used as root.
  t.file("bin/other.py", "x = 1\n");
  Value a = analyze_directory(t.path("bin/tool.py"));
  EXPECT_EQ(a.get("root")->as_str(), resolve_path(t.path("bin")));
  EXPECT_THAT(texts(a.get("files")), ElementsAre("tool.py"));
  EXPECT_EQ(keys(a), kCoreKeys);

  Value notes = analyze_directory(t.file("bin/notes.txt", "x"));
  EXPECT_THAT(texts(notes.get("other_files")), ElementsAre("notes.txt"));
  // The search for skipped directories runs for directory targets alone, so the key is absent
  // rather than empty.
  EXPECT_EQ(notes.get("skipped_dirs"), nullptr);
}

// The walk finds no files, and the passes run over an empty record list, so the core keys are
// still present.
TEST(AnalyzeDirectory, AMissingTargetGivesAnEmptyArtifactRootedAtItsParent) {
  TempTree t;
  Value a = analyze_directory(t.path("gone"));
  EXPECT_EQ(keys(a), kCoreKeys);
  EXPECT_EQ(a.get("root")->as_str(), resolve_path(t.root()));
}

TEST(AnalyzeDirectory, ProgressIsReportedOncePerWalkedFile) {
  TempTree t;
  t.file("a.py", "x = 1\n");
  t.file("b.txt", "x");
  // Ends up as a data_blob, so the three files cover an indexed one and two left out for different
  // reasons. All must count towards progress.
  t.file("c.py", std::string(10001, 'x'));
  std::vector<std::pair<size_t, size_t>> calls;
  analyze_directory(t.root(), {},
                    [&](size_t done, size_t total) { calls.emplace_back(done, total); });
  EXPECT_THAT(calls, ElementsAre(Pair(1, 3), Pair(2, 3), Pair(3, 3)));
  calls.clear();
  analyze_directory(t.path("empty_missing"), {},
                    [&](size_t d, size_t n) { calls.emplace_back(d, n); });
  // With no files there is no call at all, not even one with (0, 0).
  EXPECT_THAT(calls, IsEmpty());
}

TEST(AnalyzeDirectory, UnindexedRowsCarryTheirReasonAndOnlyFailuresAnError) {
  TempTree t;
  t.file("z.txt", "x");
  t.file("blob.py", std::string(10001, 'x'));
  t.file("a.py", "x = 1\n");
  t.file("b.py", "y = 2\n");
  // The first source file analysed removes the other one: its read then fails. Only the
  // serial order guarantees that the second read comes after the first file's callback.
  JobsSetting serial("1");
  std::string gone;
  Value a = analyze_directory(t.root(), {}, [&](size_t, size_t) {
    if (!gone.empty()) return;
    for (const char* name : {"a.py", "b.py"}) {
      if (path_kind(t.path(name)) == PathKind::file && ::unlink(t.path(name).c_str()) == 0) {
        gone = name;
        break;
      }
    }
  });
  ASSERT_EQ(a.get("unindexed")->size(), 3u);
  for (const Value& row : a.get("unindexed")->as_list()) {
    const std::string& path = row.get("path")->as_str();
    const std::string& reason = row.get("reason")->as_str();
    if (path == "z.txt") {
      EXPECT_EQ(reason, "no_grammar");
    } else if (path == "blob.py") {
      EXPECT_EQ(reason, "data_blob");
    } else {
      EXPECT_EQ(keys(row), (std::vector<std::string>{"path", "reason", "error"}));
      EXPECT_EQ(reason, "parse_error");
      // The message names the file by its full resolved path, while the row's "path" is relative,
      // so the expected text joins root and path.
      EXPECT_EQ(row.get("error")->as_str(),
                "FileNotFoundError: [Errno 2] No such file or directory: '" +
                    resolve_path(t.root()) + "/" + path + "'");
      // Passes over the two-key check below, which holds for rows without an error.
      continue;
    }
    EXPECT_EQ(keys(row), (std::vector<std::string>{"path", "reason"}));
  }
  // other_files is sorted; unindexed keeps walk order.
  std::vector<std::string> others = texts(a.get("other_files"));
  EXPECT_TRUE(std::is_sorted(others.begin(), others.end()));
  EXPECT_EQ(others.size(), 3u);
}

// Tests both sides of the limit: 300 files fit exactly, and 301 is the first count that is cut.
TEST(AnalyzeDirectory, InventoryCapsAtThreeHundredWithTheTrueTotal) {
  for (int n : {300, 301}) {
    TempTree t;
    for (int i = 0; i < n; ++i) t.file("d/f" + std::to_string(i) + ".txt", "");
    Value a = analyze_directory(t.root());
    EXPECT_EQ(a.get("unindexed")->size(), 300u) << n;
    // For 301 files the size is again 301, but made of 300 names and the closing line "... (+1
    // more)".
    EXPECT_EQ(a.get("other_files")->size(), n == 300 ? 300u : 301u);
    if (n == 300) {
      // Nothing was cut, so the total would only repeat the list's size and is left out.
      EXPECT_EQ(a.get("unindexed_total"), nullptr);
    } else {
      EXPECT_EQ(a.get("unindexed_total")->as_int(), 301);
      EXPECT_EQ(a.get("other_files")->as_list().back().as_str(), "... (+1 more)");
    }
  }
}

TEST(AnalyzeDirectory, ThePreEdgeTransformSeesResolvedImportsAndItsChangesStay) {
  TempTree t;
  t.file("a.py", "import b\n");
  t.file("b.py", "x = 1\n");
  bool saw_resolved = false;
  analyze_directory(t.root(), {}, {}, [&](Value& results) {
    // A failed ASSERT leaves only this lambda, not the test. The flag then stays false, and the
    // check after the call fails as well.
    ASSERT_EQ(results.size(), 2u);
    for (const Value& r : results.as_list())
      for (const Value& imp : r.get("imports")->as_list())
        saw_resolved |= imp.get("resolved") != nullptr;
    results.as_list()[0].as_dict().set("language", Value("changed"));
  });
  EXPECT_TRUE(saw_resolved);
  Value a = analyze_directory(t.root(), {}, {}, [](Value& results) {
    results.as_list()[0].as_dict().set("language", Value("changed"));
  });
  // The transform gets the very list that later becomes "files", so an edit made in the middle of
  // the run must be visible in the artifact.
  EXPECT_EQ(a.get("files")->as_list()[0].get("language")->as_str(), "changed");
}

// The exception starts in the progress callback, inside the classification of the files, and must
// still reach the caller as std::runtime_error.
TEST(AnalyzeDirectory, ACallbackFailureLeavesTheCall) {
  TempTree t;
  t.file("a.py", "x = 1\n");
  EXPECT_THROW(
      analyze_directory(t.root(), {}, [](size_t, size_t) { throw std::runtime_error("stop"); }),
      std::runtime_error);
}

TEST(AnalyzeDirectory, AnExplicitlyEmptySkipSetWalksIntoDefaultNames) {
  TempTree t;
  t.file("node_modules/m.js", "f()\n");
  // The vector is spelled out because a bare {} would make an empty optional, which selects the
  // default names.
  Value a = analyze_directory(t.root(), std::vector<std::string>{});
  EXPECT_THAT(texts(a.get("files")), ElementsAre("node_modules/m.js"));
  EXPECT_EQ(a.get("skipped_dirs"), nullptr);
}

TEST(ArtifactJson, AsciiOnlyCompactOrIndentedByTwo) {
  Value a = Value::new_dict({{"name", Value("caf\xC3\xA9 \xF0\x9F\x98\x80\x7F")},
                             {"empty", Value::new_list()},
                             {"map", Value::new_dict({{"k", Value(1)}})}});
  std::string compact, pretty;
  artifact_json_to(compact, a, false);
  artifact_json_to(pretty, a, true);
  // U+00E9 becomes one escape. U+1F600 lies above U+FFFF and is split into the pair d83d and de00.
  // 0x7F is escaped too, although it is ASCII.
  EXPECT_EQ(compact, R"({"name":"caf\u00e9 \ud83d\ude00\u007f","empty":[],"map":{"k":1}})");
  // The empty list stays "[]" on one line even when indented.
  EXPECT_EQ(pretty,
            "{\n  \"name\": \"caf\\u00e9 \\ud83d\\ude00\\u007f\",\n  \"empty\": [],\n"
            "  \"map\": {\n    \"k\": 1\n  }\n}");
}

TEST(ArtifactJson, WrittenInPiecesItIsTheTextJsonDumpsGives) {
  TempTree t;
  t.file("a.py", "import b\n\nclass A:\n    def m(self):\n        return b.f([1, {2: 3}])\n");
  t.file("b.py", "def f(x):\n    y = x\n    if y:\n        return {}\n");
  t.file("c.txt", "");
  Value a = analyze_directory(t.root());
  // Adds an empty dict, whose indented form has no line breaks inside.
  a.as_dict().set("empty_map", Value::new_dict());
  // Tables long enough to span several of the writer's windows.
  core::List rows;
  Value by_scope = Value::new_dict();
  for (int i = 0; i < 20000; ++i) {
    // The non-ASCII letter in each row makes the escaped text longer than the stored string, all
    // through the long table.
    rows.push_back(Value::new_dict({{"n", Value(i)}, {"t", Value("r\u00e9" + std::to_string(i))}}));
    by_scope.as_dict().set("s" + std::to_string(i), Value::new_list({Value(i), Value()}));
  }
  a.as_dict().set("rows", Value::new_list(std::move(rows)));
  a.as_dict().set("by_scope", by_scope);
  for (bool pretty : {false, true}) {
    core::JsonOptions options = core::JsonOptions::compact(true);
    // Both assignments belong to the if: the comma joins them into one statement, so the compact
    // options stay untouched otherwise.
    if (pretty) options = core::JsonOptions{}, options.indent = 2;
    const std::string expected = core::json_dumps(a, options);
    std::string streamed;
    artifact_json_to(streamed, a, pretty);
    EXPECT_EQ(streamed, expected) << pretty;
    // The text must not depend on the number of threads. Pieces are appended as they arrive, so
    // equality also shows that they come in document order.
    for (size_t workers : {2u, 7u}) {
      std::string pieces;
      write_artifact_json(
          a, pretty,
          [&](std::string_view piece) {
            pieces += piece;
            return true;
          },
          workers);
      EXPECT_EQ(pieces, expected) << pretty << ", " << workers << " threads";
    }
  }
}

}  // namespace
}  // namespace strelka2
