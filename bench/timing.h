#pragma once
// What the native benchmarks share: wall and thread CPU clocks, and a map build by the
// command line in a child process.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

}  // namespace bench
