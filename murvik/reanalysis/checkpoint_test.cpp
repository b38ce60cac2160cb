/*
 * Checks that a runner refuses a job while another runs and works again after one throws, and that
 * a snapshot keeps its text when the live records change.
 */
#include "murvik/reanalysis/checkpoint.h"

#include <gtest/gtest.h>

#include <future>

#include "core/json.h"

namespace murvik {
namespace {

TEST(CheckpointRunner, ADueJobWhileOneRunsIsSkippedNotQueued) {
  CheckpointRunner runner;
  std::promise<void> release;
  // The first job blocks on this gate, so it is certain to be running when the second start is
  // tried.
  std::shared_future<void> gate = release.get_future().share();
  int ran = 0;
  ASSERT_TRUE(runner.start([&, gate] {
    gate.wait();
    ++ran;
  }));
  EXPECT_FALSE(runner.start([&] { ran += 10; }));
  release.set_value();
  runner.wait();
  // A queued second job would have made this 11.
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(runner.start([&] { ran += 100; }));
  wait_for_checkpoints();
  EXPECT_EQ(ran, 101);
  EXPECT_TRUE(runner.start([] { throw std::runtime_error("a failed save"); }));
  runner.wait();
  EXPECT_TRUE(runner.start([] {}));
  runner.wait();
}

TEST(PackIncrementalSnapshot, KeepsTheTextOfTheMomentItWasTaken) {
  ParseCache cache;
  // The bare 7 covers an import that is not a dict; the second record below covers one with no
  // imports at all.
  core::Value record = core::json_loads(
                           R"({"path": "a.py", "language": "python",
                               "imports": [{"imports": {"source": "b"}, "line": 1}, 7],
                               "symbols": []})")
                           .value();
  cache.results.set("/p/a.py", record);
  cache.results.set("/p/b.py", core::json_loads(R"({"path": "b.py"})").value());
  const std::string packed = core::json_dumps(pack_incremental_cache(cache));
  core::Value snapshot = pack_incremental_snapshot(cache);
  EXPECT_EQ(core::json_dumps(snapshot), packed);
  // What the incremental update rewrites in place after the snapshot was taken.
  record.get("imports")->as_list()[0].as_dict().set("resolved", core::Value::new_list());
  EXPECT_EQ(core::json_dumps(snapshot), packed);
  // Shows that the edit did reach the live cache, without which the check above would prove
  // nothing.
  EXPECT_NE(core::json_dumps(pack_incremental_cache(cache)), packed);
}

}  // namespace
}  // namespace murvik
