#pragma once
// Live narration: the user-facing text a turn produces while it is still working (the text
// beside tool calls, an in_flight_message, a diff after a write, a shell command and its
// output), rendered once exactly as an answer is (md_to_html, then the index's linkify, so
// backticked names stay clickable) and published as a bubble {seq, html} the host polls.
//
// The session holds one Narration: start_question() when `ask` starts a question,
// record(text, index) for each piece of narration (the loops, the in_flight_message tool,
// the shell and write-diff narration through ToolSession::record_narration), with the
// session's current index. Host threads read live_narration() without the session's lock:
// the list is published whole, one atomic swap per append, so every poll sees a list of
// complete entries, before or after an append.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/value.h"
#include "murvik/index/code_index.h"

namespace murvik {

class Narration {
 public:
  // `live_narration` = a new empty list, `_narration_seq` = 0.
  void start_question();
  // Blank text (after stripping) makes no entry and leaves the counter; otherwise the
  // counter rises and {seq, html} is appended. `index` null: the html is not linkified.
  void record(std::string_view text, const CodeIndex* index);
  // The session's `live_narration`: a new list holding the published entries.
  core::Value live_narration() const;
  int64_t seq() const { return seq_; }  // `_narration_seq`; the ask thread's own

 private:
  using Entries = std::shared_ptr<const core::List>;
  std::atomic<Entries> published_{std::make_shared<const core::List>()};
  int64_t seq_ = 0;
};

}  // namespace murvik
