#pragma once
// The project's own skip list: `.tolvarignore` directly in the analysis root, one
// directory name per line.
#include <set>
#include <string>
#include <string_view>

namespace strelka2 {

inline constexpr std::string_view IGNORE_FILE_NAME = ".tolvarignore";

// The names of `root`/.tolvarignore as written (not lower-cased; duplicates collapse):
// every line stripped of surrounding white space, blank lines and lines starting with "#"
// left out. A file that cannot be opened or read gives the empty set. Bytes that are not
// valid UTF-8 become replacement characters rather than failing every walk of the root.
std::set<std::string> load_ignore(std::string_view root);

}  // namespace strelka2
