// Which grammar reads a file: its suffix, and for ".h" a sniff for C++-only markers.
#include <string>

#include "core/paths.h"
#include "core/regex.h"
#include "core/text.h"
#include "languages/tables.h"

namespace languages {

// Maps a path's lower-cased suffix to a language, and for ".h" searches the decoded text for the
// C++ pattern before settling on C. The regex is built on first use and then shared; if building
// it throws, the next call tries again, and language_of_file turns a RegexError into an error
// text.
const core::Regex& cpp_only_re() {
  static const core::Regex re(CPP_ONLY_RE_PATTERN, core::re::MULTILINE);
  return re;
}

namespace {

std::string lower_suffix(std::string_view path) {
  return core::text::lower(core::paths::suffix(path));
}

}  // namespace

// Does not look at contents, so ".h" gives "c" here even where language_of_file gives "cpp".
std::optional<std::string_view> language_for_suffix(std::string_view path) {
  const Name* lang = EXTENSION_TO_LANGUAGE.find(lower_suffix(path));
  if (lang == nullptr) return std::nullopt;
  return *lang;
}

// An unknown suffix returns std::nullopt and leaves *error untouched, so a caller has to clear it
// first to tell this from a regex failure.
std::optional<std::string_view> language_of_file(std::string_view path,
                                                 std::string_view source_bytes,
                                                 std::string* error) {
  const std::string suffix = lower_suffix(path);
  const Name* lang = EXTENSION_TO_LANGUAGE.find(suffix);
  if (lang == nullptr) return std::nullopt;
  if (*lang != "c" || suffix != ".h") return *lang;
  try {
    if (cpp_only_re().contains(core::text::decode_replace(source_bytes))) {
      return std::string_view("cpp");
    }
  } catch (const core::RegexError& e) {
    if (error != nullptr) *error = e.what();
    return std::nullopt;
  }
  return *lang;
}

}  // namespace languages
