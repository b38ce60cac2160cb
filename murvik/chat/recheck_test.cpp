/*
 * Runs commit_time_recheck and commit_scope_cards against real files in a temporary directory,
 * with an analyzer hook that counts its calls and an index built from a small literal artifact. A
 * test describes a turn with edited(), which stores a file's old text and writes its new one, and
 * touched(), which lists the changed scopes. recheck() then passes the same review_ each time, so
 * repeated calls act as successive ends of a pass within one turn, with the message count and the
 * cards flag carried over between them.
 */
#include "murvik/chat/recheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"

namespace murvik {
namespace {

using core::Value;

// `big` calls twenty functions of long names: its dossier is too big for a card.
std::string artifact() {
  // Twenty names of at least 151 characters make more than 3000 characters, already past
  // SCOPE_CARD_MAX_CHARS (2600) before any JSON around them is counted.
  std::string callees, edges;
  for (int i = 0; i < 20; ++i) {
    std::string name = std::string(150, 'f').append(std::to_string(i));
    // The leading comma is right even for the first callee, because this text is appended after
    // the fixed entry for `big`. The edge list below starts empty, so there the first item goes
    // without one.
    callees += R"(, {"qualified_name": ")" + name + R"(#Function0", "name": ")" + name +
               R"(", "type": "Function", "start_line": 7, "end_line": 8, "children": []})";
    edges += std::string(i ? ", " : "") + R"({"caller": "s.py::big#Function0", "callee": "s.py::)" +
             name + R"(#Function0", "sites": [{"line": 6, "indent": 4}]})";
  }
  return R"({"schema": 3, "root": "/proj", "inheritance": [], "edges": [)" + edges + R"(],
    "files": [{"path": "s.py", "line_count": 30, "structure": [
      {"qualified_name": "go#Function0", "name": "go", "type": "Function", "start_line": 1,
       "end_line": 2, "children": []},
      {"qualified_name": "stop#Function0", "name": "stop", "type": "Function", "start_line": 3,
       "end_line": 4, "children": []},
      {"qualified_name": "big#Function0", "name": "big", "type": "Function", "start_line": 5,
       "end_line": 6, "children": []})" + callees + "]}]}";
}

// The analyzer of these tests: every line holding BROKEN is an undefined name.
class CommitRecheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int err = 0;
    dir_ = core::fs::make_temp_dir("commit_recheck_", &err).value_or("");
    ASSERT_FALSE(dir_.empty());
    host_.pyflakes_check = [this](const std::string& text, const std::string&) {
      ++checks_;
      editor::Diagnostics found;
      long line = 1;
      for (size_t at = 0; at <= text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.substr(at, end - at).find("BROKEN") != std::string::npos)
          found.emplace_back("undefined name 'BROKEN'", line);
        at = end + 1;
      }
      return std::optional<editor::Diagnostics>(found);
    };
    review_ = {Value::new_dict(), Value::new_list(), 0, false};  // as a question starts them
    unsetenv("TOLVAR_NO_SCOPE_CARDS");
  }
  // The environment belongs to the whole process, so a switch set by one test would otherwise
  // still be in force in the next.
  void TearDown() override {
    core::fs::remove_tree(dir_);
    unsetenv("TOLVAR_NO_SCOPE_CARDS");
  }

  // Writes `now` to the file and records `before` as its first-touch text.
  void edited(const std::string& name, const Value& before, const std::string& now) {
    std::string path = core::paths::join(dir_, name);
    core::fs::write_file_atomic(path, now);
    // Unlike the session's record_original, this overwrites an earlier entry, so a test that edits
    // a file twice has to pass the same first-touch text again.
    review_.edited_originals.as_dict().set(path, before);
  }
  void touched(std::initializer_list<const char*> scopes) {
    for (const char* s : scopes) review_.touched_scopes.as_list().push_back(Value(s));
  }
  CommitRecheck recheck() { return commit_time_recheck(review_, &index_, host_); }

  std::string dir_;
  editor::Host host_;
  int checks_ = 0;
  CommitReview review_;
  CodeIndex index_{core::json_loads(artifact()).value()};
};

// The expected wording is spelled out here rather than taken from the code under test, so a change
// to either heading has to be made in both places.
const std::string CLEAN_HEAD =
    "Your edits compile. Before you answer -- this is your profile tool's output for each scope "
    "you changed this turn (a tool you can call yourself on any symbol, any time):\n";
const std::string FIX_HEAD =
    "Hold on -- your edits don't compile yet. The compiler/analyzer flagged these, introduced "
    "by your own changes:\n";

// The second half gives an unstarted review a touched scope, so the absent commit_cards_shown is
// what holds the cards back, not an empty scope list.
TEST_F(CommitRecheckTest, ATurnWithoutEditsEndsAtOnce) {
  CommitRecheck r = recheck();
  EXPECT_FALSE(r.message);
  EXPECT_FALSE(r.edits_compile);
  EXPECT_EQ(checks_, 0);
  CommitReview before_ask;  // no question started: no cards either
  before_ask.touched_scopes = Value::new_list({Value("s.py::go#Function0")});
  EXPECT_FALSE(commit_scope_cards(before_ask, &index_));
}

