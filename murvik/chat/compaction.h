#pragma once
// History compaction: keeps the conversation under the model's context window. Once the
// estimated size of the history passes COMPACT_HIGH_TOKENS, the payloads of old tool
// results become one-line stubs, oldest first, until it is back under COMPACT_LOW_TOKENS.
// No message is removed and only a tool result's content is replaced, so the pairing of
// calls and results stays valid in both wire formats; plain-text messages, assistant
// messages and the newest COMPACT_KEEP_RECENT messages are never touched. A stub names the
// tool and its key argument, so the model can call it again.
//
// The session calls compact_history(messages) at the top of every pass of either turn
// loop, before interjections are folded in; it needs no state of its own between calls.
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik {

inline constexpr long COMPACT_HIGH_TOKENS = 128000;
inline constexpr long COMPACT_LOW_TOKENS = 64000;
inline constexpr size_t COMPACT_KEEP_RECENT = 10;
inline constexpr std::string_view STUB_MARK = "[context-evicted]";
inline constexpr std::string_view KEY_ARG_FIELDS[] = {
    "name_or_id", "from_name_or_id", "path", "query", "pattern", "command", "topic", "names"};

// The size estimate: the characters of each message's JSON text (json.dumps' default
// form, counted without writing it), summed; in tokens that sum divided by 4.
// Compacts the history in place: the message maps themselves change, the list keeps its
// length and order. Below the threshold it only measures.
void compact_history(core::List& messages);

// The key argument of one tool call for its stub: the first of KEY_ARG_FIELDS whose value
// is truthy, as the host's str() writes it, cut to 50 characters; empty when none is.
std::string key_arg(const core::Value& tool_input);

}  // namespace murvik
