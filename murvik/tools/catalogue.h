#pragma once
// The tool catalogue: the six lists of tool schemas the model may be offered, the
// `progress` argument every offered schema gains, and the advice gate that trims
// directive fragments from the descriptions at load.
//
// A schema is {name, description, input_schema}; input_schema is {type: "object",
// properties, required}, `required` absent where every argument is optional. The lists
// are built once per process (build_catalogue) and never changed afterwards: a session
// works on the copies with_progress_field makes.
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace murvik::tools {

using core::Value;

struct Catalogue {
  Value chat_tools, memory_tools, edit_tools, exec_tools, shell_only_tools, escalate_tools;
  Value progress_field;  // the one property map every offered schema shares
  bool philosophy_enabled = false;
};

// `memory_types`: the memory module's TYPES, the enum of remember's `type`.
// `philosophy_enabled`: the gate's flag; off strips the fragments from the chat, memory
// and execution lists. SHELL_ONLY_TOOLS holds the very `shell` map of EXEC_TOOLS.
Catalogue build_catalogue(const std::vector<std::string>& memory_types, bool philosophy_enabled);

// TOLVAR_TOOL_PHILOSOPHY's value (nullptr when unset): off for "0", "false", "no", "off"
// after trimming, case kept; on for anything else.
bool tool_philosophy_enabled(const char* env_value);

// The gate on one list, in place; returns the same list.
Value apply_tool_philosophy_gate(Value tools, bool philosophy_enabled);

// New tool maps with `progress` added to properties and required; the input list and
// its maps are left as they are, per-argument maps and `progress_field` are shared.
Value with_progress_field(const Value& tools, const Value& progress_field);

// The names the unknown-tool hint draws from: CHAT_TOOLS, EDIT_TOOLS, EXEC_TOOLS in order.
const std::vector<std::string>& hint_candidates();

extern const std::string_view PROGRESS_DESCRIPTION;

// _TOOL_PHILOSOPHY_STRIPS: tool name -> its fragments, in table order.
Value philosophy_strips();

// The catalogue of this process, set once at module start-up.
void set_module_catalogue(Catalogue c);
const Catalogue& module_catalogue();

}  // namespace murvik::tools
