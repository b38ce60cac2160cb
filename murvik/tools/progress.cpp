/*
 * Reads the progress number out of a tool's input and raises the session's value with it.
 */
#include "murvik/tools/progress.h"

#include <algorithm>
#include <cmath>

namespace murvik::tools {

void note_progress(ToolSession* session, const Value& tool_input) {
  if (!session || !tool_input.is_dict()) return;
  const Value* raw = tool_input.get("progress");
  if (!raw || !(raw->is_int() || raw->is_float())) return;  // booleans are their own kind
  const double v = raw->as_float();
  if (!(v >= 0 && v <= 100)) return;  // NaN fails too
  const int64_t value = raw->is_int() ? raw->as_int() : static_cast<int64_t>(std::trunc(v));
  const int64_t now = session->progress();
  // Compared after truncation: with 40 stored, 40.9 becomes 40 and changes nothing, while 41 is
  // kept.
  if (value > now) session->set_progress(value);
}

}  // namespace murvik::tools
