#pragma once
// Two stat-only views of a project over the live walk's files: the project signature (a
// portable hash that survives a restart and keys the orientation cache) and the change
// sweep (has anything appeared, changed or vanished since the parse cache last saw it).
#include <optional>
#include <string>
#include <string_view>

#include "murvik/reanalysis/parse_cache.h"

namespace murvik {

// Lowercase hex SHA-1 of the sorted lines "rel:mtime_ns:size" joined by "\n"; nullopt
// when a file's stat fails (a partial list is never hashed).
std::optional<std::string> project_signature(std::string_view root);

// True when `cache` is null, when a file's stat fails or differs from `sig`, or when a
// file `sig` knows is gone. Stops at the first difference.
bool signatures_moved(const ParseCache* cache, std::string_view root);

}  // namespace murvik
