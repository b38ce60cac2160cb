#pragma once
// What the native benchmarks share: wall and thread CPU clocks, and a map build by the
// command line in a child process.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of this thread: steadier than wall time on a busy machine.
inline double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the map compiler on `tree` into `out` (on one thread when asked); its wall time,
// or -1 when it failed.
inline double build_map(const std::string& exe, const std::string& tree, const std::string& out,
                        bool one_thread) {
  Clock::time_point t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (one_thread) ::setenv("TOLVAR_JOBS", "1", 1);
    ::execl(exe.c_str(), exe.c_str(), tree.c_str(), "--out", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return since(t0);
}

// The JSON text of the artifact at `artifact`, or, when that is empty, of a map of `tree`
// built by the command line into a scratch directory removed afterwards (`map_seconds`
// then holds the build's wall time). Empty when the build or the read failed.
inline std::string artifact_text(const std::string& exe, const std::string& tree,
                                 std::string artifact, bool one_thread, double& map_seconds) {
  std::string scratch;
  if (artifact.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvar_bench_XXXXXX";
    if (!::mkdtemp(scratch.data())) return {};
    artifact = scratch + "/map.json";
    map_seconds = build_map(exe, tree, artifact, one_thread);
  }
  std::ifstream in(artifact, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  if (!scratch.empty()) {
    std::remove(artifact.c_str());
    ::rmdir(scratch.c_str());
    if (map_seconds < 0) return {};
  }
  return buf.str();
}

// A copy of `tree` at <temp dir>/<prefix><pid>/tree for a run that edits it; the work
// directory (the copy's parent), which the run removes.
inline std::filesystem::path copy_tree(const std::string& tree, const std::string& prefix) {
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  std::printf("copying %s ...\n", tree.c_str());
  std::filesystem::copy(
      tree, work / "tree",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  return work;
}

template <class F>
double timed(F&& f) {
  const Clock::time_point t0 = Clock::now();
  f();
  return since(t0);
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One body change: the first indented `return X` not yet wrapped becomes `return (X)`.
// False when the file has none left.
inline bool edit_body(const std::filesystem::path& p) {
  std::string text = read_text(p);
  static const std::regex kReturn(R"(\n([ \t]+return )([^(\n][^\n]*))");
  std::smatch m;
  if (!std::regex_search(text, m, kReturn)) return false;
  const std::string edited = text.substr(0, m.position(0)) + "\n" + m[1].str() + "(" + m[2].str() +
                             ")" + text.substr(m.position(0) + m.length(0));
  std::ofstream(p, std::ios::binary | std::ios::trunc) << edited;
  return true;
}

}  // namespace bench
