// The regular-expression search over the real text of the project's files: the indexed
// code files, then the markup files, then (when the map indexed nothing) every raw file.
// The count is the true number of hits; records stop at GREP_MAX_MATCHES. A pattern that
// does not compile is repaired to a literal reading rather than refused.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/workers.h"
#include "murvik/index/source_files.h"
#include "murvik/index/sources.h"
#include "murvik/index/tables.h"
#include "strelka2/driver/walk.h"

namespace murvik {

namespace {

// Files read and matched at once; bounds the texts held while their records are made.
constexpr size_t kBatch = 64;

using Span = HitSpan;

// One file of the universe after matching: its text and lines when it has hits.
struct FileHits {
  bool read = false;
  std::string text;
  // Views into `text`, so a filled FileHits must stay where it is; moving or copying it could
  // leave them dangling.
  std::vector<std::string_view> lines;
  std::vector<Span> spans;
  // Empty when matching finished. Set on a worker and turned into SearchAbandoned later by
  // run_search.
  std::string failure;  // a match the engine gave up on
};

// A match the engine abandoned (its match or heap limit): reported, never read as a miss.
struct SearchAbandoned {
  std::string path, message;
};

// Looks up every part between slashes, the file name included: src/gen/x.md is tested as src, gen
// and x.md, and one hit excludes the path.
bool excluded(std::string_view path, const std::unordered_set<std::string>& skip) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (skip.count(core::fs::lower_name(path.substr(start, end - start)))) return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// The order matters: records stop at a limit, so files listed earlier get their hits shown first.
// `listed` keeps a path found by two sources from being searched and counted twice.
std::vector<std::string> search_universe(const CodeIndex& ix, const std::string& root) {
  std::vector<std::string> out;
  std::unordered_set<std::string> listed;
  auto add = [&](const std::string& p) {
    if (listed.insert(p).second) out.push_back(p);
  };
  const core::List& meta = ix.files_meta.as_list();
  // Indexed files are added without the skip-name test, which applies only to the markup and raw
  // files below.
  for (const Value& entry : meta) add(tables::text(tables::require(entry, "path"), "path"));
  const std::unordered_set<std::string> skip = strelka2::effective_skip_names(root, std::nullopt);
  for (const std::string& p : unlisted_markup_paths(ix))
    if (!listed.count(p) && !excluded(p, skip)) add(p);
  if (meta.empty()) {
    Value raw = all_repo_files(ix);
    for (const Value& p : raw.as_list())
      if (!listed.count(p.as_str()) && !excluded(p.as_str(), skip)) add(p.as_str());
  }
  return out;
}

void match_file(const RootGuard& guard, const std::string& rel, const core::Regex& rx,
                bool multiline, std::optional<std::string_view> filter, FileHits& out) {
  // The filter is a plain substring of the relative path, not a pattern or a prefix: src/a also
  // selects lib/src/abc.py.
  if (filter && !filter->empty() && rel.find(*filter) == std::string::npos) return;
  std::string file = guard.join(rel);
  // A path the guard does not contain is passed over without being read. Like a file that cannot
  // be read, it leaves `out` empty and counts as having no hits.
  if (!guard.contains(file)) return;
  int err = 0;
  std::optional<std::string> text = read_decoded(file, &err);
  if (!text) return;
  out.read = true;
  // Read as text mode reads: a multiline pattern sees CR LF and a lone CR as LF.
  if (text->find('\r') != std::string::npos)
    out.text = core::text::universal_newlines(*text);
  else
    out.text = std::move(*text);
  try {
    // The text must already be in its final place in `out`, because the lines returned here are
    // views into it.
    out.spans = hit_spans(rx, out.text, multiline, &out.lines);
  } catch (const core::RegexError& e) {
    out.spans.clear();
    // Stored rather than thrown, so the failure is raised on the calling thread in file order and
    // names the same file however the workers were scheduled.
    out.failure = e.what();
  }
  // Files without hits drop their text at once, so a batch holds only what its records will need.
  if (out.spans.empty()) {
    out.lines.clear();
    out.text.clear();
  }
}

// `first` and `last` count from 1 and are both included; `last` is cut to the number of lines.
std::string joined_lines(const std::vector<std::string_view>& lines, int64_t first, int64_t last) {
  std::string out;
  int64_t hi = std::min<int64_t>(last, static_cast<int64_t>(lines.size()));
  for (int64_t i = first; i <= hi; ++i) {
    if (i > first) out += '\n';
    out.append(lines[i - 1]);
  }
  return out;
}

// Needs the lines kept by match_file, so it must run before the batch is released. The text is
// stripped before it is cut to 300, so indentation does not use up the room.
Value match_record(const CodeIndex& ix, const std::string& rel, const FileHits& f, const Span& s,
                   int64_t context) {
  Value rec = Value::new_dict();
  core::Dict& d = rec.as_dict();
  d.set("path", Value(rel));
  d.set("line", Value(s.first));
  if (s.last != s.first) d.set("end_line", Value(s.last));
  std::string text = joined_lines(f.lines, s.first, s.last);
  d.set("text", Value(std::string(core::text::cp_prefix(core::text::strip(text), 300))));
  if (std::optional<std::string> in = ix.resolve_line_locator(rel + ":" + std::to_string(s.first));
      in && !in->empty())
    d.set("in", Value(std::move(*in)));
  if (context > 0) {
    const int64_t count = static_cast<int64_t>(f.lines.size());
    int64_t from = std::max<int64_t>(1, s.first - context);
    int64_t to = std::min(count, s.last + context);
    Value lines = Value::new_list();
    for (int64_t i = from; i <= to; ++i)
      lines.as_list().push_back(Value(std::string(core::text::cp_prefix(f.lines[i - 1], 200))));
    d.set("context", Value::new_dict({{"first_line", Value(from)}, {"lines", lines}}));
  }
  return rec;
}

// One search with a compiled pattern. Throws SearchAbandoned.
Value run_search(const CodeIndex& ix, const core::Regex& rx, std::optional<std::string_view> path,
                 int64_t context, bool multiline) {
  // Dereferenced without a test here; grep returns an error first when there is no source root.
  const std::string& root = *ix.source_root;
  RootGuard guard(root);
  const std::vector<std::string> universe = search_universe(ix, root);
  const size_t workers = core::worker_count();
  Value records = Value::new_list();
  int64_t count = 0;
  // 150 files run as batches of 64, 64 and 22. Each batch is matched in parallel and turned into
  // records before the next is read.
  for (size_t base = 0; base < universe.size(); base += kBatch) {
    const size_t n = std::min(kBatch, universe.size() - base);
    std::vector<FileHits> batch(n);
    // Each task writes only its own batch slot, so no lock is needed.
    core::parallel_for(n, workers, [&](size_t i) {
      match_file(guard, universe[base + i], rx, multiline, path, batch[i]);
    });
    // Results are read in file order on one thread, so counts and records do not depend on which
    // worker finished first.
    for (size_t i = 0; i < n; ++i) {
      const FileHits& f = batch[i];
      // An abandoned match ends the whole search and discards the records so far, since a count
      // that left this file out would not be the true one.
      if (!f.failure.empty()) throw SearchAbandoned{universe[base + i], f.failure};
      for (const Span& s : f.spans) {
        ++count;
        // Past the limit only the count goes on, so it still covers every file.
        if (records.as_list().size() >= GREP_MAX_MATCHES) continue;
        records.as_list().push_back(match_record(ix, universe[base + i], f, s, context));
      }
    }
  }
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("matches", records);
  d.set("count", Value(count));
  return out;
}

// Only chooses the wording of the empty-result note. A dot, caret or dollar sign does not count,
// so a.b gets the plain note.
bool has_regex_syntax(std::string_view pattern) {
  return pattern.find_first_of("()[]{}*+?|\\") != std::string_view::npos;
}

// The note of a plain search, from its count and records.
void add_note(Value& result, std::string_view pattern) {
  core::Dict& d = result.as_dict();
  int64_t count = d.find("count")->as_int();
  int64_t shown = static_cast<int64_t>(d.find("matches")->as_list().size());
  if (count > shown) {
    d.set("note", Value(std::to_string(count) + " matches total; first " + std::to_string(shown) +
                        " shown -- narrow the pattern or pass `path` for the rest"));
  } else if (count == 0) {
    if (has_regex_syntax(pattern)) {
      // The pattern f(x) is a valid regex that matches "fx" and not "f(x)"; the note offers the
      // escaped form for that case.
      d.set("note", Value("no matches -- `pattern` is a REGEX; if you meant that as literal text, "
                          "re-run with `" + core::regex_escape(pattern) + "`"));
    } else {
      d.set("note", Value("no matches"));
    }
  }
}

// DOTALL lets a dot cross line ends, which matters only when the whole text is searched at once.
// In line mode each line is matched separately.
unsigned flags_for(bool multiline) { return multiline ? core::re::DOTALL : core::re::NONE; }

Value plain_search(const CodeIndex& ix, const core::Regex& rx, std::string_view pattern,
                   std::optional<std::string_view> path, int64_t context, bool multiline) {
  Value result = run_search(ix, rx, path, context, multiline);
  add_note(result, pattern);
  return result;
}

// Tries the lightest repair first, then the fully escaped pattern, and stops at the first that
// finds something. For foo( the repair is foo\( and the rest of the pattern keeps its regex
// meaning.
Value repair_ladder(const CodeIndex& ix, std::string_view pattern, const std::string& error,
                    std::optional<std::string_view> path, int64_t context, bool multiline) {
  std::vector<std::pair<std::string, std::unique_ptr<core::Regex>>> candidates;
  std::string repaired = repair_unbalanced(pattern);
  // An unchanged pattern is the one that has just failed to compile, so it is not tried again.
  if (repaired != pattern) {
    try {
      candidates.emplace_back(repaired, std::make_unique<core::Regex>(repaired, flags_for(multiline)));
    } catch (const core::RegexError&) {
      // Dropped: the escaped pattern below always compiles.
    }
  }
  std::string escaped = core::regex_escape(pattern);
  candidates.emplace_back(escaped, std::make_unique<core::Regex>(escaped, flags_for(multiline)));

  Value kept;
  std::string used;
  for (const auto& [text, rx] : candidates) {
    Value result = plain_search(ix, *rx, text, path, context, multiline);
    bool found = result.as_dict().find("count")->as_int() > 0;
    // The first result is kept even when empty, so `kept` is always filled. A later one replaces
    // it only if it has hits; when neither has, the answer names the first pattern tried.
    if (kept.is_none() || found) {
      kept = result;
      used = text;
    }
    if (found) break;
  }
  core::Dict& d = kept.as_dict();
  std::string note = "\"" + std::string(pattern) + "\" is not a valid regex (" + error +
                     ") -- searched for `" + used +
                     "` instead, escaping the part that would not compile so it reads as literal "
                     "text. Re-run with a corrected regex if you meant something else.";
  // Copied out before "note" is replaced below, so a message about capped matches survives in
  // parentheses. For an empty result the shorter phrase replaces the note from add_note.
  std::string prior;
  if (d.find("count")->as_int() == 0) {
    prior = "no matches for that either";
  } else if (const Value* own = d.find("note")) {
    prior = own->as_str();
  }
  d.set("note", Value(prior.empty() ? note : note + " (" + prior + ")"));
  d.set("pattern_used", Value(used));
  return kept;
}

}  // namespace

// Line mode gives one span per matching line, however often it matches there; multiline mode gives
// one per match, so two matches on a line count twice. The lines handed back are views into `t`,
// which must outlive them. An error from the engine passes through to the caller.
std::vector<HitSpan> hit_spans(const core::Regex& rx, std::string_view t, bool multiline,
                               std::vector<std::string_view>* lines_out) {
  std::vector<HitSpan> spans;
  std::vector<std::string_view> lines;
  if (!multiline) {
    lines = core::text::split_lf(t);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (rx.search(lines[i])) {
        int64_t n = static_cast<int64_t>(i) + 1;
        spans.push_back({n, n});
      }
    }
  } else {
    size_t counted_to = 0;
    int64_t lf_before = 0;  // line feeds in t[0, counted_to)
    rx.finditer(t, [&](const core::Match& m) {
      size_t start = static_cast<size_t>(m.start()), end = static_cast<size_t>(m.end());
      // Counts only the line feeds since the previous match's start, so the text is not recounted
      // from the top for each match. This relies on finditer giving matches in order of position.
      lf_before += std::count(t.begin() + counted_to, t.begin() + start, '\n');
      counted_to = start;
      int64_t first = 1 + lf_before;
      // The last line holds the match's last character (its start for an empty match).
      int64_t last =
          end > start ? first + std::count(t.begin() + start, t.begin() + (end - 1), '\n') : first;
      spans.push_back({first, last});
      return true;
    });
    // Splitting waits until there is a hit and a caller that wants the lines, as matching itself
    // does not need them here.
    if (lines_out && !spans.empty()) lines = core::text::split_lf(t);
  }
  if (lines_out) *lines_out = std::move(lines);
  return spans;
}

