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

// A scratch directory that lives as long as the test's scope. Joining it to a name gives a plain
// string, the form in which the tests hand paths to core::fs.
struct TempDir {
  sfs::path path;
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of its own
    // and not a literal.
    std::string tmpl = (sfs::temp_directory_path() / "tolvar_fs_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // Entries can't be unlinked from a directory that lacks owner write permission, so the owner's
    // rights are added back before the removal. One test below sets its directory to 0555 for a
    // while.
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

// Counts one level only, hidden names included, so a temporary file left in the directory raises
// the number whatever it is called.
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
  // The link's text is relative, so the write has to resolve it against the directory of the link
  // and not against the working directory of the test.
  sfs::create_symlink("f.sh", link);
  ASSERT_EQ(fs::write_file_atomic(link, "new text"), 0);
  EXPECT_TRUE(sfs::is_symlink(link));
  EXPECT_EQ(slurp(file), "new text");
  struct stat st;
  ::stat(file.c_str(), &st);
  // 0751 is a mode that a newly made file would not get by default, so finding it again shows that
  // it was carried over from the old file. The mask drops the file type bits that st_mode also
  // holds.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(entries(d.path), 2u);  // no temporary left beside them
  // A missing file is made; a directory is refused.
  ASSERT_EQ(fs::write_file_atomic(d / "fresh.txt", "x"), 0);
  EXPECT_EQ(slurp(d / "fresh.txt"), "x");
  sfs::create_directory(d / "sub");
  // The refusal comes back as an errno value, as 0 does for success; the functions tested here do
  // not throw for it.
  EXPECT_EQ(fs::write_file_atomic(d / "sub", "x"), EISDIR);
}

TEST(FsWrite, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  // Root may write into a 0555 directory, so the expected EACCES would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir d;
  const std::string file = d / "f.txt";
  std::ofstream(file) << "old";
  ::chmod(d.path.c_str(), 0555);
  // The file itself is still writable, so a write in place would succeed. EACCES shows that the
  // replacement needs a new entry in the directory, and that it fails before the old text is
  // touched.
  EXPECT_EQ(fs::write_file_atomic(file, "new"), EACCES);
  ::chmod(d.path.c_str(), 0755);
  EXPECT_EQ(slurp(file), "old");
  EXPECT_EQ(entries(d.path), 1u);
}

TEST(FsWrite, CreateRefusesAnythingThereIncludingADanglingLink) {
  TempDir d;
  TempDir outside;
  const std::string target = outside / "escaped.txt";
  // The target does not exist yet, so an ordinary creating open would follow the link and make it
  // in the other directory. The check on `target` below would then find it.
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
  // Only an existing directory counts as done. A plain file of that name is an error.
  EXPECT_EQ(fs::make_dirs(d / "plain"), EEXIST);
  // A link to a directory is refused at the top and removed (not followed) below it.
  EXPECT_EQ(fs::remove_tree(d / "a/b/out"), "Cannot call rmtree on a symbolic link");
  // Here nullopt means success and a text means refusal. This removal meets the link a/b/out on
  // its way down, and the read of keep.txt afterwards shows that only the link went.
  EXPECT_EQ(fs::remove_tree(d / "a"), std::nullopt);
  EXPECT_FALSE(sfs::exists(d / "a"));
  EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
  EXPECT_EQ(fs::remove_file(d / "plain"), 0);
  // Removing a missing file is reported, so a caller that doesn't mind has to accept ENOENT
  // itself.
  EXPECT_EQ(fs::remove_file(d / "plain"), ENOENT);
}

TEST(FsWrite, TempDirsFollowTmpdir) {
  TempDir d;
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", d.path.c_str(), 1);
  int err = 0;
  auto made = fs::make_temp_dir("tolvar_jc_", &err);
  auto file = fs::make_temp_file("_repro.py", &err);
  auto second = fs::make_temp_file("_repro.py", &err);
  // TMPDIR is put back before the first assertion: a failing ASSERT returns at once and would
  // leave later tests in this process with a TMPDIR that no longer exists.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(made);
  EXPECT_EQ(sfs::path(*made).parent_path(), d.path);
  // rfind with position 0 can match at the start only, so this is a prefix test.
  EXPECT_EQ(sfs::path(*made).filename().string().rfind("tolvar_jc_", 0), 0u);
  EXPECT_TRUE(sfs::is_directory(*made));
  ASSERT_TRUE(file && second);
  EXPECT_NE(*file, *second);
  EXPECT_EQ(sfs::path(*file).parent_path(), d.path);
  EXPECT_TRUE(std::string_view(*file).ends_with("_repro.py"));
  EXPECT_EQ(sfs::file_size(*file), 0u);
  // Exactly 0600: nobody but the owner may read or write the file.
  EXPECT_EQ(sfs::status(*file).permissions() & sfs::perms::all,
            sfs::perms::owner_read | sfs::perms::owner_write);
}

// A root with d/f.txt and d/sub/g.txt, then `d` swapped for a link to a tree outside
// that holds the same names: every act below the root, given the path it was checked
// with, refuses the link on its way and leaves the outside tree as it was.
TEST(FsBelowRoot, ADirectorySwappedForALinkIsNeverFollowed) {
  TempDir d, outside;
  const std::string root = d.path.string();
  sfs::create_directories(d / "d/sub");
  std::ofstream(d / "d/f.txt") << "inside";
  // The same calls succeed while `d` is a real directory, so the refusals after the swap are due
  // to the link and not to the arguments.
  ASSERT_EQ(fs::write_file_below(root, d / "d/f.txt", "edited"), 0);
  EXPECT_EQ(slurp(d / "d/f.txt"), "edited");
  int err = 0;
  EXPECT_EQ(fs::read_file_below(root, d / "d/f.txt", &err), "edited");

  sfs::create_directories(outside / "sub");
  std::ofstream(outside / "f.txt") << "keep";
  std::ofstream(outside / "sub/g.txt") << "keep";
  // From here on the path strings are unchanged but lead elsewhere, as when a path is checked
  // first and used later.
  sfs::rename(d / "d", d / "moved");
  sfs::create_directory_symlink(outside.path, d / "d");
  EXPECT_EQ(fs::write_file_below(root, d / "d/f.txt", "x"), fs::LINK_ON_THE_WAY);
  EXPECT_EQ(fs::create_file_below(root, d / "d/new.txt", "x", false), fs::LINK_ON_THE_WAY);
  // With true, missing parents are made too. The link has to be refused before that step, or sub2
  // would appear in the outside tree.
  EXPECT_EQ(fs::create_file_below(root, d / "d/sub2/new.txt", "x", true), fs::LINK_ON_THE_WAY);
  EXPECT_EQ(fs::remove_file_below(root, d / "d/f.txt"), fs::LINK_ON_THE_WAY);
  // Tree removal reports by message and not by number, so just the presence of a message is
  // checked.
  EXPECT_NE(fs::remove_tree_below(root, d / "d/sub"), std::nullopt);
  EXPECT_EQ(fs::make_dirs_below(root, d / "d/sub/x"), fs::LINK_ON_THE_WAY);
  EXPECT_EQ(fs::replace_file_below(root, d / "d/f.txt", d / "d/g.txt"), fs::LINK_ON_THE_WAY);
  EXPECT_EQ(fs::read_file_below(root, d / "d/f.txt", &err), std::nullopt);
  EXPECT_EQ(err, fs::LINK_ON_THE_WAY);
  fs::DirLock lock;
  // Here the link is the very directory to be locked, the last name of the path and not one on the
  // way to a file.
  EXPECT_EQ(lock.lock(root, d / "d"), fs::LINK_ON_THE_WAY);
  EXPECT_EQ(slurp(outside / "f.txt"), "keep");
  EXPECT_EQ(slurp(outside / "sub/g.txt"), "keep");
  // The two are f.txt and sub. A followed link would have added new.txt or sub2.
  EXPECT_EQ(entries(outside.path), 2u);
  // A link in that place gives a message; a real directory and a missing name both pass with
  // nullopt.
  EXPECT_NE(fs::state_dir_refusal(root, "d"), std::nullopt);
  EXPECT_EQ(fs::state_dir_refusal(root, "moved"), std::nullopt);
  EXPECT_EQ(fs::state_dir_refusal(root, "missing"), std::nullopt);
}

TEST(FsBelowRoot, TheLastNameIsNeverFollowedEither) {
  TempDir d, outside;
  const std::string root = d.path.string();
  std::ofstream(outside / "secret") << "keep";
  sfs::create_symlink(outside / "secret", d / "link");
  EXPECT_EQ(fs::write_file_below(root, d / "link", "x"), fs::LINK_ON_THE_WAY);
  // Creation finds the name taken and says EEXIST, while a write to the same link reports the link
  // itself.
  EXPECT_EQ(fs::create_file_below(root, d / "link", "x", false), EEXIST);
  int err = 0;
  EXPECT_EQ(fs::read_file_below(root, d / "link", &err), std::nullopt);
  EXPECT_EQ(fs::remove_file_below(root, d / "link"), 0);  // the link goes, not its target
  EXPECT_EQ(slurp(outside / "secret"), "keep");
  EXPECT_EQ(fs::write_file_below(root, outside / "secret", "x"), fs::NOT_BELOW_ROOT);
  // Joining does not fold the "..", so the text still starts with the root although the path
  // climbs out of it. Comparing prefixes would let it through.
  EXPECT_EQ(fs::write_file_below(root, d / "../x", "x"), fs::NOT_BELOW_ROOT);
  // The length 3 is needed: built from the literal alone, the string would end at the NUL and name
  // a plain "a".
  EXPECT_EQ(fs::write_file_below(root, d / std::string("a\0b", 3), "x"), fs::HOLDS_NUL);
  // Missing directories are made from the root, and the mode of a replaced file is kept.
  ASSERT_EQ(fs::create_file_below(root, d / "x/y/z.txt", "new", true), 0);
  ::chmod((d / "x/y/z.txt").c_str(), 0640);
  ASSERT_EQ(fs::write_file_below(root, d / "x/y/z.txt", "newer"), 0);
  struct stat st;
  ::stat((d / "x/y/z.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(d / "x/y"), 1u);  // no temporary left beside it
  EXPECT_EQ(fs::remove_tree_below(root, d / "x"), std::nullopt);
  EXPECT_FALSE(sfs::exists(d / "x"));
}

TEST(FsNul, ATextHoldingANulIsNoPath) {
  // The 19 bytes are 11 for /etc/passwd, one NUL and 7 for /../tmp. A C call would stop at the NUL
  // and open /etc/passwd, while code that reads the whole string sees a path that goes on, so the
  // two would disagree on which file is meant.
  const std::string nul("/etc/passwd\0/../tmp", 19);
  EXPECT_TRUE(fs::holds_nul(nul));
  EXPECT_EQ(fs::os_bytes(nul), "");
  EXPECT_FALSE(fs::is_within(fs::resolve_path(nul), "/etc"));
  int err = 0;
  // The refusal has its own error value, which tells it from a file that could not be opened.
  EXPECT_EQ(fs::read_file_bytes(nul, &err), std::nullopt);
  EXPECT_EQ(err, fs::HOLDS_NUL);
  EXPECT_EQ(fs::path_kind(nul), fs::PathKind::missing);
}
