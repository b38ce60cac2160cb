/*
 * Reads the skip list in the analysis root into a set of names, decoding the whole file before
 * splitting it into lines.
 */
#include "strelka2/driver/ignore.h"

#include "core/paths.h"
#include "core/text.h"
#include "strelka2/driver/file_system.h"

namespace strelka2 {

std::set<std::string> load_ignore(std::string_view root) {
  std::set<std::string> names;
  std::optional<std::string> bytes =
      read_file_bytes(core::paths::join(root, IGNORE_FILE_NAME), nullptr);
  if (!bytes) return names;
  const std::string text = core::text::decode_replace(*bytes);
  for (std::string_view line : core::text::splitlines(text)) {
    std::string_view name = core::text::strip(line);
    // Tested after stripping, so an indented "#" line is skipped too.
    if (name.empty() || name[0] == '#') continue;
    names.emplace(name);
  }
  return names;
}

}  // namespace strelka2
