#pragma once
// shlex.split(s) of the host: POSIX rules, no comments. Single quotes keep everything,
// double quotes let a backslash escape only `"` and `\`, a bare backslash escapes the
// next character; no expansion of any kind.
#include <string>
#include <string_view>
#include <vector>

namespace core::shlex {

struct SplitResult {
  std::vector<std::string> words;
  std::string error;  // the host's ValueError text ("No closing quotation", ...), or ""
};

SplitResult split(std::string_view s);

}  // namespace core::shlex
