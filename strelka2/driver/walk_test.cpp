/*
 * Exercises the walk, the ignore file, the skipped-directory report, path resolution and host-text
 * escaping on real directory trees made with TempTree. Listing order belongs to the file system,
 * so results are sorted or matched unordered unless the walk itself fixes the order. Some tests
 * run both the walk and find_skipped_dirs on one tree, which keeps the two loops in step.
 */
#include "strelka2/driver/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "strelka2/driver/file_system.h"
#include "strelka2/driver/ignore.h"
#include "strelka2/driver/temp_tree.h"

namespace strelka2 {
namespace {

using test::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Walked paths relative to the root, sorted (the listing order carries no meaning).
std::vector<std::string> walked(const TempTree& t, const SkipDirs& skip = {}) {
  std::vector<std::string> out;
  // The extra 1 drops the slash after the root, so each walked path must start with the root
  // followed by a slash.
  for (std::string& p : iter_files(t.root(), skip)) out.push_back(p.substr(t.root().size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IterFiles, DefaultNamesAreSkippedInAnyCaseAndMatchFileNamesToo) {
  TempTree t;
  t.file("src/a.py");
  t.file("Node_Modules/x.js");
  t.file("src/NODE_MODULES/y.js");
  t.file("src/.git/config");
  t.file("src/bin");       // a file named like a skip name
  t.file("src/bin.py");    // only whole components match
  t.file(".hidden/h.py");  // hidden entries are walked
  EXPECT_THAT(walked(t), ElementsAre(".hidden/h.py", "src/a.py", "src/bin.py"));
}

// The directories above the target are not tested against the skip names; target/b.py is dropped
// because that component lies below the place where the walk starts.
TEST(IterFiles, OnlyComponentsBelowTheTargetCount) {
  TempTree t;
  t.file("external/project/a.py");
  t.file("external/project/target/b.py");
  EXPECT_THAT(iter_files(t.path("external/project")), ElementsAre(t.path("external/project/a.py")));
}

// An empty vector is still a given set, so even .git/HEAD is walked. "BUILD" is lowered before use
// and so removes the directory Build, while node_modules comes back because the defaults are gone.
TEST(IterFiles, AGivenSetReplacesTheDefaultsEvenWhenEmpty) {
  TempTree t;
  t.file("node_modules/x.js");
  t.file(".git/HEAD");
  t.file("Build/o.c");
  EXPECT_THAT(walked(t, std::vector<std::string>{}),
              ElementsAre(".git/HEAD", "Build/o.c", "node_modules/x.js"));
  EXPECT_THAT(walked(t, std::vector<std::string>{"BUILD"}),
              ElementsAre(".git/HEAD", "node_modules/x.js"));
}

// The ignore file beside lib.py names it, yet a file target returns from start() before any skip
// names are loaded.
TEST(IterFiles, AFileTargetIsYieldedAloneWhateverTheSkipRules) {
  TempTree t;
  const std::string f = t.file("vendor/lib.py");
  t.file("vendor/.tolvarignore", "lib.py\n");
  EXPECT_THAT(iter_files(f), ElementsAre(f));
  EXPECT_THAT(iter_files(t.path("vendor//lib.py")), ElementsAre(f));  // as pathlib writes it
}

TEST(IterFiles, PathsAreTheTargetJoinedWithTheRelativePath) {
  TempTree t;
  t.file("a/b.py");
  // The target is normalized before anything is joined to it, so neither "/./" nor the trailing
  // slash shows in the result.
  EXPECT_THAT(iter_files(t.root() + "/./a/"), ElementsAre(t.root() + "/a/b.py"));
}

TEST(IterFiles, AMissingTargetYieldsNothing) {
  TempTree t;
  EXPECT_THAT(iter_files(t.path("nope")), IsEmpty());
  EXPECT_THAT(find_skipped_dirs(t.path("nope"), {"node_modules"}), IsEmpty());
}

TEST(IterFiles, TheSkipSetIsReadAtTheFirstRequest) {
  TempTree t;
  t.file("keep/a.py");
  t.file("old/b.py");
  FileWalk walk(t.root(), std::nullopt);
  t.file(".tolvarignore", "old\n");  // written after the walk was made, before it starts
  std::vector<std::string> got;
  while (auto p = walk.next()) got.push_back(*p);
  // The ignore file is an ordinary entry of the root and is yielded along with the rest.
  EXPECT_THAT(got, UnorderedElementsAre(t.path("keep/a.py"), t.path(".tolvarignore")));
}

TEST(IterFiles, FilesOfADirectoryComeBeforeItsSubdirectories) {
  TempTree t;
  t.file("d/sub/deep.py");
  t.file("d/x.py");
  t.file("d/y.py");
  std::vector<std::string> got = iter_files(t.path("d"));
  // Only the last place is checked: x.py and y.py may come in either order, but both precede the
  // subdirectory.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], t.path("d/sub/deep.py"));
}

TEST(IterFiles, LinksToFilesOutsideTheRootAreNotYielded) {
  TempTree outside;
  const std::string secret = outside.file("secret.py", "x = 1\n");
  TempTree t;
  t.file("real/a.py");
  t.link("in_root.py", t.path("real/a.py"));
  t.link("relative_in_root.py", "real/a.py");
  t.link("escape.py", secret);
  // Climbs from this tree to its sibling by the last component of the other root, which reaches
  // the secret when both trees share a parent directory.
  t.link("escape_relative.py",
         "../" + outside.root().substr(outside.root().rfind('/') + 1) + "/secret.py");
  t.link("dangling.py", t.path("missing.py"));
  t.link("linked_dir", outside.root());  // not entered
  EXPECT_THAT(walked(t), ElementsAre("in_root.py", "real/a.py", "relative_in_root.py"));
}

// The link b.py resolves into proj, and so does the root, so the containment check holds. The
// yielded paths keep the spelling through the link.
TEST(IterFiles, ARootReachedThroughALinkStillHoldsItsOwnFiles) {
  TempTree t;
  t.file("proj/a.py");
  t.link("proj/b.py", "a.py");
  const std::string via = t.link("via", t.path("proj"));
  EXPECT_THAT(iter_files(via), UnorderedElementsAre(via + "/a.py", via + "/b.py"));
}

// The byte E9 is not valid UTF-8 here, so it is held as U+DCE9, that is DC00 plus E9, written as
// the three bytes ED B3 A9. os_bytes must undo this exactly, or the file could not be opened by
// its walked path.
TEST(IterFiles, NamesThatAreNotUtf8AreHeldEscapedAndReachTheDisk) {
  TempTree t;
  const std::string raw = t.path("caf\xE9.py");
  t.file("caf\xE9.py", "x = 1\n");
  std::vector<std::string> got = iter_files(t.root());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], t.path("caf\xED\xB3\xA9.py"));  // U+DCE9
  EXPECT_EQ(os_bytes(got[0]), raw);
  EXPECT_EQ(read_file_bytes(got[0], nullptr), std::optional<std::string>("x = 1\n"));
}

TEST(LoadIgnore, NamesAreTrimmedAndCommentsAndBlanksDropped) {
  TempTree t;
  // The vertical tab ends a line just as a newline does, giving "a/b" and "dup" as separate names.
  // The literal is split after \x0b because the d of "dup" would otherwise be read as another hex
  // digit.
  t.file(".tolvarignore",
         "  Backups  \r\n# comment\n\n   \nold # trailing\na/b\x0b"
         "dup\ndup\n\xEF\xBB\xBF");
  EXPECT_THAT(load_ignore(t.root()),
              UnorderedElementsAre("Backups", "old # trailing", "a/b", "dup", "\xEF\xBB\xBF"));
}

TEST(LoadIgnore, MissingOrUnreadableFilesCountAsEmpty) {
  TempTree t;
  EXPECT_THAT(load_ignore(t.root()), IsEmpty());
  t.dir(".tolvarignore");  // a directory cannot be read as the file
  EXPECT_THAT(load_ignore(t.root()), IsEmpty());
  EXPECT_THAT(load_ignore(t.path("no/such/dir")), IsEmpty());
}

TEST(LoadIgnore, BytesThatAreNotUtf8DoNotFailTheWalk) {
  TempTree t;
  t.file(".tolvarignore", "bad\xFFname\nbackups\n");
  t.file("backups/a.py");
  t.file("src/b.py");
  // In ignore text a bad byte becomes U+FFFD, unlike in file names, where it is escaped. The line
  // after it must still take effect.
  EXPECT_THAT(load_ignore(t.root()), UnorderedElementsAre("bad\xEF\xBF\xBDname", "backups"));
  EXPECT_THAT(walked(t), ElementsAre(".tolvarignore", "src/b.py"));
}

// "src/gen" holds a slash and "old # note" is taken whole, so neither equals a single path
// component and both directories stay in the walk.
TEST(SkipRules, IgnoreLinesMatchCaseInsensitivelyAndOnlyWholeNames) {
  TempTree t;
  t.file(".tolvarignore", "Backups\nold # note\nsrc/gen\n  spaced  \n");
  t.file("backups/a.py");
  t.file("old/b.py");
  t.file("src/gen/c.py");
  t.file("x/spaced/d.py");
  t.file("sub/.tolvarignore", "keep\n");  // only the root's file counts
  t.file("sub/keep/e.py");
  EXPECT_THAT(walked(t), ElementsAre(".tolvarignore", "old/b.py", "src/gen/c.py",
                                     "sub/.tolvarignore", "sub/keep/e.py"));
  // The given set is empty, so both hits come from the ignore file alone.
  EXPECT_THAT(find_skipped_dirs(t.root(), {}), ElementsAre("backups", "x/spaced"));
}

TEST(FindSkippedDirs, ReportsWithoutEnteringAndSorts) {
  TempTree t;
  t.file("vendor/node_modules/x.js");  // inside a skipped directory: not reported
  t.dir("a/b/node_modules");
  t.dir("Target");
  t.link("a/deps", t.path("a/b"));  // a linked directory counts among the subdirectories
  std::vector<std::string> skip = {"vendor", "node_modules", "target", "deps"};
  // Uppercase sorts before lowercase, which puts "Target" first. The node_modules inside vendor is
  // absent because vendor matched and was not entered.
  EXPECT_THAT(find_skipped_dirs(t.root(), skip),
              ElementsAre("Target", "a/b/node_modules", "a/deps", "vendor"));
}

// Which fifty of the sixty are found depends on listing order, so only the count, the sorting and
// the common prefix are checked.
TEST(FindSkippedDirs, StopsAtFifty) {
  TempTree t;
  std::string names;
  for (int i = 0; i < 60; ++i) {
    const std::string n = "bak" + std::to_string(100 + i);
    t.dir("d/" + n);
    names += n + "\n";
  }
  t.file(".tolvarignore", names);
  std::vector<std::string> got = find_skipped_dirs(t.root(), {});
  EXPECT_EQ(got.size(), SKIPPED_DIRS_MAX);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(got[0].rfind("d/bak", 0), 0u);
}

TEST(ResolvePath, FollowsLinksAndKeepsMissingParts) {
  TempTree t;
  t.dir("real/sub");
  t.link("l", t.path("real"));
  t.link("rel", "real/sub");
  t.link("loop_a", t.path("loop_b"));
  t.link("loop_b", t.path("loop_a"));
  const std::string real = resolve_path(t.root());  // the temp dir may sit behind a link
  EXPECT_EQ(resolve_path(t.path("l/sub")), real + "/real/sub");
  // The link is followed before ".." applies: rel leads to real/sub, whose parent is real.
  // Dropping "rel/.." as text would give x directly under the root.
  EXPECT_EQ(resolve_path(t.path("rel/../x")), real + "/real/x");
  EXPECT_EQ(resolve_path(t.path("l/missing/y//")), real + "/real/missing/y");
  // A link cycle must end and leave the path as it was, not fail or spin.
  EXPECT_EQ(resolve_path(t.path("loop_a")), real + "/loop_a");
  EXPECT_EQ(resolve_path("/.."), "/");
  EXPECT_EQ(resolve_path("relative/part"), current_directory() + "/relative/part");
}

TEST(HostText, EscapesRoundTripAndLowerKeepsThem) {
  // The last C3 starts a two-byte sequence that never completes, so it is escaped like the stray
  // FF, while C3 A9 is valid and stays as it is.
  const std::string bytes = "A\xC3\xA9\xFF\xC3";
  const std::string text = host_text_of_os_bytes(bytes);
  EXPECT_EQ(text, "A\xC3\xA9\xED\xB3\xBF\xED\xB3\x83");
  EXPECT_EQ(os_bytes(text), bytes);
  EXPECT_EQ(lower_name(text), "a\xC3\xA9\xED\xB3\xBF\xED\xB3\x83");
  EXPECT_EQ(lower_name("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace strelka2
