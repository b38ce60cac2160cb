#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fs.h"
#include "core/paths.h"

extern char** environ;

namespace core::process {

namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Between fork and exec only async-signal-safe calls: every buffer is prepared before.
[[noreturn]] void exec_child(const char* exe, char* const* argv, char* const* envp,
                             const char* cwd, int out_fd, int err_fd, int report_fd) {
  auto fail = [report_fd]() {
    int e = errno;
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  };
  ::setpgid(0, 0);
  // The host ignores SIGPIPE and may block signals; a child starts with the defaults.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int in_fd = ::open("/dev/null", O_RDONLY);
  if (in_fd < 0) fail();
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail();
  if (cwd && ::chdir(cwd) != 0) fail();
#ifdef SYS_close_range
  // Descriptors the host left inheritable do not reach the child (the report pipe
  // already closes on exec).
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
  ::execve(exe, argv, envp ? envp : environ);
  fail();
  ::_exit(127);
}

// The runner's own children, read from /proc into `pids` (at most `max`); their count.
// Only system calls and a stack buffer: the runner is a forked copy of a threaded host.
size_t runner_children(pid_t self, pid_t* pids, size_t max) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(self),
                static_cast<int>(self));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[8192];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  size_t count = 0;
  long cur = -1;
  for (ssize_t i = 0; i < (n > 0 ? n : 0) && count < max; ++i) {
    if (buf[i] >= '0' && buf[i] <= '9') {
      cur = (cur < 0 ? 0 : cur * 10) + (buf[i] - '0');
    } else if (cur >= 0) {
      pids[count++] = static_cast<pid_t>(cur);
      cur = -1;
    }
  }
  if (cur >= 0 && count < max) pids[count++] = static_cast<pid_t>(cur);
  return count;
}

// Kills the command's group, then, round by round, every child the runner has: as each
// dies, what it had started is handed to the runner and is killed in the next round.
void kill_every_descendant(pid_t command) {
  ::kill(-command, SIGKILL);
  const pid_t self = ::getpid();
  pid_t pids[512];
  for (int round = 0; round < 5000; ++round) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const size_t n = runner_children(self, pids, 512);
    if (n == 0) {
      if (::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return;
    }
    for (size_t i = 0; i < n; ++i) {
      ::kill(-pids[i], SIGKILL);  // a child that made its own group takes the group along
      ::kill(pids[i], SIGKILL);
    }
    struct timespec pause = {0, 2000000};
    ::nanosleep(&pause, nullptr);
  }
}

