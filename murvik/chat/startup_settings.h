#pragma once
// The chat values fixed when the module loads: the stock system prompt, the execution
// addendum for the shell picked then, and TOLVAR_PACE as it stood. Computed on first use,
// which the module start-up makes its load, and read-only after.
#include <string>

namespace murvik {

// The planner addendum is never appended; kept as a switch beside its text.
inline constexpr bool PLANNER_PROMPT_ENABLED = false;
// The plan nudge is never sent.
inline constexpr bool PLAN_NUDGE_ENABLED = false;

struct StartupSettings {
  std::string chat_system_prompt;    // chat_system_prompt() with no page style
  std::string os_name;               // "<system> <release>"
  std::string exec_prompt_addendum;  // for POSIX_SHELL and os_name
  bool pace_enabled = true;          // TOLVAR_PACE differs from "0" (no trimming)
};

const StartupSettings& startup_settings();

}  // namespace murvik
