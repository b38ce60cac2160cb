/*
 * Reads project files as text, with or without confinement to a root. RootGuard resolves its root
 * once, then resolves each path it is asked about and compares the two, so links and ".." are
 * judged by where they lead. The free read_decoded makes no such check, and a caller holding a
 * project path has to go through the guard to get it.
 */
#include "murvik/index/source_files.h"

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace murvik {

RootGuard::RootGuard(std::string_view root)
    : root_(root), resolved_(core::fs::resolve_path(root)) {}

std::string RootGuard::join(std::string_view rel) const { return core::paths::join(root_, rel); }

bool RootGuard::contains(std::string_view path) const {
  return core::fs::is_within(core::fs::resolve_path(path), resolved_);
}

std::optional<std::string> RootGuard::read_decoded(std::string_view path, int* err) const {
  const std::string place = core::fs::resolve_path(path);
  if (!core::fs::is_within(place, resolved_)) {
    if (err) *err = core::fs::NOT_BELOW_ROOT;
    return std::nullopt;
  }
  std::optional<std::string> bytes = core::fs::read_file_below(resolved_, place, err);
  if (!bytes) return std::nullopt;
  return core::text::decode_replace(*bytes);
}

std::optional<std::string> read_decoded(std::string_view path, int* err) {
  std::optional<std::string> bytes = core::fs::read_file_bytes(path, err);
  if (!bytes) return std::nullopt;
  return core::text::decode_replace(*bytes);
}

}  // namespace murvik
