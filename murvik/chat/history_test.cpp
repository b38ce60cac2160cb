/*
 * Runs ChatHistory against real files in a temporary directory that each test gets for itself. The
 * tests follow the life of a log: loading it, recording while saving is off, recording with
 * trimming and rewriting, and the two ways a save can fail, where the entries must stay in memory
 * although no file appears.
 */
#include "murvik/chat/history.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"

namespace murvik {
namespace {

class ChatHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int err = 0;
    dir_ = core::fs::make_temp_dir("chat_history_", &err).value_or("");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { core::fs::remove_tree(dir_); }

  std::string file(std::string_view name) const { return core::paths::join(dir_, name); }
  // An unreadable file comes back as the text "<missing>", so a test can compare for absence
  // without a separate existence check.
  static std::string read(const std::string& path) {
    int err = 0;
    return core::fs::read_file_bytes(path, &err).value_or("<missing>");
  }

  std::string dir_;
};

TEST_F(ChatHistoryTest, LoadsTheNewestSixtyOfAList) {
  std::string saved = "[";
  // Plain numbers 0 to 99 instead of message maps: loading does not check the shape of the
  // elements. The newest sixty begin at 40.
  for (int i = 0; i < 100; ++i) saved += (i ? ", " : "") + std::to_string(i);
  saved += "]";
  core::fs::write_file_atomic(file("h.json"), saved);
  ChatHistory h;
  h.enable(file("h.json"));
  ASSERT_EQ(h.display_log().as_list().size(), 60u);
  EXPECT_EQ(h.display_log().as_list().front(), core::Value(40));
  EXPECT_TRUE(h.remember_chat());
}

TEST_F(ChatHistoryTest, AnythingButAListLoadsNothing) {
  // In order: JSON that is no list, a list cut short, bytes that are not UTF-8, and an empty file.
  const char* contents[] = {"{\"role\": \"user\"}", "[1, 2", "\xff\xfe[]", ""};
  for (const char* c : contents) {
    core::fs::write_file_atomic(file("bad.json"), c);
    ChatHistory h;
    h.enable(file("bad.json"));
    EXPECT_TRUE(h.display_log().as_list().empty()) << c;
  }
  ChatHistory missing;
  missing.enable(file("none.json"));
  EXPECT_TRUE(missing.display_log().as_list().empty());
  missing.enable(dir_);  // a directory: unreadable
  EXPECT_TRUE(missing.display_log().as_list().empty());
}

TEST_F(ChatHistoryTest, RecordingIsOffUntilEnabled) {
  ChatHistory h;
  int calls = 0;
  h.record("q", "<p>a</p>", [&](const std::string&) { ++calls; });
  EXPECT_TRUE(h.display_log().as_list().empty());
  // While saving is off, record() stops before the directory step, so the callback must not run
  // either.
  EXPECT_EQ(calls, 0);
}

TEST_F(ChatHistoryTest, RecordsTrimsAndWritesIntoAFreshStateDir) {
  // The state directory does not exist yet. Two levels above proj/.tolvar/chat.json is proj, the
  // root the callback must receive; it creates .tolvar before the write.
  std::string path = core::paths::join(file("proj/.tolvar"), "chat.json");
  ChatHistory h;
  h.enable(path);
  std::string seen_root;
  auto ensure = [&](const std::string& root) {
    seen_root = root;
    core::fs::make_dirs(core::paths::join(root, ".tolvar"));
  };
  h.record("first é", "<p>one</p>", ensure);
  EXPECT_EQ(seen_root, file("proj"));
  EXPECT_EQ(read(path),
            "[{\"role\": \"user\", \"content\": \"first \\u00e9\"}, "
            "{\"role\": \"assistant\", \"content\": \"<p>one</p>\"}]");
  // With the first exchange this makes 31, or 62 entries; trimming to 60 drops the first question
  // and answer, so the log starts at q2.
  for (int i = 2; i <= 31; ++i) h.record(std::string("q").append(std::to_string(i)), std::string("a").append(std::to_string(i)), ensure);
  const core::List& log = h.display_log().as_list();
  ASSERT_EQ(log.size(), 60u);
  EXPECT_EQ(*log.front().get("content"), core::Value("q2"));
  EXPECT_EQ(*log.back().get("content"), core::Value("a31"));
  // Reading the file back shows that a save replaces the whole file with the trimmed log instead
  // of adding to it.
  std::optional<core::Value> saved = core::json_loads(read(path));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, h.display_log());
}

TEST_F(ChatHistoryTest, UnwritablePlaceKeepsTheLogAndRaisesNothing) {
  // A regular file stands where a parent directory would have to be, so the write cannot succeed.
  core::fs::write_file_atomic(file("blocker"), "x");
  std::string path = core::paths::join(file("blocker/sub"), "chat.json");
  ChatHistory h;
  h.enable(path);
  h.record("q", "a", [](const std::string&) {});  // its failure ignored
  EXPECT_EQ(h.display_log().as_list().size(), 2u);
  EXPECT_EQ(read(path), "<missing>");
}

TEST_F(ChatHistoryTest, AnInterruptWhileMakingTheDirectoryPassesThrough) {
  std::string path = core::paths::join(dir_, "chat.json");
  ChatHistory h;
  h.enable(path);
  struct Interrupt {};
  // The throw comes after the append and before the write, hence two entries and no file. The
  // directory itself exists here, so the file is missing because of the throw alone.
  EXPECT_THROW(h.record("q", "a", [](const std::string&) { throw Interrupt{}; }), Interrupt);
  EXPECT_EQ(h.display_log().as_list().size(), 2u);
  EXPECT_EQ(read(path), "<missing>");
}

}  // namespace
}  // namespace murvik
