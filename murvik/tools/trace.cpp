/*
 * Turns one tool call into a JSON object and appends it as a line to the file an environment
 * variable names. trace_tool reads the variable and the clock and does the file work, while
 * trace_line only builds the text from what it is given, the time included.
 */
#include "murvik/tools/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"

namespace murvik::tools {

namespace {

// round(t, 3) as the host rounds: to the nearest decimal with three places.
double round3(double t) {
  // Going through the decimal text keeps three places: 2.0006 becomes "2.001" and then the double
  // nearest to that.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", t);
  return std::strtod(buf, nullptr);
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<std::string> trace_line(double ts, std::string_view name, const Value& tool_input,
                                      const ToolResult& result, ToolSession* session) {
  if (!tool_input.is_dict()) return std::nullopt;
  Value args = Value::new_dict();
  for (const auto& [k, v] : tool_input.as_dict()) {
    // A text under "content" is replaced by its length, so "abc" is recorded as "<3 chars>"; a
    // content of another type is kept as it is.
    if (k == "content" && v.is_str()) {
      args.as_dict().set(k, Value("<" + std::to_string(core::text::cp_len(v.as_str())) + " chars>"));
    } else {
      args.as_dict().set(k, v);
    }
  }
  Value entry = Value::new_dict();
  core::Dict& e = entry.as_dict();
  e.set("ts", Value(round3(ts)));
  e.set("model", session ? session->model_id() : Value());
  e.set("sid", session ? Value(session->identity()) : Value());
  e.set("tool", Value(name));
  e.set("args", args);
  e.set("ok", Value(!result.is_error_map()));
  return core::json_dumps(entry, {.ensure_ascii = false});
}

void trace_tool(std::string_view name, const Value& tool_input, const ToolResult& result,
                ToolSession* session) {
  const char* path = std::getenv(std::string(TRACE_ENV).c_str());
  if (!path || !*path) return;
  try {
    std::optional<std::string> line = trace_line(now_seconds(), name, tool_input, result, session);
    if (!line) return;
    *line += '\n';
    core::fs::OutputFile out;
    if (out.open(path, /*append=*/true) != 0) return;
    out.write(*line);
    out.close();
  } catch (const HostInterrupt&) {
    // Rethrown here because the catch-all below would otherwise swallow an interrupt of the host.
    throw;
  } catch (...) {
    // The trace is best effort: this call simply has no line.
  }
}

}  // namespace murvik::tools
