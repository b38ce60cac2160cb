#pragma once
// The four write tools of an editing session, each a transaction around the editor's file
// mechanics:
//
//   edit_lines / create_file: snapshot (file text + the artifact of the call's index),
//     write, push, parse gate (a broken write is put back and ends the call), baseline in
//     edited_originals, re-index, graph delta, ledger step, receipt, diff bubble;
//     edit_lines also finds the touched scope and its callers on the map before the write,
//     attaches the scope cards to the question's first edit, and checks the scope's new
//     span on the map after it.
//   delete_file: the editor's deletion, then a re-index; no snapshot, no ledger step.
//   rollback_edit: the newest snapshots written back (or created files deleted), the index
//     rebuilt from the artifact of the oldest one, the ledger steps marked.
//
// Once a write is on disk a later failure never reads as a failed call: the result says
// the write was made, what failed, and that it must not be sent again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "murvik/tools/dispatch.h"
#include "murvik/tools/tool_input.h"

namespace murvik::tools {

// The result of an edit tool, or no value for another name.
std::optional<ToolResult> run_edit_tool(const ToolContext& ctx, std::string_view name,
                                        ToolInput& in);

inline constexpr int64_t CARD_CLIP_LIMIT = 2400;

// The card when its JSON text has at most `limit` characters, else {"truncated": the
// first `limit` characters + the clip marker}; the card itself when it has no JSON text.
Value clip_card(const Value& card, int64_t limit = CARD_CLIP_LIMIT);
// The same over the card's JSON text (as the host made it, values JSON cannot hold
// written as their string form): no value when the card stays as it is.
std::optional<Value> clip_card_text(std::string_view json_text, int64_t limit);

// The base names of the host application's page-building files (the default of the
// module's HOST_PAGE_FILES setting).
inline constexpr std::string_view HOST_PAGE_FILES[] = {
    "server.py", "app.py", "page.py", "index.html", "app.js", "graph.js", "chat.js", "style.css"};

}  // namespace murvik::tools
