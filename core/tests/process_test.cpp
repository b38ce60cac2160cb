// The child-process runner: output capture, the closed input, start failures, the
// working directory, and a time-out that takes the child's whole process group with it.
#include "core/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace p = core::process;
namespace sfs = std::filesystem;

namespace {

// A scratch directory for one test, removed with its contents at the end of the scope.
struct TempDir {
  sfs::path path;
  TempDir() {
    std::string tmpl = (sfs::temp_directory_path() / "tolvar_proc_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { sfs::remove_all(path); }
};

// Signal 0 delivers nothing and only asks whether the process can be signalled.
bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A zombie nobody reaps in a container without an init still answers kill(0).
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets, so the
  // last ')' is the one to look for. In "12 (sh) Z" it stands at 6 and the state at 8. No ')'
  // means that the entry vanished after the kill call, which counts as gone.
  size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

}  // namespace

TEST(Process, CapturesBothStreamsAndTheExitStatus) {
  auto r = p::run({"sh", "-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
  ASSERT_EQ(r.status, p::RunResult::Status::exited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err");
  EXPECT_FALSE(r.ok());
  // Arguments reach the child as they are: no shell reads them.
  auto echo = p::run({"/bin/echo", "$HOME", "a b", "`x`;"});
  EXPECT_TRUE(echo.ok());
  EXPECT_EQ(echo.out, "$HOME a b `x`;\n");
}

TEST(Process, InputIsClosedAndTheWorkingDirectoryIsTheOneAsked) {
  TempDir dir;
  // cat ends at once only if its input is at its end; otherwise it would wait until the 5 second
  // limit. It adds nothing to the output, so what remains is the line from pwd.
  auto r = p::run({"sh", "-c", "cat; pwd"}, {dir.path.string(), 5});
  ASSERT_TRUE(r.ok()) << r.err;
  // The temporary directory may be reached through a link, so the expected path is resolved first.
  EXPECT_EQ(r.out, sfs::canonical(dir.path).string() + "\n");
}

TEST(Process, StartFailuresCarryTheirErrno) {
  auto missing = p::run({"/no/such/tool"});
  EXPECT_EQ(missing.status, p::RunResult::Status::start_failed);
  EXPECT_EQ(missing.start_error, ENOENT);
  EXPECT_EQ(p::run({"no-such-tool-anywhere"}).start_error, ENOENT);
  // sh can be found, so ENOENT can only come from the working directory.
  auto bad_dir = p::run({"sh", "-c", "true"}, {"/no/such/dir", 0});
  EXPECT_EQ(bad_dir.status, p::RunResult::Status::start_failed);
  EXPECT_EQ(bad_dir.start_error, ENOENT);
}

TEST(Process, TimeOutKillsTheWholeGroup) {
  auto t0 = std::chrono::steady_clock::now();
  // The shell prints the pid of its background sleep and then waits, so the output captured before
  // the time-out names the grandchild. The sleep also holds the output pipe open: if the shell
  // alone were killed, reading to the end would take some 30 seconds, well over the 10 allowed
  // below.
  auto r = p::run({"sh", "-c", "sleep 30 & echo $!; wait"}, {"", 0.5});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, p::RunResult::Status::timed_out);
  EXPECT_LT(took, std::chrono::seconds(10));
  const pid_t grandchild = std::atoi(r.out.c_str());
  // Output without a number gives 0, and kill(0, 0) would ask about the test's own process group.
  ASSERT_GT(grandchild, 0);
  // The signal takes effect a little later and another process does the reaping, so the check is
  // repeated for up to 100 times 20 ms, 2 seconds.
  for (int i = 0; i < 100 && !process_gone(grandchild); ++i) ::usleep(20000);
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(Process, WhichFindsExecutablesOnly) {
  TempDir dir;
  const std::string plain = (dir.path / "tool").string(), exec = (dir.path / "tool2").string();
  std::ofstream(plain) << "#!/bin/sh\n";
  std::ofstream(exec) << "#!/bin/sh\n";
  ::chmod(exec.c_str(), 0755);
  // Directories carry execute bits as well, so testing for the bit alone would accept tool3.
  sfs::create_directory(dir.path / "tool3");
  ::chmod((dir.path / "tool3").c_str(), 0755);
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", (dir.path.string() + ":/bin:/usr/bin").c_str(), 1);
  EXPECT_FALSE(p::which("tool"));
  EXPECT_EQ(p::which("tool2"), exec);
  EXPECT_FALSE(p::which("tool3"));
  EXPECT_TRUE(p::which("sh"));
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is restored by now and no longer lists the scratch directory, so a full path is taken as
  // it stands, but it must still be executable.
  EXPECT_EQ(p::which(exec), exec);
  EXPECT_FALSE(p::which(plain));
}
