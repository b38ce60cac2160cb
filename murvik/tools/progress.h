#pragma once
// The progress reader: after every call, the input's `progress` (a number 0 to 100,
// truncated toward zero; booleans, texts and out-of-range values refused) raises the
// session's progress value, which never goes down within a question.
#include "murvik/tools/host.h"

namespace murvik::tools {

void note_progress(ToolSession* session, const Value& tool_input);

}  // namespace murvik::tools