// The runner: forks the command, reports its wait status on `status_fd`, reaps every
// orphan handed to it, and on a 'K' from the host ends every descendant; at the end of
// the control pipe (the host is done) it leaves.
[[noreturn]] void run_reaper(const char* exe, char* const* argv, char* const* envp,
                             const char* cwd, int out_fd, int err_fd, int report_fd,
                             int control_fd, int status_fd) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t command = ::fork();
  if (command < 0) {
    int e = errno;
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  if (command == 0) {
    ::close(control_fd);
    ::close(status_fd);
    exec_child(exe, argv, envp, cwd, out_fd, err_fd, report_fd);
  }
  ::close(out_fd);
  ::close(err_fd);
  ::close(report_fd);
  bool reported = false;
  for (;;) {
    int status = 0;
    pid_t w;
    while ((w = ::waitpid(-1, &status, WNOHANG)) > 0)
      if (w == command && !reported) {
        reported = true;
        ssize_t ignored = ::write(status_fd, &status, sizeof status);
        (void)ignored;
        ::close(status_fd);
      }
    struct pollfd p = {control_fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char c = 0;
      ssize_t got = ::read(control_fd, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got == 1 && c == 'K') kill_every_descendant(command);
      ::_exit(0);
    }
  }
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  const std::string os_path = core::fs::os_bytes(path);
  if (::stat(os_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::access(os_path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> which(std::string_view name) {
  const size_t slash = name.rfind('/');
  std::vector<std::string> dirs;
  std::string_view base = name;
  if (slash != std::string_view::npos) {
    dirs.emplace_back(name.substr(0, slash == 0 ? 1 : slash));
    base = name.substr(slash + 1);
  } else {
    const char* env = std::getenv("PATH");
    std::string path = env ? core::fs::host_text_of_os_bytes(env) : std::string("/bin:/usr/bin");
    if (path.empty()) return std::nullopt;
    size_t start = 0;
    for (;;) {
      size_t colon = path.find(':', start);
      dirs.push_back(path.substr(start, colon == std::string::npos ? colon : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  std::vector<std::string> seen;
  for (const std::string& dir : dirs) {
    bool repeat = false;
    for (const std::string& s : seen) repeat = repeat || s == dir;
    if (repeat) continue;
    seen.push_back(dir);
    std::string candidate = core::paths::posix_join(dir, base);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty()) {
    result.start_error = EINVAL;
    return result;
  }
  // A NUL would cut an argument short at exec: the child would run another command than
  // the one checked.
  bool nul = core::fs::holds_nul(options.cwd);
  for (const std::string& a : argv) nul = nul || core::fs::holds_nul(a);
  if (options.env)
    for (const std::string& e : *options.env) nul = nul || core::fs::holds_nul(e);
  if (nul) {
    result.start_error = EINVAL;
    return result;
  }
  std::string exe = argv[0];
  if (exe.find('/') == std::string::npos) {
    std::optional<std::string> found = which(exe);
    if (!found) {
      result.start_error = ENOENT;
      return result;
    }
    exe = *found;
  }
  const std::string os_exe = core::fs::os_bytes(exe);
  std::vector<std::string> os_args;
  os_args.reserve(argv.size());
  for (const std::string& a : argv) os_args.push_back(core::fs::os_bytes(a));
  std::vector<char*> cargv;
  for (std::string& a : os_args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string os_cwd = core::fs::os_bytes(options.cwd);
  std::vector<std::string> os_env;
  std::vector<char*> cenv;
  if (options.env) {
    for (const std::string& e : *options.env) os_env.push_back(core::fs::os_bytes(e));
    for (std::string& e : os_env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
  }

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  int control[2] = {-1, -1}, status_pipe[2] = {-1, -1};  // with a runner only
  const bool reaper = options.end_descendants;
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe, report, control, status_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0 ||
      (reaper && (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(status_pipe, O_CLOEXEC) != 0))) {
    result.start_error = errno;
    close_all();
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.start_error = errno;
    close_all();
    return result;
  }
  if (pid == 0) {
    char* const* envp = options.env ? cenv.data() : nullptr;
    const char* cwd = options.cwd.empty() ? nullptr : os_cwd.c_str();
    if (reaper) {
      ::close(control[1]);
      ::close(status_pipe[0]);
      run_reaper(os_exe.c_str(), cargv.data(), envp, cwd, out_pipe[1], err_pipe[1], report[1],
                 control[0], status_pipe[1]);
    }
    exec_child(os_exe.c_str(), cargv.data(), envp, cwd, out_pipe[1], err_pipe[1], report[1]);
  }
  // Also set here, so the group exists before any kill below, whichever side runs first.
  ::setpgid(pid, pid);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(report[1]);
  close_fd(control[0]);
  close_fd(status_pipe[1]);
  // Ends the runner: 'K' has it kill everything below it first; the end of the pipe alone
  // lets it leave.
  auto release_runner = [&](bool kill_all) {
    if (!reaper) return;
    if (kill_all) {
      const char k = 'K';
      ssize_t ignored = ::write(control[1], &k, 1);
      (void)ignored;
    }
    close_fd(control[1]);
  };

  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close_fd(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    release_runner(false);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.start_error = child_errno;
    close_all();
    return result;
  }

  const bool limited = options.timeout_seconds > 0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(limited ? options.timeout_seconds : 0));
  bool timed_out = false;
  char buf[65536];
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool* cuts[2] = {&result.out_cut, &result.err_cut};
  const size_t cap = options.output_cap;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int wait_ms = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    int n = ::poll(fds, 2, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        size_t take = static_cast<size_t>(r);
        if (cap > 0 && sinks[i]->size() + take > cap) {
          take = cap - std::min(cap, sinks[i]->size());
          *cuts[i] = true;
        }
        sinks[i]->append(buf, take);
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  if (reaper) {
    if (!timed_out) {
      // The command's own status, from the runner; a runner that died gives none.
      ssize_t n;
      do {
        n = ::read(status_pipe[0], &status, sizeof status);
      } while (n < 0 && errno == EINTR);
      if (n != static_cast<ssize_t>(sizeof status)) status = SIGKILL;  // read as killed
    }
    release_runner(timed_out);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_fd(status_pipe[0]);
  } else {
    if (timed_out) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  if (timed_out) {
    result.status = RunResult::Status::timed_out;
  } else if (WIFEXITED(status)) {
    result.status = RunResult::Status::exited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.status = RunResult::Status::signaled;
    result.exit_code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  return result;
}

}  // namespace core::process
