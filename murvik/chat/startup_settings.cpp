/*
 * Builds the start-up settings in one go, the OS name before the execution addendum that takes it
 * as input, and keeps them in one shared object.
 */
#include "murvik/chat/startup_settings.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <optional>

#include "murvik/chat/prompt.h"
#include "murvik/tools/local_shell.h"

namespace murvik {

namespace {

// The platform's system name and release, as the host's platform module reports them.
std::string platform_os_name() {
  struct utsname u {};
  if (uname(&u) != 0) return os_display_name("", "");
  return os_display_name(u.sysname, u.release);
}

StartupSettings build_settings() {
  StartupSettings s;
  s.chat_system_prompt = chat_system_prompt(std::nullopt);
  s.os_name = platform_os_name();
#ifdef _WIN32
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  s.exec_prompt_addendum = exec_prompt_addendum(tools::posix_shell(), s.os_name, windows);
  const char* pace = std::getenv("TOLVAR_PACE");
  // An unset variable counts as "1". The test is for exactly "0", so "false" or "00" leaves pacing
  // on.
  s.pace_enabled = std::string(pace ? pace : "1") != "0";
  return s;
}

}  // namespace

const StartupSettings& startup_settings() {
  // The language runs this initialiser once, even when several threads make the first call
  // together.
  static const StartupSettings settings = build_settings();
  return settings;
}

}  // namespace murvik
