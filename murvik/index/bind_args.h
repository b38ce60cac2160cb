#pragma once
// Binding one call site's argument text to the callee's parameters, from the text alone:
// top-level commas split it, a per-language separator marks named arguments, the rest
// fill the parameters by position. What cannot be pinned to a parameter gets a
// pseudo-name: "*" for a spread, "#n" for the n-th positional argument past the last
// parameter. Pairs come one at a time, so a caller may stop at the one it needs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Regex;
}

namespace murvik {

// The named-argument patterns (host dialect, dot matches a line break, used with match).
inline constexpr std::string_view KWARG_PATTERN = R"(^([A-Za-z_]\w*)\s*=(?!=)\s*(.*)$)";
inline constexpr std::string_view KWARG_COLON_PATTERN = R"(^([A-Za-z_]\w*)\s*:(?!:)\s*(.*)$)";
const core::Regex& kwarg_re();
const core::Regex& kwarg_re_colon();
// The pattern for a separator ("=" or ":"); KWARG_PATTERN's for any other.
const core::Regex& kwarg_re_for(std::string_view separator);

struct BoundArg {
  std::string param;      // the parameter entry, the argument's own name, "*" or "#n"
  std::string_view expr;  // stripped; valid while the binder lives
};

class ArgBinder {
 public:
  // `params` are viewed, not copied: they must outlive the binder. `language` empty or
  // without a row of its own reads named arguments as name=value.
  ArgBinder(std::string_view arg_text, std::vector<std::string_view> params,
            std::string_view language = {});
  std::optional<BoundArg> next();

 private:
  const core::Regex* named_;
  std::vector<std::string_view> params_;
  size_t first_param_ = 0;  // 1 when a leading receiver parameter is dropped
  std::vector<std::string> pieces_;
  size_t at_ = 0;
  size_t positional_ = 0;
};

// A parameter text as the walks compare it: cut at its first "=", stripped, without
// leading "*" (x=1, " x " and *args give x, x and args).
std::string_view bare_param(std::string_view param);

}  // namespace murvik
