#pragma once
// UID tags: the kind markers ("#Class", "#Method0", "#Function$3fa2c1") that follow every
// segment of a kind-tagged qualified name, and their removal.
#include <string>
#include <string_view>

namespace core {

// The tag pattern in the host dialect, for code that needs it as a regular expression.
inline constexpr std::string_view UID_TAG_PATTERN = R"(#[A-Za-z_]+(?:\$[0-9a-f]+|\d*))";

// `name` with every tag removed, scanning left to right; any text, ids and scope ids
// included. Text without a tag comes back unchanged.
std::string strip_uid_tags(std::string_view name);
// The same, appended to `out`.
void strip_uid_tags_to(std::string& out, std::string_view name);
// True when `name` holds at least one tag (strip_uid_tags would change it).
bool has_uid_tag(std::string_view name);

}  // namespace core
