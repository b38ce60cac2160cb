// The write path with a session held natively (no host objects anywhere): the snapshot
// stack keeps the very artifact of the index it was taken from, a broken write is put
// back, and a rollback rebuilds the index from the held artifact.
#include "murvik/tools/edit_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "strelka2/driver/map_driver.h"

namespace murvik::tools {
namespace {

namespace fs = std::filesystem;

// A vector-backed stack whose items stay public, so a test can look at a snapshot without popping
// it. pop() has no guard for an empty vector, where back() is undefined, so size() must be checked
// first.
class NativeStack : public SnapshotStack {
 public:
  size_t size() override { return items.size(); }
  void push(Value s) override { items.push_back(std::move(s)); }
  Value pop() override {
    // The value is taken out before pop_back destroys the element it came from.
    Value v = items.back();
    items.pop_back();
    return v;
  }
  std::vector<Value> items;
};

// Keeps the session state in plain members: the write path changes them through the interface and
// the tests then read them directly. The getters without a member behind them return fixed neutral
// answers, and their setters do nothing.
class NativeSession : public ToolSession {
 public:
  Value config;
  std::shared_ptr<CodeIndex> live;
  // Null until keep_parse_cache hands one over, which is how the first test sees that a re-index
  // ran and left its cache behind.
  std::shared_ptr<ParseCache> cache;
  NativeStack stack;
  Value originals = Value::new_dict();
  bool cards_shown = false;
  std::vector<std::string> touched;
  bool committed = false;
  int64_t reverts = 0;
  std::vector<std::string> narration;

  Value edit_config() override { return config; }
  Value exec_config() override { return Value(); }
  bool on_fly_shell() override { return false; }
  Value model_id() override { return Value(); }
  int64_t identity() override { return 1; }
  int64_t progress() override { return 0; }
  void set_progress(int64_t) override {}
  void set_pending_selection(Value) override {}
  void set_plan(Value) override {}
  void add_source_lines_read(int64_t) override {}
  int64_t next_activity_seq() override { return 1; }
  void append_activity(Value, size_t) override {}
  void record_narration(std::string_view text) override { narration.emplace_back(text); }
  ToolResult escalate(std::string_view) override { return Value(); }
  std::shared_ptr<CodeIndex> index() override { return live; }
  void set_index(std::shared_ptr<CodeIndex> ix) override { live = std::move(ix); }
  // Built afresh from the members on each call, so once set_index has replaced the live index, the
  // next view carries the new artifact. With no live index, prior_artifact keeps its default.
  ReanalysisSession reanalysis_view() override {
    ReanalysisSession v;
    v.present = true;
    v.cache = cache;
    v.editing = config.truthy();
    if (live) v.prior_artifact = live->raw;
    return v;
  }
  void keep_parse_cache(std::shared_ptr<ParseCache> c) override { cache = std::move(c); }
  SnapshotStack& edit_snapshots() override { return stack; }
  void record_original(std::string_view path, const Value& text) override {
    // The first text recorded for a path wins. If a file is edited twice, the map still holds what
    // it was before the first edit.
    if (!originals.as_dict().contains(path)) originals.as_dict().set(path, text);
  }
  bool scope_card_shown() override { return cards_shown; }
  void set_scope_card_shown(bool shown) override { cards_shown = shown; }
  void add_touched_scope(std::string_view id) override {
    // Acts as a set that keeps insertion order: a second edit inside the same scope adds no second
    // entry.
    if (std::find(touched.begin(), touched.end(), id) == touched.end()) touched.emplace_back(id);
  }
  void set_turn_committed_write(bool v) override { committed = v; }
  int64_t consecutive_reverts() override { return reverts; }
  void set_consecutive_reverts(int64_t n) override { reverts = n; }
  void set_turn_runtime(const ToolResult&) override {}
};

// Each test gets its own small tree with one analysed JavaScript file, and a context wired to the
// native session and host.
class NativeWritePath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Symbolic links in the temporary directory's path are resolved up front, and the process id
    // keeps test processes running side by side out of each other's tree.
    root = fs::weakly_canonical(fs::temp_directory_path()) /
           ("tolvar-native-edits-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    write("a.js", "function f() {\n  return 1;\n}\n");
    session.config = Value::new_dict({{"root", Value(root.string())}});
    // The analysis reads the tree from disk, so it has to come after a.js is written.
    session.live = std::make_shared<CodeIndex>(strelka2::analyze_directory(root.string()),
                                               root.string());
    host.editor.ensure_tolvar_dir = [](const std::string& r) {
      fs::create_directories(fs::path(r) / ".tolvar");
      return (fs::path(r) / ".tolvar").string();
    };
    host.diagnostic = [](std::string_view) {};
    ctx.session = &session;
    ctx.write = &host;
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& rel, const std::string& text) {
    std::ofstream(root / rel) << text;
  }
  std::string read(const std::string& rel) {
    std::stringstream s;
    s << std::ifstream(root / rel).rdbuf();
    return s.str();
  }
  // Runs a tool through the dispatcher. ctx.index is a raw pointer and is read again before each
  // call, because an edit or a rollback replaces session.live and the earlier index may be gone by
  // then.
  Value call(std::string_view name, Value input) {
    ctx.index = session.live.get();
    return dispatch_tool(ctx, name, input).value;
  }

