/*
 * Checks how provider_timeout_seconds reads TOLVAR_PROVIDER_TIMEOUT when it is unset, padded,
 * malformed, not positive or huge.
 */
#include "murvik/chat/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace murvik::chat {
namespace {

TEST(ProviderTimeoutTest, ReadFromTheEnvironmentAtEachCall) {
  struct Case {
    std::optional<std::string> value;
    double seconds;
  };
  // Rejected values fall back to 600, whereas 1e300 is a valid number and is only capped at 1e6.
  const Case cases[] = {
      {std::nullopt, 600}, {"", 600},      {"30", 30},     {" 2.5\t", 2.5}, {"1e3", 1000},
      {"0", 600},          {"-5", 600},    {"abc", 600},   {"12s", 600},    {"nan", 600},
      {"inf", 600},        {"1e300", 1e6}, {"0x10", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    if (c.value)
      setenv("TOLVAR_PROVIDER_TIMEOUT", c.value->c_str(), 1);
    else
      unsetenv("TOLVAR_PROVIDER_TIMEOUT");
    EXPECT_EQ(provider_timeout_seconds(), c.seconds);
  }
  // The environment belongs to the whole process, so later tests must not inherit the last case.
  unsetenv("TOLVAR_PROVIDER_TIMEOUT");
}

}  // namespace
}  // namespace murvik::chat
