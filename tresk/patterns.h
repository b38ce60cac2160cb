#pragma once
// The module's fixed patterns in the host's `re` dialect. The scanners run hand-written
// linear matchers with the same answers; these texts are what the module publishes.
#include <string_view>

namespace tresk::patterns {

inline constexpr std::string_view HTML_TAG = R"(<[a-zA-Z][\w-]*(?:\s[^<>]{0,400})?>)";    // DOTALL
inline constexpr std::string_view CSS_SHAPE = R"([.#:\[]?[\w-][^{};]*\{[^{}]*:[^{}]*;)";  // DOTALL
inline constexpr std::string_view JS_MARKERS =
    R"(=>|\b(?:function|const|let|return|document\.|console\.|getElementById|querySelector|addEventListener|classList)\b)";
inline constexpr std::string_view SEL_TOKEN =
    R"(::?[\w-]+(?:\([^)]*\))?|[.#][\w-]+|\[[^\]]*\]|[>+~]|\*|[\w-]+)";
inline constexpr std::string_view URL_REF = R"(url\(\s*#([\w-]+)\s*\))";
inline constexpr std::string_view JS_QUERY =
    R"(\.(getElementById|querySelectorAll|querySelector|getElementsByClassName|getElementsByName|getElementsByTagName|closest|matches)\s*\(\s*(['"])(.*?)\2)";  // DOTALL
inline constexpr std::string_view COMBINATOR = R"(\s*[>+~]\s*|\s+)";

}  // namespace tresk::patterns
