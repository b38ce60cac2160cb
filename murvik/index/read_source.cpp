// Source slices: a symbol's lines read from the real file by the span the map carries,
// clamped to the symbol, or a file the map does not cover read as it is.
#include <algorithm>

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"
#include "murvik/index/source_files.h"
#include "murvik/index/sources.h"
#include "murvik/index/tables.h"

namespace murvik {

using tables::get;

namespace {

constexpr std::string_view kRawNote = "read as a raw file -- not in the code map (no symbols/edges for it)";

Value error_map(std::string message) { return Value::new_dict({{"error", Value(std::move(message))}}); }

std::string num(int64_t n) { return std::to_string(n); }

// A line number the map stores (an int, or a float written by hand); `fallback` otherwise.
int64_t line_value(const Value* v, int64_t fallback) {
  if (v && v->is_int()) return v->as_int();
  if (v && v->is_float()) return static_cast<int64_t>(v->as_float());
  return fallback;
}

// Lines lo..hi (1-based, inclusive) of `lines`, joined with line feeds; lines past the
// end are simply absent.
std::string join_lines(const std::vector<std::string_view>& lines, int64_t lo, int64_t hi) {
  std::string out;
  // Both ends are clamped before indexing: for a 10-line file, 0..99 becomes 1..10. When the
  // clamped start lies past the clamped end the loop does not run and the result is empty.
  int64_t first = std::max<int64_t>(lo, 1);
  int64_t last = std::min<int64_t>(hi, static_cast<int64_t>(lines.size()));
  for (int64_t i = first; i <= last; ++i) {
    if (i > first) out += '\n';
    out.append(lines[i - 1]);
  }
  return out;
}

// Sets `source`, and `truncated` when the text is longer than `cap` characters.
void put_source(core::Dict& d, std::string text, std::optional<int64_t> cap,
                std::string_view what, std::string_view advice) {
  // Counting walks the whole text, so it is done only when there is a cap to compare with. The
  // count and the cut below are both in characters, not bytes, and a negative cap acts as 0.
  size_t length = cap ? core::text::cp_len(text) : 0;
  if (!cap || length <= static_cast<size_t>(std::max<int64_t>(*cap, 0))) {
    d.set("source", Value(std::move(text)));
    return;
  }
  size_t keep = static_cast<size_t>(std::max<int64_t>(*cap, 0));
  d.set("source", Value(std::string(core::text::cp_prefix(text, keep))));
  d.set("truncated", Value("showing the first " + num(static_cast<int64_t>(keep)) +
                           " characters of a " + num(static_cast<int64_t>(length)) + "-character " +
                           std::string(what) + " -- " + std::string(advice)));
}

Value brief_with_error(Value brief, std::string message) {
  brief.as_dict().set("error", Value(std::move(message)));
  return brief;
}

}  // namespace

Value read_raw_file(const CodeIndex& ix, std::string_view name_or_path,
                    std::optional<int64_t> start_line, std::optional<int64_t> end_line) {
  if (!ix.source_root || name_or_path.empty()) return Value();
  // Backslashes are turned first so that a leading one is stripped as a slash too: "\src\a.py"
  // becomes "src/a.py", which can then be joined below the root.
  std::string replaced = core::text::replace(name_or_path, "\\", "/");
  std::string clean(core::text::lstrip(core::text::strip(replaced), "/"));
  RootGuard guard(*ix.source_root);
  std::string candidate = guard.join(clean);
  // A directory, a missing file or a path leading out of the root gives none rather than an error,
  // which read_source takes as a sign to go on to the full name ladder.
  if (core::fs::path_kind(candidate) != core::fs::PathKind::file || !guard.contains(candidate))
    return Value();
  int err = 0;
  std::optional<std::string> text = guard.read_decoded(candidate, &err);
  if (!text) return Value();
  std::vector<std::string_view> lines = core::text::split_lf(*text);
  const int64_t count = static_cast<int64_t>(lines.size());

  int64_t lo = 1, hi = count;
  std::string window_note;
  // A missing end of the window takes the file's own bound. In a 10-line file a start of 8 alone
  // reads 8..10, while a start of 20 alone becomes [20, 10] and is ignored with a note.
  if (start_line || end_line) {
    int64_t w0 = start_line.value_or(1);
    int64_t w1 = end_line.value_or(count);
    if (w0 <= w1) {
      lo = std::max<int64_t>(1, w0);
      hi = std::min(count, w1);
    } else {
      window_note = "ignored window [" + num(w0) + ", " + num(w1) +
                    "] (start after end); showing the whole file";
    }
  }

  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("id", Value(clean));
  d.set("path", Value(clean));
  d.set("start_line", Value(lo));
  d.set("end_line", Value(hi));
  d.set("kind", Value("file"));
  d.set("not_indexed", Value(true));
  d.set("note", Value(kRawNote));
  if (!window_note.empty()) d.set("window_note", Value(window_note));
  // Raw reads have a fixed cap, whereas read_source lets its caller choose one for a symbol or set
  // none.
  put_source(d, join_lines(lines, lo, hi), READ_SOURCE_MAX_CHARS, "file",
             "narrow with start_line/end_line");
  return out;
}

Value read_source(const CodeIndex& ix, std::string_view name_or_id,
                  std::optional<int64_t> start_line, std::optional<int64_t> end_line,
                  std::optional<int64_t> max_chars) {
  // A file of that path reads before the ladder's last rung (a dotted name through the
  // modules), so that a name like setup.cfg stays a file.
  Value hit = ix.resolve_one(name_or_id, /*module_paths=*/false);
  if (hit.is_none()) {
    Value raw = read_raw_file(ix, name_or_id, start_line, end_line);
    if (!raw.is_none()) return raw;
    hit = ix.resolve_one(name_or_id);
    if (hit.is_none()) return error_map("no symbol or file matching " + core::text::repr(name_or_id));
  }
  // Several candidates are handed back as they are, and no file is opened until the caller names
  // one of them.
  if (CodeIndex::is_ambiguous(hit)) return hit;

  // The hit is a brief that resolve_one made from a node of this index, so its id is known to be
  // there and the lookup is dereferenced without a test.
  const Value& meta = *ix.node(hit.as_dict().find("id")->as_str());
  const Value& path = tables::require(meta, "path");
  const std::string& rel = tables::text(path, "path");
  // Without a source root the map's paths are taken from the working directory, which
  // then bounds the read as the root would.
  RootGuard guard(ix.source_root ? std::string_view(*ix.source_root) : std::string_view("."));
  std::string file = ix.source_root ? guard.join(rel) : core::paths::normalize(rel);
  // The containment test has to come before the read, since the path comes from the map's data. On
  // failure the brief is kept and an error added, so the caller still learns which symbol was
  // matched.
  if (!guard.contains(file)) {
    return brief_with_error(std::move(hit), "source file " + file +
                                                " resolves outside the project root -- it is not read");
  }
  int err = 0;
  std::optional<std::string> text = guard.read_decoded(file, &err);
  if (!text) return brief_with_error(std::move(hit), "source file not available at " + file);
  std::vector<std::string_view> lines = core::text::split_lf(*text);

  int64_t sym_start, sym_end;
  // A module spans the file as it is on disk now, whatever line numbers the map stores for it.
  const Value* category = get(meta, "UI_category");
  if (category && category->is_str() && category->as_str() == "module") {
    sym_start = 1;
    sym_end = static_cast<int64_t>(lines.size());
  } else {
    sym_start = line_value(get(meta, "start_line"), 1);
    // An end that is missing or lies before the start is raised to the start: a symbol with start
    // 40 and no end spans 40-40. The window logic below relies on start <= end.
    sym_end = std::max(line_value(get(meta, "end_line"), sym_start), sym_start);
  }

  int64_t lo = sym_start, hi = sym_end;
  std::string window_note;
  if (start_line || end_line) {
    // A missing end of the window takes the symbol's bound. For a symbol at 10-20, a start of 25
    // alone becomes [25, 20] and is reported as start after end.
    int64_t w_start = start_line.value_or(sym_start);
    int64_t w_end = end_line.value_or(sym_end);
    if (w_start > w_end) {
      window_note = "ignored window [" + num(w_start) + ", " + num(w_end) +
                    "] (start after end); showing the whole symbol, lines " + num(sym_start) + "-" +
                    num(sym_end);
    } else {
      // The window is cut to the symbol. For a symbol at 10-20, a window of 5-12 reads 10-12 with
      // a note, 12-15 reads as asked without one, and 30-40 has no overlap (30 > 20), so the whole
      // symbol is shown.
      int64_t c_lo = std::max(w_start, sym_start), c_hi = std::min(w_end, sym_end);
      if (c_lo > c_hi) {
        window_note = "requested window [" + num(w_start) + ", " + num(w_end) +
                      "] is outside the symbol's span (" + num(sym_start) + "-" + num(sym_end) +
                      "); showing the whole symbol";
      } else {
        lo = c_lo;
        hi = c_hi;
        if (lo != w_start || hi != w_end) {
          window_note = "window clamped to the symbol's span; showing lines " + num(lo) + "-" +
                        num(hi) + " (symbol spans " + num(sym_start) + "-" + num(sym_end) + ")";
        }
      }
    }
  }

  core::Dict& d = hit.as_dict();
  // These replace nothing in the index: the line numbers and the source go into the brief made for
  // this call, beside its line_span, which still gives the symbol's full span.
  d.set("start_line", Value(lo));
  d.set("end_line", Value(hi));
  if (!window_note.empty()) d.set("window_note", Value(window_note));
  put_source(d, join_lines(lines, lo, hi), max_chars, "span",
             "narrow the line window (or read a smaller symbol) for the rest");
  return hit;
}

}  // namespace murvik
