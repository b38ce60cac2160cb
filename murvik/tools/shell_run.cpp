/*
 * Runs a prepared command as a child process and turns the way it ended into a result map, so that
 * a failed start or a time-out reaches the model as data and not as an exception. shell_timeout
 * and unrunnable_command are checks for a caller to make beforehand; run_shell_child calls neither
 * and takes the ShellRun as given.
 */
#include "murvik/tools/shell_run.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"

namespace murvik::tools {

using core::Value;

namespace {

std::string os_error_text(int err) {
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err);
}

}  // namespace

int64_t shell_timeout(const Value& value, int64_t fallback, int64_t lo, int64_t hi) {
  std::optional<int64_t> n;
  if (value.is_bool()) {
    n = value.as_bool() ? 1 : 0;
  } else if (value.is_int()) {
    n = value.as_int();
  } else if (value.is_float()) {
    double d = value.as_float();
    // An infinity or NaN leaves n empty and so yields the fallback. The two bounds matter because
    // casting a double outside int64's range is undefined; in between, the fraction is dropped, so
    // 2.9 becomes 2.
    if (std::isfinite(d)) n = d >= 9e18 ? INT64_MAX : d <= -9e18 ? INT64_MIN : int64_t(std::trunc(d));
  } else if (value.is_str()) {
    try {
      n = core::text::int_of_text(value.as_str());
    } catch (const std::out_of_range&) {
      // Past int64, but still a number: it clamps like any other.
      n = core::text::strip(value.as_str()).starts_with("-") ? INT64_MIN : INT64_MAX;
    } catch (const std::invalid_argument&) {
    }
  }
  // The fallback is returned as given, without clamping. With lo 1 and hi 30, the text "45" gives
  // 30, 0 gives 1, and "abc" gives the fallback.
  if (!n) return fallback;
  return *n < lo ? lo : *n > hi ? hi : *n;
}

std::optional<std::string> unrunnable_command(std::string_view command) {
  if (core::fs::holds_nul(command))
    return core::fs::nul_refusal("the command") + " -- send the command line without it";
  if (!core::text::is_valid_utf8(command))
    return std::string(
        "the command holds a lone surrogate, which is no text a program can be given -- send "
        "plain text");
  return std::nullopt;
}

Value run_shell_child(const ShellRun& run) {
  core::process::RunOptions options;
  options.cwd = run.cwd;
  options.timeout_seconds = static_cast<double>(run.timeout_s);
  options.env = run.env;
  options.output_cap = SHELL_OUTPUT_CAP_BYTES;
  options.end_descendants = run.end_descendants;
  core::process::RunResult r = core::process::run(run.argv, options);
  using Status = core::process::RunResult::Status;
  if (r.status == Status::start_failed) {
    // A start error of 0 says nothing about the cause, so ENOENT stands in for it.
    return Value::new_dict(
        {{"error", Value("could not run: " + os_error_text(r.start_error ? r.start_error : ENOENT))}});
  }
  // Output the child wrote before it was killed is not part of this answer.
  if (r.status == Status::timed_out) {
    return Value::new_dict({{"timed_out", Value(true)},
                            {"timeout_s", Value(static_cast<long long>(run.timeout_s))},
                            {"note", Value("killed after " + std::to_string(run.timeout_s) +
                                           "s" + run.timeout_note)}});
  }
  // A child ended by a signal gets a negative code, so a stored 9 is reported as -9 and cannot be
  // mistaken for a normal exit with 9.
  int code = r.status == Status::signaled ? -r.exit_code : r.exit_code;
  // The cap counts bytes and can split a character at the end of a stream, and a child may write
  // bytes that are no text at all, hence the replacing decode.
  Value result = Value::new_dict({{"exit_code", Value(code)},
                                  {"stdout", Value(core::text::decode_replace(r.out))},
                                  {"stderr", Value(core::text::decode_replace(r.err))}});
  if (r.out_cut || r.err_cut)
    result.as_dict().set("output_cut",
                         Value("output past " + std::to_string(SHELL_OUTPUT_CAP_BYTES) +
                               " bytes of a stream was discarded"));
  return result;
}

}  // namespace murvik::tools
