/*
 * Pins the wording that exec_prompt_addendum gives for a found POSIX shell, for Windows and for a
 * POSIX host without one, and the joining and trimming in os_display_name.
 */
#include "murvik/chat/prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace murvik {
namespace {

TEST(ExecPromptAddendum, ShellAndCaveat) {
  std::string with_shell = exec_prompt_addendum(std::string("/usr/bin/bash"), "Linux 6.1", false);
  EXPECT_NE(with_shell.find("ENVIRONMENT: Linux 6.1, commands run under POSIX sh (/usr/bin/bash)."),
            std::string::npos);
  EXPECT_EQ(with_shell.find("On Windows"), std::string::npos);
  // rfind from position 0 can match only at the very start, so the addendum must open with its own
  // blank line.
  EXPECT_EQ(with_shell.rfind("\n\n", 0), 0u);

  std::string windows = exec_prompt_addendum(std::nullopt, "Windows 10", true);
  EXPECT_NE(windows.find("commands run under cmd.exe (Windows). On Windows that means no "
                         "`2>/dev/null` (use `2>nul` or drop it)"),
            std::string::npos);
  // The Windows caveat follows from the missing shell, even with windows false.
  std::string bare = exec_prompt_addendum(std::nullopt, "Linux 6.1", false);
  EXPECT_NE(bare.find("commands run under /bin/sh (POSIX). On Windows"), std::string::npos);

  EXPECT_EQ(os_display_name("Linux", "6.1.0"), "Linux 6.1.0");
  EXPECT_EQ(os_display_name("", ""), "unknown OS");
  EXPECT_EQ(os_display_name(" Darwin", ""), "Darwin");
}

}  // namespace
}  // namespace murvik
