#pragma once
// Anchor cards: every id, class, tag and attribute joined across the project with what
// declares, styles, grabs and references it.
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace tresk {

// "#id", ".class", "tag", "[attr]"; nullopt for any other kind.
std::optional<std::string> anchor_key(std::string_view kind, std::string_view name);

// The web uid of a place: prefix ("html", "css" or "js"), "::", the file's path, ":",
// and its line as the host writes it.
std::string web_uid(std::string_view prefix, std::string_view path, const core::Value* line);

// The anchors map (anchor key -> card) of the `files` map, which it only reads.
core::Value build_anchors(const core::Value& files);

}  // namespace tresk
