#pragma once
// The texts that instruct the model: the system prompt built from its template and block
// texts, the wording of the two host page styles, the capability addenda a session appends,
// the plan nudge and the two kickoff questions. All are fixed texts; the few values they
// carry (operating system, shell) are computed once by the caller at load.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace murvik {

extern const std::string_view NAVIGATION_CORE;
extern const std::string_view TIER_TAXONOMY;
extern const std::string_view REFERENCE_TOPICS_GUIDE;
extern const std::string_view MARKUP_ENGINE_GUIDE;
extern const std::string_view TOOL_CONVENTIONS;
extern const std::string_view CHAT_SYSTEM_PROMPT_TEMPLATE;
extern const std::string_view UI_SELECTION_NOTE;

struct UiBlock {
  std::string_view mode;
  std::string_view selection;
  std::string_view backtick;
};
// "graph", then "snippets".
extern const UiBlock UI_BLOCKS[2];

extern const std::string_view READONLY_PROMPT_ADDENDUM;
extern const std::string_view EDIT_PROMPT_ADDENDUM;
extern const std::string_view ON_FLY_SHELL_PROMPT_ADDENDUM;
extern const std::string_view PACE_PROMPT_ADDENDUM;
extern const std::string_view ESCALATE_PROMPT_ADDENDUM;
extern const std::string_view UI_TOOLS_PROMPT_ADDENDUM;
extern const std::string_view PLANNER_PROMPT;
extern const std::string_view MEMORY_PROMPT;
extern const std::string_view PLAN_NUDGE;
extern const std::string_view CHAT_KICKOFF;
extern const std::string_view SELF_ORIENT_KICKOFF;

// Thrown for a mode that is not one of UI_BLOCKS; what() is the host's message.
class UnknownUiMode : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The message for a mode that is none of them, given the mode as the host prints it.
std::string unknown_ui_text(std::string_view printed);

// The system prompt for a page style: none (a headless host), "graph" or "snippets".
std::string chat_system_prompt(const std::optional<std::string>& ui);

// "<system> <release>" trimmed, or "unknown OS" when that is empty.
std::string os_display_name(std::string_view system, std::string_view release);

// The execution addendum for the POSIX shell picked at load (none when no shell was found);
// `windows` chooses the wording for a machine without one.
std::string exec_prompt_addendum(const std::optional<std::string>& posix_shell,
                                 std::string_view os_name, bool windows);

}  // namespace murvik