TEST_F(CommitRecheckTest, CleanEditsGetTheCardsOnceThenTheTurnEnds) {
  edited("a.py", Value("x = 1\n"), "x = 2\n");
  touched({"s.py::go#Function0", "s.py::stop#Function0"});
  CommitRecheck first = recheck();
  EXPECT_TRUE(first.edits_compile);
  ASSERT_TRUE(first.message);
  const std::string& m = *first.message;
  EXPECT_EQ(m.substr(0, CLEAN_HEAD.size()), CLEAN_HEAD);
  // The cards lie between the heading and the blank line before "Verify"; two scopes should give
  // two JSON lines joined by a single newline.
  const std::string cards = m.substr(CLEAN_HEAD.size(), m.find("\n\nVerify") - CLEAN_HEAD.size());
  const size_t nl = cards.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(cards.find('\n', nl + 1), std::string::npos);  // two lines
  Value card = core::json_loads(cards.substr(0, nl)).value();
  EXPECT_EQ(*card.get("scope"), Value("s.py::go#Function0"));
  EXPECT_TRUE(card.get("profile")->get("symbol"));
  EXPECT_TRUE(m.ends_with("If something is missing, edit now; if it is complete, give your answer."));

  // Nothing changed on disk, so the edits still compile, but the first call marked the cards as
  // shown in review_ and there is nothing left to say.
  CommitRecheck second = recheck();
  EXPECT_FALSE(second.message);
  EXPECT_TRUE(second.edits_compile);
}

TEST_F(CommitRecheckTest, FailingEditsGetThreeFixForwardMessagesTheFirstWithCards) {
  edited("a.py", Value("BROKEN = old\n"), "BROKEN = old\nok = 1\nBROKEN\n");  // one new error
  edited("b.py", Value(), "BROKEN\n");  // created this turn: no baseline
  touched({"s.py::go#Function0"});
  CommitRecheck first = recheck();
  EXPECT_FALSE(first.edits_compile);
  ASSERT_TRUE(first.message);
  const std::string want_errors =
      "  - a.py: python error: undefined name 'BROKEN' (line 3)\n"
      "  - b.py: python error: undefined name 'BROKEN' (line 1)\n\n"
      "Correct them forward (read_source the region, then edit_lines) and answer once they "
      "build. Do not revert your fix -- fix it.\n\n"
      "While you are at it, the blast radius of what you changed -- check the fix's shape "
      "against it too:\n{\"scope\": \"s.py::go#Function0\", ";
  EXPECT_EQ(first.message->substr(0, FIX_HEAD.size() + want_errors.size()), FIX_HEAD + want_errors);
  // Messages two and three end at the fix-forward request, since the cards went out with the first
  // one.
  for (int i = 2; i <= 3; ++i) {
    CommitRecheck again = recheck();
    ASSERT_TRUE(again.message);
    EXPECT_TRUE(again.message->ends_with("Do not revert your fix -- fix it.")) << i;
  }
  const int checks = checks_;
  EXPECT_FALSE(recheck().message);
  EXPECT_EQ(checks_, checks);  // the fourth end of a pass runs no check
  EXPECT_EQ(review_.commit_rechecks, 3);
}

TEST_F(CommitRecheckTest, CardsCanBeSwitchedOff) {
  setenv("TOLVAR_NO_SCOPE_CARDS", "1", 1);
  edited("a.py", Value("x = 1\n"), "BROKEN\n");
  touched({"s.py::go#Function0"});
  // These two failing calls use two of the three allowed messages, which leaves room for the clean
  // check below to run.
  ASSERT_TRUE(recheck().message);
  EXPECT_EQ(recheck().message->find("blast radius"), std::string::npos);
  // The new text must differ from "x = 1\n": putting the first-touch text back would make the turn
  // count as undone, and it would not be reviewed.
  edited("a.py", Value("x = 1\n"), "x = 3\n");
  CommitRecheck clean = recheck();
  EXPECT_TRUE(clean.edits_compile);
  EXPECT_FALSE(clean.message);
}

TEST_F(CommitRecheckTest, AtMostThreeScopesEachCardClippedAndCut) {
  // The id has 1506 characters, so two copies of it in one card (3012) already pass the limit of
  // 2600.
  std::string long_id = "s.py::" + std::string(1500, 'n');  // no such symbol: an error card
  touched({"s.py::big#Function0", long_id.c_str(), "s.py::go#Function0", "s.py::stop#Function0",
           "s.py::other"});
  std::optional<std::string> cards = commit_scope_cards(review_, &index_);
  ASSERT_TRUE(cards);
  EXPECT_TRUE(review_.commit_cards_shown);
  std::vector<std::string> lines;
  for (size_t at = 0; at <= cards->size();) {
    // find returns npos on the last line; min turns that into size(), so the final piece is kept
    // and the loop ends.
    size_t end = std::min(cards->find('\n', at), cards->size());
    lines.push_back(cards->substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u);
  // The clipped dossier sits inside a "truncated" string, so this line still parses as JSON. The
  // second card is only measured, because a plain cut takes off its closing braces.
  Value big = core::json_loads(lines[0]).value();
  ASSERT_TRUE(big.get("profile")->get("truncated")) << lines[0].substr(0, 300);
  const std::string& clipped = big.get("profile")->get("truncated")->as_str();
  EXPECT_TRUE(clipped.ends_with(" ...[clipped -- call profile/get_definition yourself for the rest]"));
  EXPECT_EQ(lines[1].size(), SCOPE_CARD_MAX_CHARS);  // cut without a marker
  EXPECT_NE(lines[2].find("s.py::go#Function0"), std::string::npos);
  EXPECT_FALSE(commit_scope_cards(review_, &index_));  // once per turn
}

}  // namespace
}  // namespace murvik