// Escapes only parentheses without a partner and a bracket that opens an unclosed class: a)(b[c
// becomes a\)\(b\[c. Other errors, such as a leading *, are left alone, so the result may still
// not compile and repair_ladder must allow for that.
std::string repair_unbalanced(std::string_view pat) {
  std::vector<bool> marked(pat.size(), false);
  std::vector<size_t> open;
  std::optional<size_t> class_start;
  size_t i = 0;
  while (i < pat.size()) {
    char c = pat[i];
    if (c == '\\') {
      // Skips the escaped character too, so \( is not taken as an open group. A backslash at the
      // very end moves past the size and ends the loop.
      i += 2;
      continue;
    }
    // Inside a class only the closing bracket matters: the parenthesis in [(] is plain text and
    // needs no partner.
    if (class_start) {
      if (c == ']') class_start.reset();
    } else if (c == '[') {
      class_start = i;
    } else if (c == '(') {
      open.push_back(i);
    } else if (c == ')') {
      if (!open.empty()) {
        open.pop_back();
      } else {
        marked[i] = true;
      }
    }
    ++i;
  }
  // Whatever is still open at the end never found its partner. Marks are applied in a second pass
  // because this is known only after the whole pattern is read.
  for (size_t at : open) marked[at] = true;
  if (class_start) marked[*class_start] = true;
  std::string out;
  out.reserve(pat.size() + 4);
  for (size_t j = 0; j < pat.size(); ++j) {
    if (marked[j]) out += '\\';
    out += pat[j];
  }
  return out;
}

