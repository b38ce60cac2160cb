#pragma once
// UID tags: the kind markers ("#Class", "#Method0", "#Function$3fa2c1") that follow every
// segment of a kind-tagged qualified name, and their removal.
#include <string>
#include <string_view>

namespace core {

// The kind words a tag can carry: every item type the structure builders and passes
// write, and "Symbol" for an item without one.
inline constexpr std::string_view UID_TAG_KINDS[] = {
    "Class", "Enum",   "Function", "Impl",   "Interface", "Macro",     "Method",
    "Module", "Record", "Struct",  "Symbol", "Trait",     "TypeAlias", "Union",
};

// The tag pattern in the host dialect, for code that needs it as a regular expression.
// Only the kind words count, so a CSS "#main" selector or a JavaScript "#private" member
// inside a name is never taken for a tag.
inline constexpr std::string_view UID_TAG_PATTERN =
    R"(#(?:Class|Enum|Function|Impl|Interface|Macro|Method|Module|Record|Struct|Symbol|Trait|TypeAlias|Union)(?![A-Za-z_])(?:\$[0-9a-f]+|\d*))";

// `name` with every tag removed, scanning left to right; any text, ids and scope ids
// included. Text without a tag comes back unchanged.
std::string strip_uid_tags(std::string_view name);
// The same, appended to `out`.
void strip_uid_tags_to(std::string& out, std::string_view name);
// True when `name` holds at least one tag (strip_uid_tags would change it).
bool has_uid_tag(std::string_view name);

}  // namespace core
