/*
 * Checks how the worker count is read from an environment variable and how parallel_for spreads
 * indices and reports failures. The environment tests run in a fixture that restores the variable,
 * because it is state of the whole process. The loop tests use atomics, since the body may run on
 * several threads at once.
 */
#include "core/workers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace core {
namespace {

class JobsVariable : public testing::Test {
 protected:
  void SetUp() override {
    // Copies the text into a string, because later setenv calls may invalidate the pointer getenv
    // returned.
    if (const char* v = std::getenv("TOLVAR_JOBS")) saved_ = v;
  }
  void TearDown() override {
    if (saved_)
      setenv("TOLVAR_JOBS", saved_->c_str(), 1);
    else
      unsetenv("TOLVAR_JOBS");
  }
  std::optional<std::string> saved_;
};

TEST_F(JobsVariable, PositiveIntegerOrClearError) {
  setenv("TOLVAR_JOBS", "3", 1);
  EXPECT_EQ(worker_count(), 3u);
  setenv("TOLVAR_JOBS", "1", 1);
  EXPECT_EQ(worker_count(), 1u);
  // The list covers empty, zero, negative, trailing characters, no number, a leading blank that
  // strtol-style parsing would skip, and a value beyond 64 bits.
  for (const char* bad : {"", "0", "-2", "1.5", "two", " 4", "99999999999999999999"}) {
    setenv("TOLVAR_JOBS", bad, 1);
    try {
      worker_count();
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("TOLVAR_JOBS"), std::string::npos) << e.what();
    }
  }
  unsetenv("TOLVAR_JOBS");
  EXPECT_GE(worker_count(), 1u);
}

TEST(ParallelFor, EveryIndexOnceForAnyThreadCountAndGrain) {
  for (size_t workers : {1u, 2u, 7u, 64u})
    for (size_t grain : {1u, 3u, 1000u}) {
      // Sized at construction because atomics cannot be copied or moved. The grain of 1000 exceeds
      // all 257 indices, and 64 threads do not divide them evenly.
      std::vector<std::atomic<int>> seen(257);
      parallel_for(
          seen.size(), workers, [&](size_t i) { seen[i].fetch_add(1); }, grain);
      for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i].load(), 1) << i << " with " << workers << " threads, grain " << grain;
    }
  // With a count of zero the body must not run at all.
  parallel_for(0, 7, [](size_t) { FAIL(); });
}

TEST(ParallelFor, RethrowsTheLowestFailingIndexAfterAllThreadsStop) {
  for (size_t workers : {1u, 4u}) {
    std::atomic<int> running{0};
    try {
      parallel_for(100, workers, [&](size_t i) {
        running.fetch_add(1);
        // Index 0 fails last in time, after a later index already failed.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 20 : 1));
        // Decremented before the throw, so failing bodies also balance the counter. A nonzero
        // value after the call then means that a body was still running when the exception came
        // out.
        running.fetch_sub(1);
        if (i % 10 == 5 || i == 0) throw std::runtime_error("at " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // Indices 5, 15, 25 and so on throw too. With four workers index 5 may fail well before
      // index 0, yet 0 must win.
      EXPECT_STREQ(e.what(), "at 0");
    }
    EXPECT_EQ(running.load(), 0);
  }
}

}  // namespace
}  // namespace core