Value grep(const CodeIndex& ix, std::string_view pattern, std::optional<std::string_view> path,
           int64_t context, bool multiline) {
  if (!ix.source_root)
    return Value::new_dict({{"error", Value("no source root available for a raw text search")}});
  // A negative context becomes 0, which leaves the context out of the records.
  context = std::clamp<int64_t>(context, 0, GREP_CONTEXT_MAX);
  try {
    std::unique_ptr<core::Regex> rx;
    std::string compile_error;
    // This inner try covers compilation alone, so a pattern that does not compile goes to
    // repair_ladder instead of ending as an error in the outer handler.
    try {
      rx = std::make_unique<core::Regex>(pattern, flags_for(multiline));
    } catch (const core::RegexError& e) {
      compile_error = e.what();
    }
    if (!rx) return repair_ladder(ix, pattern, compile_error, path, context, multiline);
    return plain_search(ix, *rx, pattern, path, context, multiline);
  } catch (const core::RegexError& e) {
    // Only the escaped form of a broken pattern is compiled unguarded; it fails only past
    // the engine's own size limits.
    return Value::new_dict({{"error", Value("the pattern " + core::text::repr(pattern) +
                                            " cannot be searched (" + e.what() +
                                            ") -- shorten it and search again")}});
  } catch (const SearchAbandoned& e) {
    // Reached from a plain or a repaired search alike. The caller gets an error naming the file
    // instead of a partial result.
    return Value::new_dict(
        {{"error", Value("the search for " + core::text::repr(pattern) + " was abandoned in " +
                         e.path + " (" + e.message +
                         ") -- the pattern backtracks too much; make it more specific (fewer "
                         "nested or adjacent repeats, or anchor it) and search again")}});
  }
}

}  // namespace murvik
