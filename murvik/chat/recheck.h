#pragma once
// The end-of-turn review. When the model stops calling tools, a turn that edited files is
// judged by the real compiler and analyzer, each file as a net change against its text at
// first touch: errors the turn introduced go back to the model to fix forward (nothing is
// reverted), at most COMMIT_RECHECK_CAP times per turn; edits that compile get, once per
// turn, the profile dossiers of the scopes they changed (the scope cards) with a request
// to check the fix is complete. A turn whose writes were all undone (every file holds its
// first-touch text again, every file it created is gone) is not reviewed.
//
// The session holds the question's `edited_originals` (filled by the edit tools),
// `_touched_scopes`, `_commit_rechecks` and `_commit_cards_shown`, absent until `ask` sets
// them at its first question. At the end of a pass whose reply asked for no tool and was
// not cut by the output limit, either loop copies them into a CommitReview, calls
//   CommitRecheck r = commit_time_recheck(review, index.get(), editor_host);
// without its field lock (the check runs compilers), writes review.commit_rechecks and
// review.commit_cards_shown back, sets turn_committed_write when r.edits_compile, and
// appends {role: "user", content: *r.message} and runs another pass when there is a
// message; without one the turn ends and the reply's text is the answer.
#include <cstdint>
#include <optional>
#include <string>

#include "core/value.h"
#include "editor/host.h"
#include "murvik/index/code_index.h"

namespace murvik {

inline constexpr int64_t COMMIT_RECHECK_CAP = 3;
inline constexpr size_t SCOPE_CARD_MAX_CHARS = 2600;

struct CommitReview {
  core::Value edited_originals;             // path -> text at first touch, or None; None: absent
  core::Value touched_scopes;               // scope ids, first-touch order; None: absent
  std::optional<int64_t> commit_rechecks;   // fix-forward messages this turn; absent: 0
  std::optional<bool> commit_cards_shown;   // absent (no question yet): no cards
};

struct CommitRecheck {
  std::optional<std::string> message;  // hand back to the model; nullopt: the turn may end
  bool edits_compile = false;          // the session sets turn_committed_write
};

// `index`: the session's current index (null: no cards); `root`: the edit root, below
// which the check reads and writes the files. Reads TOLVAR_NO_SCOPE_CARDS.
CommitRecheck commit_time_recheck(CommitReview& review, const CodeIndex* index,
                                  const editor::Host& host,
                                  const std::optional<std::string>& root = std::nullopt);

// The commit-gate scope cards, one JSON line per scope (at most three), or nullopt; marks
// them shown whether or not any card could be built.
std::optional<std::string> commit_scope_cards(CommitReview& review, const CodeIndex* index);

}  // namespace murvik
