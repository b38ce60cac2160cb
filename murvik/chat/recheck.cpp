/*
 * Decides whether a model that has edited files gets another message before its answer stands.
 * commit_time_recheck compares the first-touch texts with the disk, runs the compile check over
 * the touched files, and returns either the errors or, when there are none, profile cards of the
 * changed scopes. CommitReview carries the state between calls: commit_rechecks counts the failed
 * rounds up to a cap, and commit_cards_shown keeps the cards from going out twice.
 */
#include "murvik/chat/recheck.h"

#include <cstdlib>
#include <exception>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "editor/file_text.h"
#include "editor/semantic_check.h"
#include "murvik/index/queries.h"
#include "murvik/tools/edit_tools.h"

namespace murvik {

using core::Value;

namespace {

constexpr std::string_view FIX_FORWARD_HEAD =
    "Hold on -- your edits don't compile yet. The compiler/analyzer flagged these, introduced "
    "by your own changes:\n";
constexpr std::string_view FIX_FORWARD_TAIL =
    "\n\nCorrect them forward (read_source the region, then edit_lines) and answer once they "
    "build. Do not revert your fix -- fix it.";
constexpr std::string_view FIX_FORWARD_CARDS =
    "\n\nWhile you are at it, the blast radius of what you changed -- check the fix's shape "
    "against it too:\n";
constexpr std::string_view CLEAN_HEAD =
    "Your edits compile. Before you answer -- this is your profile tool's output for each scope "
    "you changed this turn (a tool you can call yourself on any symbol, any time):\n";
constexpr std::string_view CLEAN_TAIL =
    "\n\nVerify the fix is COMPLETE against it: does any caller or holder listed need a "
    "companion change? Does a consumer imply an edge case your change doesn't cover? Fixes that "
    "fail here usually fail as one-site edits of a two-site fix. If something is missing, edit "
    "now; if it is complete, give your answer.";

constexpr size_t SCOPES_CARDED = 3;

// An original that is not a string stands for a file the turn created and is passed on as nullopt.
editor::Touched touched_files(const Value& originals) {
  editor::Touched touched;
  if (!originals.is_dict()) return touched;
  for (const auto& [path, text] : originals.as_dict())
    touched.emplace_back(path, text.is_str() ? std::optional<std::string>(text.as_str())
                                             : std::nullopt);
  return touched;
}

// Every write of the turn undone: each file holds its first-touch text again, and a file
// the turn created is gone. Such a turn changed nothing, so there is nothing to review.
bool writes_all_undone(const Value& originals) {
  // as_dict() needs a dict, which commit_time_recheck has checked before it calls this.
  for (const auto& [path, text] : originals.as_dict()) {
    if (!text.is_str()) {
      if (editor::exists(path)) return false;
      continue;
    }
    // A file that is gone or cannot be read counts as changed, so the review goes ahead.
    std::optional<std::string> now = editor::read_text_or_none(path);
    if (!now || *now != text.as_str()) return false;
  }
  return true;
}

bool scope_cards_off() {
  const char* v = std::getenv("TOLVAR_NO_SCOPE_CARDS");
  return v && std::string_view(v) == "1";
}

std::optional<std::string> scope_card(const CodeIndex& index, const Value& scope) {
  try {
    Value dossier;
    {
      // The shared lock covers only the index read; clipping and serialising the dossier happen
      // after it is released.
      std::shared_lock lock(index.stamp_lock());
      dossier = profile(index, scope.as_str());
    }
    std::string line = core::json_dumps(
        Value::new_dict({{"scope", scope}, {"profile", tools::clip_card(dossier)}}));
    // The limit applies to the serialised text, so a long card can end partway through its JSON.
    return std::string(core::text::cp_prefix(line, SCOPE_CARD_MAX_CHARS));
  } catch (const std::exception&) {
    return std::nullopt;  // this scope is skipped, the others are still carded
  }
}

}  // namespace

std::optional<std::string> commit_scope_cards(CommitReview& review, const CodeIndex* index) {
  // An unset flag counts as already shown, so cards appear only for a review whose flag was
  // explicitly set to false.
  if (review.commit_cards_shown.value_or(true) || scope_cards_off()) return std::nullopt;
  std::vector<Value> scopes;
  if (review.touched_scopes.is_list())
    for (const Value& s : review.touched_scopes.as_list()) {
      if (scopes.size() == SCOPES_CARDED) break;
      scopes.push_back(s);
    }
  if (scopes.empty()) return std::nullopt;
  // Set before the cards are built, so the one showing is used up even when there is no index or
  // every profile fails.
  review.commit_cards_shown = true;
  std::string cards;
  for (const Value& scope : scopes) {
    if (!index || !scope.is_str()) continue;
    std::optional<std::string> card = scope_card(*index, scope);
    if (!card) continue;
    if (!cards.empty()) cards += '\n';
    cards += *card;
  }
  if (cards.empty()) return std::nullopt;
  return cards;
}

CommitRecheck commit_time_recheck(CommitReview& review, const CodeIndex* index,
                                  const editor::Host& host,
                                  const std::optional<std::string>& root) {
  const Value& originals = review.edited_originals;
  if (!originals.is_dict() || originals.as_dict().empty()) return {};
  // A turn that was fully undone leaves here before the compile check and without using up a
  // round.
  if (writes_all_undone(originals)) return {};
  // Once the cap is reached the check no longer runs, so a model that cannot fix its errors is not
  // sent back without end.
  if (review.commit_rechecks.value_or(0) >= COMMIT_RECHECK_CAP) return {};
  const std::vector<std::string> errors = editor::commit_time_check(host, touched_files(originals), root);
  if (errors.empty()) {
    // The true marks a clean check even when no cards follow and the message stays empty.
    CommitRecheck clean{std::nullopt, true};
    if (std::optional<std::string> cards = commit_scope_cards(review, index))
      clean.message = std::string(CLEAN_HEAD) + *cards + std::string(CLEAN_TAIL);
    return clean;
  }
  // Only rounds with errors count towards the cap.
  review.commit_rechecks = review.commit_rechecks.value_or(0) + 1;
  std::string message(FIX_FORWARD_HEAD);
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) message += '\n';
    message += "  - " + errors[i];
  }
  message += FIX_FORWARD_TAIL;
  // Cards sent with the errors are not repeated: if the first round fails and shows them, the
  // clean round after it returns no message.
  if (std::optional<std::string> cards = commit_scope_cards(review, index)) {
    message += FIX_FORWARD_CARDS;
    message += *cards;
  }
  return {std::move(message), false};
}

}  // namespace murvik
