// The editor as the agent tools call it from C++: the snapshot stack as a list of Values,
// the ledger through a native ensure_tolvar_dir hook, and a host without hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/blocks.h"
#include "editor/errors.h"
#include "editor/ledger.h"
#include "editor/parse_check.h"
#include "editor/snapshots.h"

namespace sfs = std::filesystem;
using core::Value;

namespace {

struct Root {
  std::string path;
  Root() {
    std::string tmpl = (sfs::temp_directory_path() / "tolvar_editor_XXXXXX").string();
    path = sfs::canonical(::mkdtemp(tmpl.data())).string();
  }
  ~Root() { sfs::remove_all(path); }
  std::string at(const std::string& rel) const { return path + "/" + rel; }
};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(EditorNative, RollbackOverAValueStackKeepsTheArtifactHandle) {
  Root root;
  const std::string file = root.at("f.txt");
  std::ofstream(file) << "one\n";
  editor::Host host;
  Value raw0 = Value::new_dict({{"v", 0}}), raw1 = Value::new_dict({{"v", 1}});
  Value stack = Value::new_list();
  stack.as_list().push_back(editor::take_snapshot(raw0, file));
  ASSERT_TRUE(editor::apply_block(host, root.path, file, 1, 1, "two").get("at"));
  stack.as_list().push_back(editor::take_snapshot(raw1, file));
  editor::apply_block(host, root.path, file, 1, 1, "three");
  Value out = editor::rollback_steps(stack, 2);
  ASSERT_TRUE(out.get("raw"));
  EXPECT_TRUE(out.get("raw")->is(raw0));
  EXPECT_EQ(out.get("restored")->size(), 2u);
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_EQ(slurp(file), "one\n");
  EXPECT_EQ(editor::rollback_steps(stack, 1).get("error")->as_str(),
            "only 0 step(s) on the snapshot stack");
}

TEST(EditorNative, HostHooks) {
  Root root;
  editor::Host none;
  // Without the compiler hook a Python file is only "ok"; without the directory hook the
  // ledger cannot be written and says so by throwing.
  const std::string py = root.at("m.py");
  std::ofstream(py) << "x = (\n";
  EXPECT_EQ(editor::syntax_check(none, py, std::nullopt), "ok");
  EXPECT_THROW(editor::ledger_append(none, root.path, Value::new_dict()), editor::OsError);
  editor::Host host;
  host.ensure_tolvar_dir = [](const std::string& r) {
    sfs::create_directories(r + "/.tolvar");
    return r + "/.tolvar";
  };
  EXPECT_EQ(editor::ledger_append(host, root.path, Value::new_dict({{"k", "é"}})), 1);
  EXPECT_EQ(editor::ledger_append(host, root.path, Value::new_dict()), 2);
  Value steps = editor::ledger_load(root.path);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps.as_list()[0].get("k")->as_str(), "é");
  EXPECT_NE(slurp(editor::ledger_path(root.path)).find("\\u00e9"), std::string::npos);
}
