/*
 * Pairs the argument text of one call with the parameters it fills. The ArgBinder constructor
 * picks the keyword pattern for the language and splits the text into top-level pieces; each
 * next() then yields one pair, until nothing is left. Splats and surplus arguments get the made-up
 * names "*" and "#n", which the caller has to handle.
 */
#include "murvik/index/bind_args.h"

#include "core/regex.h"
#include "core/text.h"
#include "languages/tables.h"
#include "selvane/split_args.h"

namespace murvik {

const core::Regex& kwarg_re() {
  static const core::Regex re(KWARG_PATTERN, core::re::DOTALL);
  return re;
}

const core::Regex& kwarg_re_colon() {
  static const core::Regex re(KWARG_COLON_PATTERN, core::re::DOTALL);
  return re;
}

const core::Regex& kwarg_re_for(std::string_view separator) {
  return separator == ":" ? kwarg_re_colon() : kwarg_re();
}

namespace {

bool is_receiver(std::string_view param) {
  std::string_view name = core::text::strip(core::text::partition(param, "=").head);
  return name == "self" || name == "cls";
}

}  // namespace

ArgBinder::ArgBinder(std::string_view arg_text, std::vector<std::string_view> params,
                     std::string_view language)
    : params_(std::move(params)) {
  const languages::Name* separator = languages::KWARG_SEPARATORS.find(language);
  named_ = &kwarg_re_for(separator ? *separator : std::string_view("="));
  // Positional arguments start after the receiver, which a method call does not list among them.
  if (!params_.empty() && is_receiver(params_[0])) first_param_ = 1;
  pieces_ = selvane::split_top_level_args(arg_text);
}

std::optional<BoundArg> ArgBinder::next() {
  while (at_ < pieces_.size()) {
    std::string_view piece = core::text::strip(pieces_[at_++]);
    if (piece.empty()) continue;
    // Keywords and splats return before positional_ moves, so they take up no position.
    if (core::Match m = named_->match(piece))
      return BoundArg{std::string(m.group(1)), core::text::strip(m.group(2))};
    if (piece.front() == '*') return BoundArg{"*", piece};
    size_t index = first_param_ + positional_++;
    if (index < params_.size()) return BoundArg{std::string(params_[index]), piece};
    std::string surplus = "#";
    // Counts positional arguments from zero: with parameters (self, a), the call text `1, 2` binds
    // a to 1 and names the second piece "#1".
    surplus += std::to_string(positional_ - 1);
    return BoundArg{std::move(surplus), piece};
  }
  return std::nullopt;
}

// Reduces "limit=5" to "limit" and "**kw" to "kw". The result is a view into `param`, so that text
// must stay alive.
std::string_view bare_param(std::string_view param) {
  std::string_view name = core::text::strip(core::text::partition(param, "=").head);
  while (!name.empty() && name.front() == '*') name.remove_prefix(1);
  return name;
}

}  // namespace murvik
