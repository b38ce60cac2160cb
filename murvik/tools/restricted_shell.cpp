/*
 * Runs one plain command from a fixed list of programs, with the split words as its argument
 * vector and no shell to interpret them. run_restricted_shell checks the raw text, then the
 * program name, then each word against that program's option tables or, for an operand, against
 * the project root. The first check that fails returns a dict at once; only a command that passes
 * them all reaches run_shell_child. The tables are built on first use and handed out by reference.
 */
#include "murvik/tools/restricted_shell.h"

#include <algorithm>
#include <cstdlib>

#include "core/fs.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/shlex.h"
#include "core/text.h"
#include "murvik/tools/shell_run.h"

namespace murvik::tools {

using core::Value;

namespace {

using WordSet = std::set<std::string, std::less<>>;

// Besides writing, running programs and reading name lists, these tables refuse every
// option that reads through a link out of the root, and every one whose value is glued to
// it where that value names a file (a glued value is never confined): grep -R, find
// -files0-from, file -f/-m/-C/-L and its decompressors, sort --random-source. A plain
// recursive walk stays: grep -r follows only the links named on its command line, which
// are confined like every operand, and diff -r gets --no-dereference.
const DeniedGetopt& grep_denied() {
  // In each DeniedGetopt the short letters come first, then the long names, written without their
  // dashes.
  static const DeniedGetopt d{{"f", "R"},
                              {"file", "exclude-from", "include-from", "dereference-recursive"}};
  return d;
}

const std::vector<std::pair<std::string, DeniedGetopt>>& own_getopt_tables() {
  static const std::vector<std::pair<std::string, DeniedGetopt>> t = {
      {"sort",
       {{"o", "T"},
        {"output", "temporary-directory", "compress-program", "files0-from", "random-source"}}},
      {"wc", {{}, {"files0-from"}}},
      {"diff", {{"X"}, {"exclude-from", "from-file", "to-file"}}},
      {"ls", {{"L"}, {"dereference", "dereference-command-line-symlink-to-dir"}}},
      {"file",
       {{"f", "m", "C", "L", "z", "Z"},
        {"files-from", "magic-file", "compile", "dereference", "uncompress",
         "uncompress-noreport"}}},
  };
  return t;
}

const WordSet* denied_tokens_of(std::string_view program) {
  for (const auto& [name, words] : restricted_shell_denied_tokens())
    if (name == program) return &words;
  return nullptr;
}

const std::string& metachar_message() {
  static const std::string m =
      "this session's shell is restricted: no ; & | ` < > , newlines, or $(...) -- one plain "
      "command, no chaining/piping/redirection/substitution. Try the command alone, or use "
      "tolvar_grep/read_source/list_files instead.";
  return m;
}

// Marks a command turned down by a rule. An empty or unparsable command gets only "error", so
// callers can tell the two apart by "refused".
Value refused(std::string text) {
  return Value::new_dict({{"refused", Value(true)}, {"error", Value(std::move(text))}});
}

Value flag_refusal(std::string_view program, std::string_view flag) {
  return refused("that flag (" + core::text::repr(flag) + ") isn't allowed on " +
                 core::text::repr(program) +
                 " in this restricted shell -- read-only inspection only, nothing that runs "
                 "another program, deletes, follows a symlink out of this directory, or writes a "
                 "file.");
}

// The fallback covers an unset PATH only; one that is set but empty is passed on as it is.
std::string child_path() {
  const char* p = std::getenv("PATH");
  return p ? std::string(p) : std::string("/usr/bin:/bin");
}

}  // namespace

const std::vector<std::string>& restricted_shell_allowed_bins() {
  static const std::vector<std::string> bins = {"cat",  "diff", "egrep", "fgrep", "file",
                                                "find", "grep", "head",  "ls",    "sort",
                                                "tail", "uniq", "wc"};
  return bins;
}

// find spells its options as whole words after a single dash, so these are compared word for word;
// read letter by letter, -name would look like four options.
const std::vector<std::pair<std::string, WordSet>>& restricted_shell_denied_tokens() {
  static const std::vector<std::pair<std::string, WordSet>> t = {
      {"find",
       {"-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fprint0", "-fprintf",
        "-fls", "-L", "-H", "-follow", "-files0-from"}}};
  return t;
}

// The three grep programs share one table. Null means the program has no getopt table: cat, head,
// tail, uniq and find, of which find has exact words instead.
const DeniedGetopt* restricted_shell_denied_getopt(std::string_view program) {
  if (program == "grep" || program == "egrep" || program == "fgrep") return &grep_denied();
  for (const auto& [name, d] : own_getopt_tables())
    if (name == program) return &d;
  return nullptr;
}

// Names exactly the programs for which restricted_shell_denied_getopt returns a table; the two are
// kept in step by hand.
const std::vector<std::string>& restricted_shell_getopt_programs() {
  static const std::vector<std::string> names = {"sort", "wc",    "diff",  "grep",
                                                 "egrep", "fgrep", "ls",   "file"};
  return names;
}

// A long option matches when a denied name starts with it, since getopt accepts abbreviations: for
// sort, --out=x is cut to "out" and hits "output". In a short cluster each letter is tested, so
// grep's -nf is caught by its f. This leans toward refusal: a glued value is read as letters too,
// and sort -to is refused for its o.
bool flag_matches_denied_getopt(std::string_view tok, const DeniedGetopt& denied) {
  if (tok.starts_with("--")) {
    std::string_view name = tok.substr(2);
    name = name.substr(0, name.find('='));
    // An empty name, as in "--=x", would be a prefix of every denied name.
    if (name.empty()) return false;
    for (const std::string& full : denied.long_names)
      if (std::string_view(full).starts_with(name)) return true;
    return false;
  }
  if (tok.starts_with("-") && tok.size() > 1) {
    // Code point by code point: an option letter is one character, whatever its bytes.
    size_t pos = 1;
    while (pos < tok.size()) {
      size_t start = pos;
      core::text::next_cp(tok, pos);
      if (denied.short_letters.count(tok.substr(start, pos - start))) return true;
    }
  }
  return false;
}

Value run_restricted_shell(std::string_view root, std::string_view command,
                           const Value& timeout) {
  static const core::Regex metachars(SHELL_METACHAR_PATTERN);
  if (std::optional<std::string> why = unrunnable_command(command)) return refused(*why);
  if (core::text::strip(command).empty()) return Value::new_dict({{"error", Value("empty command")}});
  // Searches the raw text, before shlex takes the quotes away.
  if (metachars.search(command)) return refused(metachar_message());
  core::shlex::SplitResult split = core::shlex::split(command);
  if (!split.error.empty())
    return Value::new_dict({{"error", Value("could not parse command: " + split.error)}});
  if (split.words.empty()) return Value::new_dict({{"error", Value("empty command")}});
  const std::string& program = split.words[0];
  const auto& bins = restricted_shell_allowed_bins();
  if (std::find(bins.begin(), bins.end(), program) == bins.end()) {
    std::string names;
    for (const std::string& b : bins) names += (names.empty() ? "" : ", ") + b;
    return refused(core::text::repr(program) +
                   " isn't available in this session's restricted shell. Allowed: " + names + ".");
  }
  const WordSet* exact = denied_tokens_of(program);
  const DeniedGetopt* getopt = restricted_shell_denied_getopt(program);
  // Operands are resolved before they are compared, so the root must be too; otherwise a root
  // reached through a link would not contain its own files.
  const std::string real_root = core::fs::resolve_path(root);
  bool separator_seen = false;
  size_t positionals = 0;
  bool directory_operand = false;
  for (size_t i = 1; i < split.words.size(); ++i) {
    const std::string& word = split.words[i];
    // Only the first "--" ends the options. Later words are operands even with a leading dash, and
    // a second "--" is an operand itself.
    if (!separator_seen && word == "--") {
      separator_seen = true;
      continue;
    }
    // Tested ahead of the separator logic, so a denied word is refused after "--" as well.
    if (exact && exact->count(word)) return flag_refusal(program, word);
    // A lone "-" is too short to be an option and is checked as an operand.
    if (!separator_seen && word.size() > 1 && word[0] == '-') {
      if (getopt && flag_matches_denied_getopt(word, *getopt)) return flag_refusal(program, word);
      continue;
    }
    // Each remaining word is treated as a path, because the code does not know which ones the
    // program will open. In "grep foo a.txt" both foo and a.txt are joined to the root and
    // checked, and a search pattern like ../x is refused.
    ++positionals;
    std::string candidate =
        core::paths::is_absolute(word) ? word : core::paths::join(root, word);
    // Resolving first makes the check see where links and ".." really lead, not how the word is
    // spelled.
    const std::string resolved = core::fs::resolve_path(candidate);
    directory_operand =
        directory_operand || core::fs::path_kind(resolved) == core::fs::PathKind::directory;
    if (!core::fs::is_within(resolved, real_root))
      return refused(core::text::repr(word) +
                     " resolves outside this session's project root -- the restricted shell can "
                     "only touch files inside it.");
  }
  // uniq takes a second operand as its output file, so "uniq a b" counts 2 and stops here although
  // both paths lie inside the root.
  if (program == "uniq" && positionals > 1)
    return refused("uniq can only read a file here, not write one -- pass at most one file.");
  ShellRun run;
  run.argv = split.words;
  // Comparing two directories reads the files in them through their links, even without
  // -r; compared as links, nothing outside the root is read.
  if (program == "diff" && directory_operand) run.argv.insert(run.argv.begin() + 1, "--no-dereference");
  run.cwd = std::string(root);
  // PATH is the whole environment of the child; nothing else is inherited from the host.
  run.env = {"PATH=" + child_path()};
  // Default and ceiling are both 30 seconds, so a caller can only shorten the wait; the note
  // therefore does not suggest raising it.
  run.timeout_s = shell_timeout(timeout, 30, 1, 30);
  run.timeout_note = " -- narrow the command";
  return run_shell_child(run);
}

}  // namespace murvik::tools
