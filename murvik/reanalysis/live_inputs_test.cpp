/*
 * Checks when two sets of live inputs count as the same artifact core, and how a new inventory is
 * put onto an artifact already built. The first test takes a set whose record was changed in place
 * and compares it with sets parsed afresh from JSON text, then with sets sharing its record. The
 * second compares the whole JSON output, so key order is checked as well as content.
 */
#include "murvik/reanalysis/live_inputs.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace murvik {
namespace {

core::Value json(std::string_view text) { return core::json_loads(text).value(); }

constexpr std::string_view kRecord =
    R"({"path": "a.py", "language": "python", "symbols": [{"name": "f"}],
        "imports": [{"imports": {"source": "b"}, "line": 1}]})";

// Root and key are fixed, so sets made here differ only in the record unless a test changes them.
LiveInputs inputs_of(core::Value record) {
  LiveInputs in;
  in.root = "/p";
  in.keys = {"/p/a.py"};
  in.records = {std::move(record)};
  return in;
}

TEST(SameCoreInputs, LeavesOutOnlyTheImportResolution) {
  const LiveInputs built = inputs_of(json(kRecord));
  // What the update writes into the cached record once it resolved its imports.
  built.records[0].get("imports")->as_list()[0].as_dict().set("resolved",
                                                               json(R"([{"resolved": "b.py"}])"));
  built.records[0].get("imports")->as_list()[0].as_dict().set("local_intent", core::Value(true));
  const struct {
    const char* label;
    std::string_view record;
    bool same;
  } rows[] = {
      {"classified again, unresolved", kRecord, true},
      {"another import source",
       R"({"path": "a.py", "language": "python", "symbols": [{"name": "f"}],
           "imports": [{"imports": {"source": "c"}, "line": 1}]})",
       false},
      {"an import more",
       R"({"path": "a.py", "language": "python", "symbols": [{"name": "f"}],
           "imports": [{"imports": {"source": "b"}, "line": 1}, {"imports": {"source": "b"}}]})",
       false},
      {"another symbol",
       R"({"path": "a.py", "language": "python", "symbols": [{"name": "g"}],
           "imports": [{"imports": {"source": "b"}, "line": 1}]})",
       false},
      {"a key more", R"({"path": "a.py", "language": "python", "symbols": [{"name": "f"}],
           "imports": [{"imports": {"source": "b"}, "line": 1}], "x": 1})",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(same_core_inputs(built, inputs_of(json(row.record))), row.same);
  }
  // Both sets hold the very same record here, so only the differing key can make the answer false.
  LiveInputs moved = inputs_of(built.records[0]);
  moved.keys = {"/p/b.py"};
  EXPECT_FALSE(same_core_inputs(built, moved));
  EXPECT_TRUE(same_core_inputs(built, inputs_of(built.records[0])));
}

TEST(WithInventory, KeepsTheCoreAndPutsTheNewInventoryAfterIt) {
  const core::Value built =
      json(R"({"schema": 3, "root": "/p", "files": [], "edges": [], "other_files": ["x.txt"],
               "unindexed": [{"path": "y.bin", "reason": "binary"}], "skipped_dirs": ["venv"]})");
  LiveInputs now;
  now.other = {"x.txt", "z.md"};
  now.skipped_dirs = {".tolvar", "venv"};
  const core::Value out = with_inventory(built, now);
  // `now.unindexed` is empty, so its key is absent rather than an empty list, and the old y.bin
  // row goes with the rest of the old inventory.
  EXPECT_EQ(core::json_dumps(out),
            R"({"schema": 3, "root": "/p", "files": [], "edges": [], "other_files": ["x.txt", )"
            R"("z.md"], "skipped_dirs": [".tolvar", "venv"]})");
  EXPECT_TRUE(out.get("files")->is(*built.get("files")));
}

}  // namespace
}  // namespace murvik
