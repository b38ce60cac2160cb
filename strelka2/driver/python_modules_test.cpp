/*
 * Builds one PythonModules over a small mixed tree, then checks the names of chosen paths and the
 * first segments that count as roots. Names depend on which directories hold an __init__.py, so
 * the paths have to be given together.
 */
#include "strelka2/driver/python_modules.h"

#include <gtest/gtest.h>

namespace strelka2 {
namespace {

TEST(PythonModules, NamesThroughPackagesAndFromTheRoot) {
  std::vector<std::string_view> paths = {
      "json/__init__.py", "json/decoder.py", "shutil.py", "src/pkg/__init__.py",
      "src/pkg/sub/__init__.py", "src/pkg/sub/leaf.py", "tests/unit/test_x.py", "my-tools/run.py",
      "lib/v1.2/x.py", "__init__.py", "notes.txt"};
  PythonModules m(paths);
  // For src/pkg/sub/leaf.py the climb passes sub and pkg, both packages, and stops at src, giving
  // pkg.sub.leaf before the full src.pkg.sub.leaf.
  const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
      {"json/__init__.py", {"json"}},
      {"json/decoder.py", {"json.decoder"}},
      {"shutil.py", {"shutil"}},  // the root's own __init__.py lifts nothing above the tree
      {"src/pkg/__init__.py", {"pkg", "src.pkg"}},
      {"src/pkg/sub/leaf.py", {"pkg.sub.leaf", "src.pkg.sub.leaf"}},
      {"tests/unit/test_x.py", {"test_x", "tests.unit.test_x"}},
      {"my-tools/run.py", {"run"}},  // no identifier, no name from the root
      {"lib/v1.2/x.py", {"x"}},
      {"__init__.py", {}},
      {"notes.txt", {}},
  };
  for (const auto& [path, names] : cases) EXPECT_EQ(m.names_of(path), names) << path;
  for (std::string_view root : {"json", "shutil", "pkg", "src", "test_x", "tests", "run", "x"})
    EXPECT_TRUE(m.has_root(root)) << root;
  // Only a name's first segment is a root; lib is none because v1.2 spoils the name from the root.
  for (std::string_view root : {"decoder", "sub", "unit", "my-tools", "notes", "lib", ""})
    EXPECT_FALSE(m.has_root(root)) << root;
}

}  // namespace
}  // namespace strelka2
