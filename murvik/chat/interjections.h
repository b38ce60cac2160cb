#pragma once
// Interjections: what the user says while a turn runs. A host thread queues a message
// (InterjectionQueue::add, any thread, any time); the turn loop drains the queue at the
// top of each pass, after compaction and before the provider call, so messages sent
// within one pass arrive as one coalesced user message. append_interjection folds it into
// the history without making two user messages in a row, which the Anthropic interface
// rejects.
//
// The session holds one InterjectionQueue for its life (`ask` does not clear it: what
// arrives after a turn's last pass is delivered at the next question's first pass). Each
// pass of either loop, after compact_history:
//   if (auto m = queue.drain()) append_interjection(messages, *m);
// The queue's mutex is the session's only lock; the history is the ask thread's alone.
#include <mutex>
#include <optional>
#include <string_view>

#include "core/value.h"

namespace murvik {

class InterjectionQueue {
 public:
  // Queues {text: the stripped text, selection} unless the stripped text is empty (then
  // without taking the lock). `selection`: one item, a list of items, or None.
  void add(std::string_view text, core::Value selection = core::Value());
  // The coalesced user message {role: "user", content: ...}, oldest first, or nullopt
  // when nothing is queued. The lock is held only to take the queue.
  std::optional<core::Value> drain();
  // The session's `pending_interjections`: a copy of the queue.
  core::Value pending() const;

 private:
  mutable std::mutex lock_;
  core::List pending_;
};

// Folds a drained message into the history: after a user message it joins that message
// (a text gets two line feeds and the text, a content list a text block); after anything
// else, or into an empty history, it becomes a message of its own.
void append_interjection(core::List& messages, const core::Value& interject);

}  // namespace murvik
