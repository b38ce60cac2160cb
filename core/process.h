#pragma once
// Child processes run without a shell: an argument vector, a working directory and a
// time-out. The child reads /dev/null, gets its own process group, and on a time-out the
// whole group is killed. A child that may start programs which leave its group (setsid,
// a shell's job control) runs under a reaper (`end_descendants`), which ends those too.
// Output is captured as bytes; decoding is the caller's choice.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::process {

struct RunOptions {
  std::string cwd;               // "" keeps the caller's directory
  double timeout_seconds = 0.0;  // 0 or less: no limit
  // The child's whole environment ("KEY=value" entries) when set, else the caller's.
  std::optional<std::vector<std::string>> env;
  // Bytes kept of each stream (0: all). Past it the pipe is still drained and the rest
  // discarded, so a chatty child never blocks on a full pipe.
  size_t output_cap = 0;
  // Start the child under a runner process that is its children's subreaper
  // (PR_SET_CHILD_SUBREAPER): every descendant that loses its parent becomes the runner's
  // child, so on a time-out the runner kills the child's group and then every process
  // left below it, whatever group or session it moved to. When the child ends on its own,
  // what it left running in the background keeps running, as without the runner.
  bool end_descendants = false;
};

struct RunResult {
  enum class Status { exited, signaled, timed_out, start_failed };
  Status status = Status::start_failed;
  int exit_code = -1;    // the exit status when exited, the signal number when signaled
  int start_error = 0;   // errno when the child could not start (exec, chdir, pipes)
  std::string out, err;  // what the child wrote, up to the cap
  bool out_cut = false, err_cut = false;  // a stream went past the cap
  bool ok() const { return status == Status::exited && exit_code == 0; }
};

// Runs argv[0] (a path; a bare name is looked up with `which`) with argv as its arguments
// and the caller's environment (or options.env).
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// shutil.which(name): the first entry of PATH (the system's default path when PATH is
// unset) that joined with `name` is an executable file; a name with a slash is tested
// as it stands. No value when nothing is found.
std::optional<std::string> which(std::string_view name);

}  // namespace core::process
