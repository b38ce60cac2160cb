#pragma once
// Interjections: what the user says while a turn runs. A host thread queues a message
// (add_interjection, any thread, any time); the turn loop drains the queue at the top of
// each pass, after compaction and before the provider call, so messages sent within one
// pass arrive as one coalesced user message. append_interjection folds it into the history
// without making two user messages in a row, which the Anthropic interface rejects.
//
// The session holds `pending_interjections` (a list, not cleared by `ask`: what arrives
// after a turn's last pass is delivered at the next question's first pass) and
// `_interject_lock`, the mutex that guards it and nothing else. These functions take that
// lock themselves, only for the append and for the test and swap of the drain. Each pass
// of either loop, after compact_history:
//   if (auto m = drain_interjections(lock, pending)) append_interjection(messages, *m);
// The history is the ask thread's alone: append_interjection takes no lock.
#include <mutex>
#include <optional>
#include <string_view>

#include "core/value.h"

namespace murvik {

// Queues {text: the stripped text, selection} unless the stripped text is empty (then
// without taking the lock). `selection`: one item, a list of items, or None.
void add_interjection(std::mutex& lock, core::Value& pending, std::string_view text,
                      core::Value selection = core::Value());

// The coalesced user message {role: "user", content}, oldest first, or nullopt when
// nothing is queued. A message queued while the text is built waits for the next drain.
std::optional<core::Value> drain_interjections(std::mutex& lock, core::Value& pending);

// Folds a drained message into the history: after a user message it joins that message
// (a text gets two line feeds and the text, a content list a text block); after anything
// else, or into an empty history, it becomes a message of its own.
void append_interjection(core::List& messages, const core::Value& interject);

}  // namespace murvik
