// The writing side of core/fs: atomic replacement (mode kept, links written through, no
// temporary left behind), creation that never follows a link, and tree removal that
// never leaves its tree through a link.
#include "core/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = core::fs;
namespace sfs = std::filesystem;

namespace {

struct TempDir {
  sfs::path path;
  TempDir() {
    std::string tmpl = (sfs::temp_directory_path() / "tolvar_fs_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    sfs::permissions(path, sfs::perms::owner_all, sfs::perm_options::add);
    sfs::remove_all(path);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t entries(const sfs::path& dir) {
  size_t n = 0;
  for (auto it = sfs::directory_iterator(dir); it != sfs::directory_iterator(); ++it) ++n;
  return n;
}

}  // namespace

TEST(FsWrite, ReplaceKeepsTheModeAndWritesThroughALink) {
  TempDir d;
  const std::string file = d / "f.sh", link = d / "link.sh";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0751);
  sfs::create_symlink("f.sh", link);
  ASSERT_EQ(fs::write_file_atomic(link, "new text"), 0);
  EXPECT_TRUE(sfs::is_symlink(link));
  EXPECT_EQ(slurp(file), "new text");
  struct stat st;
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(entries(d.path), 2u);  // no temporary left beside them
  // A missing file is made; a directory is refused.
  ASSERT_EQ(fs::write_file_atomic(d / "fresh.txt", "x"), 0);
  EXPECT_EQ(slurp(d / "fresh.txt"), "x");
  sfs::create_directory(d / "sub");
  EXPECT_EQ(fs::write_file_atomic(d / "sub", "x"), EISDIR);
}

TEST(FsWrite, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir d;
  const std::string file = d / "f.txt";
  std::ofstream(file) << "old";
  ::chmod(d.path.c_str(), 0555);
  EXPECT_EQ(fs::write_file_atomic(file, "new"), EACCES);
  ::chmod(d.path.c_str(), 0755);
  EXPECT_EQ(slurp(file), "old");
  EXPECT_EQ(entries(d.path), 1u);
}

TEST(FsWrite, CreateRefusesAnythingThereIncludingADanglingLink) {
  TempDir d;
  TempDir outside;
  const std::string target = outside / "escaped.txt";
  sfs::create_symlink(target, d / "dangling");
  EXPECT_EQ(fs::create_file(d / "dangling", "x"), EEXIST);
  EXPECT_FALSE(sfs::exists(target));
  ASSERT_EQ(fs::create_file(d / "new.txt", "abc"), 0);
  EXPECT_EQ(slurp(d / "new.txt"), "abc");
  EXPECT_EQ(fs::create_file(d / "new.txt", "again"), EEXIST);
}

TEST(FsWrite, MakeDirsAndRemoveTree) {
  TempDir d;
  TempDir outside;
  ASSERT_EQ(fs::make_dirs(d / "a/b/c"), 0);
  EXPECT_EQ(fs::make_dirs(d / "a/b"), 0);  // existing levels are fine
  std::ofstream(d / "a/b/c/f.txt") << "x";
  std::ofstream(outside / "keep.txt") << "keep";
  sfs::create_directory_symlink(outside.path, d / "a/b/out");
  std::ofstream(d / "plain") << "x";
  EXPECT_EQ(fs::make_dirs(d / "plain"), EEXIST);
  // A link to a directory is refused at the top and removed (not followed) below it.
  EXPECT_EQ(fs::remove_tree(d / "a/b/out"), "Cannot call rmtree on a symbolic link");
  EXPECT_EQ(fs::remove_tree(d / "a"), std::nullopt);
  EXPECT_FALSE(sfs::exists(d / "a"));
  EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
  EXPECT_EQ(fs::remove_file(d / "plain"), 0);
  EXPECT_EQ(fs::remove_file(d / "plain"), ENOENT);
}

TEST(FsWrite, TempDirsFollowTmpdir) {
  TempDir d;
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", d.path.c_str(), 1);
  int err = 0;
  auto made = fs::make_temp_dir("tolvar_jc_", &err);
  auto file = fs::make_temp_file("_repro.py", &err);
  auto second = fs::make_temp_file("_repro.py", &err);
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(made);
  EXPECT_EQ(sfs::path(*made).parent_path(), d.path);
  EXPECT_EQ(sfs::path(*made).filename().string().rfind("tolvar_jc_", 0), 0u);
  EXPECT_TRUE(sfs::is_directory(*made));
  ASSERT_TRUE(file && second);
  EXPECT_NE(*file, *second);
  EXPECT_EQ(sfs::path(*file).parent_path(), d.path);
  EXPECT_TRUE(std::string_view(*file).ends_with("_repro.py"));
  EXPECT_EQ(sfs::file_size(*file), 0u);
  EXPECT_EQ(sfs::status(*file).permissions() & sfs::perms::all,
            sfs::perms::owner_read | sfs::perms::owner_write);
}
