#include "murvik/reanalysis/live_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"

namespace murvik {
namespace {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "tolvar_live_walk_XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(pattern.data())).string();
  }
  ~TempTree() { fs::remove_all(root_); }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(root_ / fs::path(rel)).parent_path());
    std::ofstream(fs::path(root_) / rel) << text;
  }
  std::string path(const std::string& rel) const { return (fs::path(root_) / rel).string(); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// The state check after a walk of the same tree, taken from that walk, is the one a walk
// of its own would make: the same files marked changed and the same stat keys recorded.
TEST(WalkAgain, MakesTheStateCheckAWalkWouldMake) {
  TempTree tree;
  tree.write("pkg/a.py", "def a():\n    return 1\n");
  tree.write("pkg/b.py", "def b():\n    return 2\n");
  tree.write("pkg/c.py", "def c():\n    return 3\n");
  tree.write("notes.txt", "notes\n");

  ParseCache handed, walked;
  LiveWalk earlier = live_walk(handed, tree.root(), nullptr, 2);
  live_walk(walked, tree.root(), nullptr, 2);  // both caches as current

  // The state knows a.py as it is, b.py under an old stat key, and c.py not at all.
  core::Value sig2 = core::Value::new_dict();
  sig2.as_dict().set(tree.path("pkg/a.py"), *handed.sig.find(tree.path("pkg/a.py")));
  sig2.as_dict().set(tree.path("pkg/b.py"), core::Value::new_tuple({core::Value(1), core::Value(2)}));
  core::Value sig2_walked = sig2.deep_copy();

  LiveWalk again = walk_again(std::move(earlier), &sig2.as_dict());
  LiveWalk expected = live_walk(walked, tree.root(), &sig2_walked.as_dict(), 2);

  EXPECT_EQ(again.root, expected.root);
  EXPECT_EQ(again.ordered_code, expected.ordered_code);
  EXPECT_EQ(again.changed_ok, expected.changed_ok);
  EXPECT_EQ(again.changed_ok,
            (strelka2::TextSet{tree.path("pkg/b.py"), tree.path("pkg/c.py")}));
  EXPECT_EQ(core::json_dumps(sig2), core::json_dumps(sig2_walked));
  EXPECT_EQ(again.other, expected.other);
  EXPECT_EQ(core::json_dumps(core::Value::new_list(again.unindexed)),
            core::json_dumps(core::Value::new_list(expected.unindexed)));
}

}  // namespace
}  // namespace murvik
