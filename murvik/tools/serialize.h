#pragma once
// A tool result as the text the model reads: the source layout for the two source tools
// (metadata as one JSON line, then the code unescaped), TOON through the outside encoder
// for every other tool, plain JSON when those fail, and the whole cut at
// TOOL_RESULT_MAX_CHARS code points with a note. safe_json always returns a text.
#include <optional>
#include <string>
#include <string_view>

#include "murvik/tools/host.h"

namespace murvik::tools {

inline constexpr size_t TOOL_RESULT_MAX_CHARS = 48000;
inline constexpr std::string_view TOON_EXCLUDED_TOOLS[] = {"read_source", "skim_source"};
inline constexpr std::string_view SOURCE_TEXT_KEYS[] = {"source", "skim"};

std::string safe_json(std::string_view name, const ToolResult& result, OutsideModules& outside);

// nullopt when `obj` is no map, has no non-empty source or skim, or its text is no text.
std::optional<std::string> format_source_result(const Value& obj);

// The cut and its note, when `text` is longer than the cap.
std::string cap_result(std::string text);

}  // namespace murvik::tools
