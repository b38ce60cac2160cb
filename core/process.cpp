#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe, report}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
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
  if (pid == 0)
    exec_child(os_exe.c_str(), cargv.data(), options.env ? cenv.data() : nullptr,
               options.cwd.empty() ? nullptr : os_cwd.c_str(),
               out_pipe[1], err_pipe[1], report[1]);
  // Also set here, so the group exists before any kill below, whichever side runs first.
  ::setpgid(pid, pid);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(report[1]);

  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close_fd(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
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
  if (timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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
