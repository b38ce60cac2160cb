#pragma once
// Markdown to HTML for the host's page: answers and live narration. The model often starts
// a table, list, heading or quote directly under a text line, where the renderer would
// fold it into the paragraph above; a blank line is put before such an opener (never inside
// fenced code). Rendering is GitHub-flavoured (tables, strikethrough, autolinks, footnotes);
// raw HTML is never passed through.
#include <string>
#include <string_view>

namespace murvik {

// The text handed to the renderer: lines split at "\n" only, a blank line before a block
// opener that follows a non-blank line which is no opener itself, fenced code untouched.
std::string md_with_block_breaks(std::string_view text);

std::string md_to_html(std::string_view text);

// The two line patterns, in the host's regular-expression dialect.
inline constexpr std::string_view MD_FENCE_PATTERN = R"(^[ \t]*(?:```|~~~))";
inline constexpr std::string_view MD_BLOCK_START_PATTERN =
    R"(^[ \t]*(?:\||[-*+][ \t]|\d+[.)][ \t]|#{1,6}[ \t]|>))";

// Registers the renderer's extensions; the module start-up calls it once. md_to_html
// calls it too, so a library user needs no start-up.
void md_renderer_init();

}  // namespace murvik
