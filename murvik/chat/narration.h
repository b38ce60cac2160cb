#pragma once
// Live narration: the user-facing text a turn produces while it is still working (the text
// beside tool calls, an in_flight_message, a diff after a write, a shell command and its
// output), rendered once exactly as an answer is (md_to_html, then the index's linkify, so
// backticked names stay clickable) and published as a bubble {seq, html} the host polls.
//
// The session holds `live_narration` (a list, a new empty one at each question) and
// `_narration_seq` (0 at each question). Its _record_narration(text) is
//   if (auto html = render_narration(text, index.get()))   // no session lock: it renders
//     append_narration(live_narration, narration_seq, std::move(*html));  // under it
// so a poll sees the counter and a whole entry, before or after the append.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"
#include "murvik/index/code_index.h"

namespace murvik {

// The bubble's HTML, or nullopt for a text that is blank after stripping (no entry, the
// counter stays). `index` null: not linkified. Takes the index's stamp lock shared.
std::optional<std::string> render_narration(std::string_view text, const CodeIndex* index);

// Raises the counter, then appends {seq: the new value, html} to the list.
void append_narration(core::Value& live_narration, int64_t& narration_seq, std::string html);

}  // namespace murvik