  fs::path root;
  NativeSession session;
  WriteHost host;
  ToolContext ctx;
};

TEST_F(NativeWritePath, KeptEditHoldsTheArtifactAndRollbackRebuildsFromIt) {
  // This extra share keeps the first index alive after the edit replaces it, so its artifact can
  // still be compared by identity below.
  std::shared_ptr<CodeIndex> before = session.live;
  Value r = call("edit_lines", Value::new_dict({{"path", Value("a.js")},
                                                {"start_line", Value(2)},
                                                {"content", Value("  return 2;\n")}}));
  ASSERT_EQ(r.get("syntax")->as_str(), "ok") << r.get("error")->as_str();
  ASSERT_EQ(session.stack.items.size(), 1u);
  EXPECT_TRUE(session.stack.items[0].get("raw")->is(before->raw));  // held, not copied
  EXPECT_NE(session.live, before);
  EXPECT_TRUE(session.cache != nullptr);
  EXPECT_EQ(session.touched, std::vector<std::string>{"a.js::f#Function"});
  EXPECT_EQ(session.narration.size(), 1u);
  EXPECT_TRUE(r.get("scope_note"));

  Value undo = call("rollback_edit", Value::new_dict());
  EXPECT_EQ(undo.get("restored")->as_list().front().as_str(), "a.js");
  EXPECT_EQ(read("a.js"), "function f() {\n  return 1;\n}\n");
  // The artifact is compared and not the CodeIndex pointer, since the rollback wraps the held
  // artifact in a new index.
  EXPECT_TRUE(session.live->raw.is(before->raw));
  EXPECT_TRUE(session.stack.items.empty());
}

TEST_F(NativeWritePath, BrokenWriteIsPutBack) {
  // The opened parenthesis is never closed, so the file no longer parses and the write has to be
  // undone within the same call.
  Value r = call("edit_lines", Value::new_dict({{"path", Value("a.js")},
                                                {"start_line", Value(2)},
                                                {"content", Value("  return (1;\n")}}));
  ASSERT_TRUE(r.get("auto_reverted")) << core::json_dumps(r);
  EXPECT_TRUE(r.get("auto_reverted")->as_bool());
  EXPECT_EQ(read("a.js"), "function f() {\n  return 1;\n}\n");
  // A write that was put back leaves nothing for rollback_edit to undo, yet it still counts as a
  // revert and still leaves a ledger on disk.
  EXPECT_TRUE(session.stack.items.empty());
  EXPECT_EQ(session.reverts, 1);
  EXPECT_TRUE(fs::exists(root / ".tolvar" / "rollback_ledger.json"));
  // The baseline is recorded only after the parse gate passes, so a rejected first edit does not
  // mark the file as touched.
  EXPECT_TRUE(session.originals.as_dict().empty());
}

}  // namespace
}  // namespace murvik::tools
