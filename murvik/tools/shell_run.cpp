#include "murvik/tools/shell_run.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/process.h"
#include "core/text.h"

namespace murvik::tools {

using core::Value;

namespace {

// int() of a text: blanks around, one sign, digits with single underscores between.
std::optional<int64_t> int_of_text(std::string_view s) {
  s = core::text::strip(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  int64_t n = 0;
  char prev = 0;
  for (char c : s) {
    if (c == '_') {
      if (prev == '_') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      if (n > (INT64_MAX - (c - '0')) / 10) n = INT64_MAX / 10;  // clamped below anyway
      n = n * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
    prev = c;
  }
  return negative ? -n : n;
}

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
    if (std::isfinite(d)) n = d >= 9e18 ? INT64_MAX : d <= -9e18 ? INT64_MIN : int64_t(std::trunc(d));
  } else if (value.is_str()) {
    n = int_of_text(value.as_str());
  }
  if (!n) return fallback;
  return *n < lo ? lo : *n > hi ? hi : *n;
}

Value run_shell_child(const ShellRun& run) {
  core::process::RunOptions options;
  options.cwd = run.cwd;
  options.timeout_seconds = static_cast<double>(run.timeout_s);
  options.env = run.env;
  options.output_cap = SHELL_OUTPUT_CAP_BYTES;
  core::process::RunResult r = core::process::run(run.argv, options);
  using Status = core::process::RunResult::Status;
  if (r.status == Status::start_failed) {
    return Value::new_dict(
        {{"error", Value("could not run: " + os_error_text(r.start_error ? r.start_error : ENOENT))}});
  }
  if (r.status == Status::timed_out) {
    return Value::new_dict({{"timed_out", Value(true)},
                            {"timeout_s", Value(static_cast<long long>(run.timeout_s))},
                            {"note", Value("killed after " + std::to_string(run.timeout_s) +
                                           "s" + run.timeout_note)}});
  }
  int code = r.status == Status::signaled ? -r.exit_code : r.exit_code;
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
