/*
 * Parses command lines and lays out usage, help and error text in the style of Python's argparse.
 * ArgParser holds the declared options; each parse builds a Run, which first classifies every
 * argument into a pattern string and then walks that pattern, alternating between positionals and
 * options. Run collects values, leftovers and at most one reason to stop, and ArgParser::parse
 * turns that into a Result with texts and an exit status. The formatting helpers wrap text by code
 * points to a width taken from the environment or the terminal. Only parse_or_exit writes output
 * or ends the process.
 */
#include "core/argparse.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace core {

namespace {

using Action = ArgParser::Action;
using Option = ArgParser::Option;

// Columns are counted in code points, not bytes, so that accented letters do not upset the
// alignment.
size_t cps(std::string_view s) { return text::cp_len(s); }

std::string spaces(size_t n) { return std::string(n, ' '); }

// ---- the help width: shutil.get_terminal_size().columns - 2 ----

// int(text) for the forms a COLUMNS setting takes: blanks around, a sign, digits with
// single underscores between them. 0 when it is no integer.
long parse_int(std::string_view s) {
  s = text::strip(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Refusing an underscore at the front also keeps the look back at s[i - 1] below within the
  // text.
  if (s.empty() || s.front() == '_' || s.back() == '_') return 0;
  long v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (s[i - 1] == '_') return 0;
      continue;
    }
    if (c < '0' || c > '9') return 0;
    // Further digits are still checked but no longer added once v reaches 100000000, so v stays
    // below 1000000000 and cannot overflow.
    if (v < 100000000) v = v * 10 + (c - '0');
  }
  return neg ? -v : v;
}

// Takes the first positive width out of COLUMNS, the terminal on standard output and 80. A
// malformed, zero or negative COLUMNS counts as unset. Two columns are held back, so a width of 80
// gives 78.
long help_width() {
  long columns = 0;
  if (const char* env = std::getenv("COLUMNS")) columns = parse_int(env);
  if (columns <= 0) {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
      columns = ws.ws_col;
    } else {
      columns = 80;
    }
  }
  return columns - 2;
}

// ---- textwrap.wrap with the defaults the help uses ----

bool tw_space(char32_t c) {
  // Only ASCII blanks separate words here; a no-break space stays inside its word.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool word_char(char32_t c) { return c == '_' || text::isalnum_cp(c); }
bool decimal_char(char32_t c) {
  std::string s;
  text::append_cp(s, c);
  return text::isdecimal(s);
}
// Digits are excluded, so a hyphen in "10-20" is no place to break, while an underscore counts as
// a letter.
bool letter(char32_t c) { return word_char(c) && !decimal_char(c); }
bool word_punct(char32_t c) {
  return word_char(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' ||
         c == ',' || c == '?';
}

struct Chunk {
  size_t b, e;  // code-point range
};

// A run of two or more hyphens at i followed by a word character (an em-dash).
bool em_dash_at(const std::u32string& t, size_t i) {
  size_t j = i;
  while (j < t.size() && t[j] == '-') ++j;
  return j - i >= 2 && j < t.size() && word_char(t[j]);
}

// The chunks of the host's word-separating pattern: runs of blanks, em-dashes between
// words, and words that may break after a hyphen between letters.
std::vector<Chunk> split_chunks(const std::u32string& t) {
  std::vector<Chunk> out;
  size_t n = t.size(), p = 0;
  // Checks the upper bound itself, so lookahead past the end is simply false; lookbehind needs the
  // q >= 2 and q >= 3 guards against unsigned wraparound.
  auto lt = [&](size_t i) { return i < n && letter(t[i]); };
  while (p < n) {
    size_t e;
    if (tw_space(t[p])) {
      e = p;
      while (e < n && tw_space(t[e])) ++e;
    } else if (p > 0 && word_punct(t[p - 1]) && t[p] == '-' && em_dash_at(t, p)) {
      e = p;
      while (e < n && t[e] == '-') ++e;
    } else {
      // The shortest run of non-blanks after which one of the word ends holds.
      for (e = p + 1;; ++e) {
        if (e < n && t[e] == '-') {
          size_t q = e;
          // Two letters, or letter-hyphen-letter, must stand before the hyphen and likewise after
          // it. "well-known" splits after "well-", "x-ray" stays whole, and "a-b-cd" splits only
          // after "a-b-".
          bool behind = (q >= 2 && lt(q - 2) && lt(q - 1)) ||
                        (q >= 3 && lt(q - 3) && t[q - 2] == '-' && lt(q - 1));
          bool ahead = lt(q + 1) && (q + 2 < n && t[q + 2] == '-' ? lt(q + 3) : lt(q + 2));
          if (behind && ahead) {
            ++e;
            break;
          }
        }
        if (e == n || tw_space(t[e])) break;
        // A word also stops before an em-dash, which then becomes a chunk of its own: "foo--bar"
        // gives "foo", "--", "bar". An option such as "--flag" after a blank has no word character
        // before its hyphens and is kept together.
        if (word_punct(t[e - 1]) && t[e] == '-' && em_dash_at(t, e)) break;
      }
    }
    out.push_back({p, e});
    p = e;
  }
  return out;
}

bool blank_chunk(const std::u32string& t, Chunk c) {
  for (size_t i = c.b; i < c.e; ++i)
    if (!text::is_space_cp(t[i])) return false;
  return true;
}

std::vector<std::string> wrap(std::string_view s, long width) {
  // Works on code points so that widths and cuts never fall inside a UTF-8 sequence. Lines are
  // filled greedily with chunks; a chunk that would overflow waits for the next line.
  std::u32string t;
  for (size_t pos = 0; pos < s.size();) t.push_back(text::next_cp(s, pos));
  std::vector<Chunk> chunks = split_chunks(t);
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < chunks.size()) {
    std::vector<Chunk> line;
    long len = 0;
    // The blank that caused a line break is not carried to the next line; a blank at the very
    // start of the text is kept.
    if (!lines.empty() && blank_chunk(t, chunks[i])) ++i;
    while (i < chunks.size()) {
      long l = static_cast<long>(chunks[i].e - chunks[i].b);
      if (len + l > width) break;
      line.push_back(chunks[i++]);
      len += l;
    }
    if (i < chunks.size() && static_cast<long>(chunks[i].e - chunks[i].b) > width) {
      // A word longer than a line: cut it, after its last hyphen that fits if any.
      long space_left = width < 1 ? 1 : width - len;
      Chunk c = chunks[i];
      size_t end = c.b + static_cast<size_t>(space_left);
      if (static_cast<long>(c.e - c.b) > space_left) {
        // Tests positions end - 1 down to c.b + 1 for the last hyphen that fits, and accepts it
        // only if something other than hyphens comes before it. "12-345678" at width 6 becomes
        // "12-" and "345678", while a word without a hyphen is cut at the width.
        for (size_t h = end; h-- > c.b + 1;) {
          if (t[h] != '-') continue;
          bool other = false;
          for (size_t k = c.b; k < h; ++k) other = other || t[k] != '-';
          if (other) end = h + 1;
          break;
        }
      }
      if (end > c.e) end = c.e;
      line.push_back({c.b, end});
      // The rest of the word stays in the list as the next chunk and may be cut again.
      chunks[i].b = end;
    }
    if (!line.empty() && blank_chunk(t, line.back())) line.pop_back();
    if (!line.empty()) {
      std::string out;
      for (Chunk c : line)
        for (size_t k = c.b; k < c.e; ++k) text::append_cp(out, t[k]);
      lines.push_back(std::move(out));
    }
  }
  return lines;
}

// The help formatter collapses runs of ASCII blanks to one space, then strips the ends
// of all (Unicode) white space.
std::string collapse_ascii(std::string_view s) {
  std::string out;
  bool pending = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A blank run is remembered rather than written, and only once there is text before it, so
      // leading blanks vanish and trailing ones are never added.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return std::string(text::strip(out));
}

// ---- names and usage parts ----

std::string default_dest(const Option& o) {
  // The first flag with two hyphens wins over earlier short ones: "-n", "--dry-run" gives
  // "dry_run". Without a long flag the first flag is used, stripped of its hyphens.
  const std::string* pick = nullptr;
  for (const auto& f : o.flags)
    if (f.size() > 2 && f[0] == '-' && f[1] == '-') {
      pick = &f;
      break;
    }
  std::string d;
  if (pick) {
    d = pick->substr(2);
  } else if (!o.flags.empty()) {
    d = o.flags[0].substr(o.flags[0].find_first_not_of('-') == std::string::npos
                              ? o.flags[0].size()
                              : o.flags[0].find_first_not_of('-'));
  }
  for (char& c : d)
    if (c == '-') c = '_';
  return d;
}

bool takes_value(const Option& o) { return o.action == Action::Store || o.action == Action::Append; }

std::string metavar_of(const Option& o) {
  if (!o.metavar.empty()) return o.metavar;
  // Without an explicit name an option shows its dest in upper case, so "out" reads as OUT, and a
  // positional shows it unchanged.
  return o.flags.empty() ? o.dest : text::upper(o.dest);
}

// How errors name an argument: its flags joined by "/", or a positional's metavar.
std::string action_name(const Option& o) {
  if (o.flags.empty()) return metavar_of(o);
  std::string s;
  for (const auto& f : o.flags) {
    if (!s.empty()) s += '/';
    s += f;
  }
  return s;
}

std::string invocation(const Option& o) {
  if (o.flags.empty()) return metavar_of(o);
  std::string s;
  for (const auto& f : o.flags) {
    if (!s.empty()) s += ", ";
    s += f;
  }
  // The value name appears once, after the last flag: "-o, --output OUTPUT".
  if (takes_value(o)) s += ' ' + metavar_of(o);
  return s;
}

std::string usage_part(const Option& o) {
  if (o.flags.empty()) return metavar_of(o);
  // Usage shows only the first declared flag, so the order of the flags decides which one readers
  // see there.
  std::string s = o.flags[0];
  if (takes_value(o)) s += ' ' + metavar_of(o);
  return o.required ? s : '[' + s + ']';
}

// Help texts go through %-formatting with the action's fields, as the host does.
std::string expand_help(std::string_view help, const Option& o, const std::string& prog) {
  // One pass from left to right: substituted values go straight to the output and are not expanded
  // again.
  std::string out;
  for (size_t i = 0; i < help.size(); ++i) {
    if (help[i] != '%' || i + 1 >= help.size()) {
      out += help[i];
      continue;
    }
    if (help[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Looks for the end of a "%(name)s" form. When there is none, or the name is unknown, the
    // percent sign is copied and the text after it follows unchanged.
    size_t close = help.find(")s", i);
    if (help[i + 1] == '(' && close != std::string_view::npos) {
      std::string_view key = help.substr(i + 2, close - i - 2);
      std::optional<std::string> v;
      if (key == "prog") v = prog;
      else if (key == "dest") v = o.dest;
      else if (key == "metavar") v = o.metavar.empty() ? "None" : o.metavar;
      else if (key == "required") v = o.required ? "True" : "False";
      else if (key == "default") {
        if (o.action == Action::StoreTrue) v = "False";
        else if (o.action == Action::Help) v = "==SUPPRESS==";
        else v = o.default_value ? *o.default_value : "None";
      }
      if (v) {
        out += *v;
        // This leaves i on the closing "s", and the loop's own step moves past it.
        i = close + 1;
        continue;
      }
    }
    out += help[i];
  }
  return out;
}

std::string expand_prog(std::string_view s, const std::string& prog) {
  // Text without the placeholder is returned as it is, so "%%" stays doubled there; it becomes a
  // single sign only in text that also names the program.
  if (s.find("%(prog)") == std::string_view::npos) return std::string(s);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 8, "%(prog)s") == 0) {
      out += prog;
      i += 7;
    } else if (s.compare(i, 2, "%%") == 0) {
      out += '%';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string format_usage_body(const std::string& prog, const std::vector<Option>& options,
                              long width) {
  const std::string prefix = "usage: ";
  std::vector<std::string> opt_parts, pos_parts;
  // Options come before positionals in the usage whatever the order of declaration.
  for (const auto& o : options)
    if (!o.flags.empty()) opt_parts.push_back(usage_part(o));
  for (const auto& o : options)
    if (o.flags.empty()) pos_parts.push_back(usage_part(o));
  std::string usage = prog;
  for (const auto* list : {&opt_parts, &pos_parts})
    for (const auto& p : *list) usage += (usage.empty() ? "" : " ") + p;
  long text_width = width;
  if (static_cast<long>(cps(prefix) + cps(usage)) <= text_width) return usage;

  auto get_lines = [&](const std::vector<std::string>& parts, size_t indent, bool first) {
    std::vector<std::string> lines;
    std::vector<const std::string*> line;
    // The count starts one column low because each part adds its own length plus one for a
    // separating blank, and the first part on a line has no such blank.
    long line_len = static_cast<long>(first ? cps(prefix) : indent) - 1;
    auto flush = [&] {
      std::string l = spaces(indent);
      for (size_t k = 0; k < line.size(); ++k) {
        if (k) l += ' ';
        l += *line[k];
      }
      lines.push_back(std::move(l));
      line.clear();
    };
    for (const auto& part : parts) {
      long plen = static_cast<long>(cps(part));
      // A part wider than the line is placed alone on it; without the check for an empty line, a
      // blank line would be written before it.
      if (line_len + 1 + plen > text_width && !line.empty()) {
        flush();
        line_len = static_cast<long>(indent) - 1;
      }
      line.push_back(&part);
      line_len += plen + 1;
    }
    if (!line.empty()) flush();
    // The caller puts "usage: " in front of the first line, so that line must not carry the
    // indentation as well.
    if (first && !lines.empty()) lines[0].erase(0, indent);
    return lines;
  };

  std::vector<std::string> lines;
  size_t head = cps(prefix) + cps(prog);
  // The program counts as short when it and the prefix fill at most three quarters of the width.
  // At 78 columns that is 4 * head <= 234, so up to 58 columns.
  if (4 * static_cast<long>(head) <= 3 * text_width) {
    // A short prog: the parts follow it, wrapped under its end.
    size_t indent = head + 1;
    auto with_prog = [&](const std::vector<std::string>& parts) {
      std::vector<std::string> v{prog};
      v.insert(v.end(), parts.begin(), parts.end());
      return v;
    };
    if (!opt_parts.empty()) {
      lines = get_lines(with_prog(opt_parts), indent, true);
      auto more = get_lines(pos_parts, indent, false);
      lines.insert(lines.end(), more.begin(), more.end());
    } else if (!pos_parts.empty()) {
      lines = get_lines(with_prog(pos_parts), indent, true);
    } else {
      lines = {prog};
    }
  } else {
    // A long prog stands on its own line.
    size_t indent = cps(prefix);
    std::vector<std::string> all = opt_parts;
    all.insert(all.end(), pos_parts.begin(), pos_parts.end());
    lines = get_lines(all, indent, false);
    // If everything fits on one line below the program it stays together; otherwise options and
    // positionals are wrapped apart, so positionals start on a line of their own.
    if (lines.size() > 1) {
      lines = get_lines(opt_parts, indent, false);
      auto more = get_lines(pos_parts, indent, false);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    lines.insert(lines.begin(), prog);
  }
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) out += '\n';
    out += lines[k];
  }
  return out;
}

std::string usage_text(const std::string& prog, const std::vector<Option>& options, long width) {
  return "usage: " + format_usage_body(prog, options, width) + "\n";
}

// ---- parsing ----

// One reading of an option string: (action, option string, separator, explicit argument).
struct OptionTuple {
  int action = -1;  // index into the options; -1: no such option
  std::string option_string;
  // Absent when no argument was attached, empty for one glued to a short option as in -oFILE, and
  // "=" for --out=FILE. consume_optional relies on the difference.
  std::optional<std::string> sep;
  std::optional<std::string> explicit_arg;
};

size_t first_cp_len(std::string_view s) {
  size_t pos = 0;
  if (s.empty()) return 0;
  text::next_cp(s, pos);
  return pos;
}

bool decimal_run(std::string_view s) { return !s.empty() && text::isdecimal(s); }

// "-5", "-.5", "-1.5": meant as positionals when no option looks like a number.
bool negative_number(std::string_view s) {
  if (s.size() < 2 || s[0] != '-') return false;
  std::string_view r = s.substr(1);
  // Whole numbers pass here. With a point the fraction needs digits but the integer part does not,
  // so "-.5" passes and "-1." does not.
  if (decimal_run(r)) return true;
  size_t dot = r.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view a = r.substr(0, dot), b = r.substr(dot + 1);
  return (a.empty() || decimal_run(a)) && decimal_run(b);
}

// The state of a single parse. It keeps references to the options and the program name, which must
// outlive it, and parse is meant to be called once, because the pattern, positionals and leftovers
// are appended to and not cleared.
class Run {
 public:
  Run(const std::vector<Option>& options, const std::string& prog)
      : options_(options), prog_(prog) {
    for (size_t i = 0; i < options_.size(); ++i)
      for (const auto& f : options_[i].flags) strings_.push_back({f, static_cast<int>(i)});
  }

  // Fills result(); afterwards either help() or error() may say why the program stops.
  void parse(const std::vector<std::string>& args);
  bool help() const { return help_; }
  const std::optional<std::string>& error() const { return error_; }
  ArgParser::Result& result() { return result_; }

 private:
  int lookup(std::string_view s) const {
    // When two options declare the same flag, the one declared first is found.
    for (const auto& [f, i] : strings_)
      if (f == s) return i;
    return -1;
  }
  bool parse_optional(const std::string& arg, std::optional<OptionTuple>& out);
  std::vector<OptionTuple> option_tuples(const std::string& arg) const;
  bool consume_optional(size_t start, size_t& stop);
  size_t consume_positionals(size_t start);
  bool take(int action, std::vector<std::string> values);
  void fail(std::string msg) { error_ = std::move(msg); }
  void fail(const Option& o, const std::string& msg) { error_ = "argument " + action_name(o) + ": " + msg; }

  const std::vector<Option>& options_;
  const std::string& prog_;
  std::vector<std::pair<std::string, int>> strings_;  // option strings in declaration order

  std::vector<std::string> args_;
  std::string pattern_;  // 'O' option, 'A' argument, '-' the "--" separator
  // Filled exactly where pattern_ has 'O'; consume_optional dereferences the entry without asking.
  std::vector<std::optional<OptionTuple>> tuples_;
  std::vector<int> positionals_;  // still to fill
  std::vector<bool> seen_;
  // Arguments that nothing accepted. They are reported only at the end, so parsing goes on after
  // an unknown option.
  std::vector<std::string> extras_;
  std::optional<std::string> error_;
  bool help_ = false;
  ArgParser::Result result_;
};

std::vector<OptionTuple> Run::option_tuples(const std::string& arg) const {
  std::vector<OptionTuple> out;
  if (arg.size() >= 2 && arg[1] == '-') {
    // Long options abbreviate to any unique prefix; "=" separates the argument.
    size_t eq = arg.find('=');
    std::string prefix = arg.substr(0, eq);
    std::optional<std::string> sep, explicit_arg;
    if (eq != std::string::npos) {
      sep = "=";
      explicit_arg = arg.substr(eq + 1);
    }
    // Every flag beginning with the typed text is collected, and the caller decides: "--ver" with
    // both "--verbose" and "--version" declared yields two readings.
    for (const auto& [f, i] : strings_)
      if (f.compare(0, prefix.size(), prefix) == 0) out.push_back({i, f, sep, explicit_arg});
  } else {
    // A short option may carry its argument glued on: -oFILE.
    size_t n = 1 + first_cp_len(std::string_view(arg).substr(1));
    // "-oFILE" splits into "-o" and "FILE". The cut falls after a whole code point, so a flag
    // letter outside ASCII is not torn apart.
    std::string short_prefix = arg.substr(0, n), short_explicit = arg.substr(n);
    for (const auto& [f, i] : strings_) {
      // Both readings are gathered, the letter with a glued argument and the abbreviation of a
      // longer single-dash flag. With "-o" and "-out" declared, "-ou" is therefore ambiguous.
      if (f == short_prefix)
        out.push_back({i, f, std::string(), short_explicit});
      else if (f.compare(0, arg.size(), arg) == 0)
        out.push_back({i, f, std::nullopt, std::nullopt});
    }
  }
  return out;
}

bool Run::parse_optional(const std::string& arg, std::optional<OptionTuple>& out) {
  // An empty result marks a positional. The return value is false only for an ambiguous option,
  // with the error already set.
  out.reset();
  if (arg.empty() || arg[0] != '-') return true;
  // The exact match comes before any abbreviation, so "--out" can be used even when "--output"
  // exists.
  if (int i = lookup(arg); i >= 0) {
    out = OptionTuple{i, arg, std::nullopt, std::nullopt};
    return true;
  }
  if (arg.size() == 1) return true;
  // A full flag name before "=" is likewise settled first: "--out=x" does not compete with
  // "--output".
  if (size_t eq = arg.find('='); eq != std::string::npos) {
    if (int i = lookup(std::string_view(arg).substr(0, eq)); i >= 0) {
      out = OptionTuple{i, arg.substr(0, eq), "=", arg.substr(eq + 1)};
      return true;
    }
  }
  std::vector<OptionTuple> tuples = option_tuples(arg);
  if (tuples.size() > 1) {
    std::string matches;
    for (const auto& t : tuples) {
      if (!matches.empty()) matches += ", ";
      matches += t.option_string;
    }
    fail("ambiguous option: " + arg + " could match " + matches);
    return false;
  }
  if (tuples.size() == 1) {
    out = std::move(tuples[0]);
    return true;
  }
  // Reached only when no option matches. Text shaped like a negative number, or containing a
  // space, is then taken as a positional.
  if (negative_number(arg)) return true;
  if (arg.find(' ') != std::string::npos) return true;
  // Everything else is an unknown option: it is kept with index -1 and ends up among the
  // leftovers.
  out = OptionTuple{-1, arg, std::nullopt, std::nullopt};
  return true;
}

bool Run::take(int action, std::vector<std::string> values) {
  const Option& o = options_[static_cast<size_t>(action)];
  // Marked before the action runs. The check for required arguments looks at this and not at the
  // stored values.
  seen_[static_cast<size_t>(action)] = true;
  switch (o.action) {
    case Action::Help:
      // False tells consume_optional to stop at once, so later options in the same argument are
      // not applied.
      help_ = true;
      return false;
    case Action::StoreTrue:
      result_.flags[o.dest] = true;
      break;
    case Action::Append:
      result_.lists[o.dest].push_back(values.empty() ? std::string() : values[0]);
      break;
    case Action::Store:
      // The values of a positional include any "--" beside it. For "-- --" the first is removed
      // and the second is stored as the value.
      if (o.flags.empty()) {
        // A positional's first "--" is the separator, not its value.
        for (auto it = values.begin(); it != values.end(); ++it)
          if (*it == "--") {
            values.erase(it);
            break;
          }
      }
      // A repeated option overwrites the earlier value; only Append keeps them all.
      result_.values[o.dest] = values.empty() ? std::string() : values[0];
      break;
  }
  return true;
}

bool Run::consume_optional(size_t start, size_t& stop) {
  OptionTuple t = *tuples_[start];
  // Actions are collected first and applied after the argument has been read in full, so an error
  // in a cluster such as "-vq" applies none of it.
  std::vector<std::pair<int, std::vector<std::string>>> actions;
  for (;;) {
    if (t.action < 0) {
      // Only the option itself is put aside; a value meant for it is judged separately as the next
      // argument.
      extras_.push_back(args_[start]);
      stop = start + 1;
      return true;
    }
    const Option& o = options_[static_cast<size_t>(t.action)];
    if (t.explicit_arg) {
      if (!takes_value(o)) {
        // A flag: "-xyz" may be several single-dash flags in a row.
        bool single_dash = t.option_string.size() > 1 && t.option_string[1] != '-';
        if (single_dash && !t.explicit_arg->empty()) {
          // "-v=1" ends here, as does a hyphen after a flag: neither can be the next flag letter
          // of a cluster.
          if ((t.sep && !t.sep->empty()) || (*t.explicit_arg)[0] == '-') {
            fail(o, "ignored explicit argument " + text::repr(*t.explicit_arg));
            return false;
          }
          actions.push_back({t.action, {}});
          size_t n = first_cp_len(*t.explicit_arg);
          // Builds the next flag from the hyphen and one more character. "-vqoFILE" goes round
          // three times: v and q are recorded as flags, then o receives "FILE" as its value.
          std::string next = t.option_string.substr(0, 1) + t.explicit_arg->substr(0, n);
          int i = lookup(next);
          if (i < 0) {
            // An unknown letter ends the cluster. With "-vz", -v still takes effect, "-z" is
            // reported as unrecognized, and anything after the z is dropped.
            extras_.push_back(next);
            stop = start + 1;
            break;
          }
          std::string rest = t.explicit_arg->substr(n);
          t.action = i;
          t.option_string = next;
          if (rest.empty()) {
            // The last letter has nothing glued on, so it is handled like a separate option and,
            // in "-vo FILE", may take its value from the next argument.
            t.sep.reset();
            t.explicit_arg.reset();
          } else if (rest[0] == '=') {
            // In "-vo=FILE" the equals sign is a separator and not part of the value.
            t.sep = "=";
            t.explicit_arg = rest.substr(1);
          } else {
            t.sep = "";
            t.explicit_arg = rest;
          }
          continue;
        }
        fail(o, "ignored explicit argument " + text::repr(*t.explicit_arg));
        return false;
      }
      actions.push_back({t.action, {*t.explicit_arg}});
      stop = start + 1;
      break;
    }
    size_t first = start + 1;
    if (takes_value(o)) {
      // The value must have been classified as an argument, so another option or "--" is refused,
      // while "-5" is accepted unless it matched an option.
      if (first >= pattern_.size() || pattern_[first] != 'A') {
        fail(o, "expected one argument");
        return false;
      }
      actions.push_back({t.action, {args_[first]}});
      stop = first + 1;
    } else {
      actions.push_back({t.action, {}});
      stop = first;
    }
    break;
  }
  for (auto& [a, v] : actions)
    if (!take(a, std::move(v))) return false;
  return true;
}

size_t Run::consume_positionals(size_t start) {
  // Each positional takes one argument, with any "--" right before or after it.
  std::vector<std::pair<size_t, size_t>> spans;
  size_t i = start;
  for (size_t k = 0; k < positionals_.size(); ++k) {
    size_t j = i;
    while (j < pattern_.size() && pattern_[j] == '-') ++j;
    // A positional without an argument ends the matching. If none matched, the start is returned
    // unchanged, and parse takes that as a sign of no progress.
    if (j >= pattern_.size() || pattern_[j] != 'A') break;
    ++j;
    while (j < pattern_.size() && pattern_[j] == '-') ++j;
    // For the pattern "A-AA" and two positionals the spans are 0 to 2 and 2 to 3, and 3 is
    // returned, which leaves the last argument unclaimed.
    spans.push_back({i, j});
    i = j;
  }
  for (size_t k = 0; k < spans.size(); ++k) {
    std::vector<std::string> v(args_.begin() + static_cast<long>(spans[k].first),
                               args_.begin() + static_cast<long>(spans[k].second));
    take(positionals_[k], std::move(v));
  }
  // Filled positionals are removed, so the next call, after an option, continues with the
  // following one.
  positionals_.erase(positionals_.begin(), positionals_.begin() + static_cast<long>(spans.size()));
  return i;
}

void Run::parse(const std::vector<std::string>& args) {
  args_ = args;
  seen_.assign(options_.size(), false);
  for (size_t i = 0; i < options_.size(); ++i)
    if (options_[i].flags.empty()) positionals_.push_back(static_cast<int>(i));

  // Classify every argument first: an ambiguous option fails before anything is taken.
  tuples_.resize(args_.size());
  bool after_separator = false;
  for (size_t i = 0; i < args_.size(); ++i) {
    if (after_separator) {
      // After the first "--" everything is an argument, even text that begins with a hyphen or
      // another "--".
      pattern_ += 'A';
    } else if (args_[i] == "--") {
      pattern_ += '-';
      after_separator = true;
    } else {
      if (!parse_optional(args_[i], tuples_[i])) return;
      pattern_ += tuples_[i] ? 'O' : 'A';
    }
  }

  // The main loop runs up to the last option; whatever follows it is dealt with in one step
  // afterwards.
  long max_option = -1;
  for (size_t i = 0; i < args_.size(); ++i)
    if (pattern_[i] == 'O') max_option = static_cast<long>(i);

  size_t start = 0;
  while (static_cast<long>(start) <= max_option) {
    size_t next = start;
    while (static_cast<long>(next) <= max_option && pattern_[next] != 'O') ++next;
    if (start != next) {
      size_t end = consume_positionals(start);
      if (help_ || error_) return;
      // After progress the loop looks again from the new position. Arguments still left before the
      // next option then find no positional and go to the leftovers below.
      if (end > start) {
        start = end;
        continue;
      }
    }
    if (pattern_[start] != 'O') {
      // With one positional and the arguments "a b -v", a is stored, b lands here, and start moves
      // on to -v.
      for (size_t k = start; k < next; ++k) extras_.push_back(args_[k]);
      start = next;
    }
    size_t stop = start;
    if (!consume_optional(start, stop)) return;
    start = stop;
  }
  size_t stop = consume_positionals(start);
  for (size_t k = stop; k < args_.size(); ++k) extras_.push_back(args_[k]);

  // Missing arguments are reported before unrecognized ones, so when both occur only the missing
  // ones are named.
  std::string missing;
  for (size_t i = 0; i < options_.size(); ++i) {
    if (seen_[i] || !options_[i].required) continue;
    if (!missing.empty()) missing += ", ";
    missing += action_name(options_[i]);
  }
  if (!missing.empty()) {
    fail("the following arguments are required: " + missing);
    return;
  }
  if (!extras_.empty()) {
    std::string joined;
    for (const auto& e : extras_) {
      if (!joined.empty()) joined += ' ';
      joined += e;
    }
    fail("unrecognized arguments: " + joined);
    return;
  }
  for (const auto& o : options_) {
    // emplace keeps what was given on the command line and adds a default only where nothing is
    // stored. As this comes after the check above, a default does not satisfy a required option.
    if (o.action == Action::StoreTrue) result_.flags.emplace(o.dest, false);
    if (o.action == Action::Store && o.default_value) result_.values.emplace(o.dest, *o.default_value);
  }
}

}  // namespace

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
  // Help is added before anything else, so it comes first among the options in usage and help.
  Option help;
  help.flags = {"-h", "--help"};
  help.dest = "help";
  help.action = Action::Help;
  help.help = "show this help message and exit";
  options_.push_back(std::move(help));
}

std::string ArgParser::prog_name(std::string_view argv0) {
  // "/usr/bin/tool" gives "tool"; a name without a slash is kept whole.
  size_t slash = argv0.rfind('/');
  return std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

ArgParser& ArgParser::raw_description(bool raw) {
  raw_description_ = raw;
  return *this;
}

ArgParser& ArgParser::positional(std::string name, std::string help) {
  Option o;
  o.dest = std::move(name);
  o.help = std::move(help);
  o.required = true;
  options_.push_back(std::move(o));
  return *this;
}

ArgParser& ArgParser::option(Option opt) {
  if (opt.dest.empty()) opt.dest = default_dest(opt);
  // An entry without flags is a positional, and those are always required here.
  if (opt.flags.empty()) opt.required = true;
  options_.push_back(std::move(opt));
  return *this;
}

const std::string* ArgParser::Result::get(const std::string& dest) const {
  auto it = values.find(dest);
  // Null when the option was neither given nor had a default. The pointer refers into this Result
  // and is valid only as long as its entry is.
  return it == values.end() ? nullptr : &it->second;
}

bool ArgParser::Result::flag(const std::string& dest) const {
  auto it = flags.find(dest);
  return it != flags.end() && it->second;
}

const std::vector<std::string>& ArgParser::Result::list(const std::string& dest) const {
  // Shared by all calls, so the reference returned for an absent list stays valid.
  static const std::vector<std::string> empty;
  auto it = lists.find(dest);
  return it == lists.end() ? empty : it->second;
}

ArgParser::Result ArgParser::parse(const std::vector<std::string>& args) const {
  Run run(options_, prog_);
  run.parse(args);
  Result r = std::move(run.result());
  if (run.help()) {
    // Starting from a fresh Result drops the values gathered before parsing stopped. "--bogus -h"
    // gives help and status 0, as unknown options are reported only at the end, whereas an
    // ambiguous option fails before help is seen.
    r = Result{};
    r.exit = true;
    r.exit_status = 0;
    r.stdout_text = format_help();
  } else if (run.error()) {
    r = Result{};
    r.exit = true;
    r.exit_status = 2;
    r.stderr_text = format_usage() + prog_ + ": error: " + *run.error() + "\n";
  }
  return r;
}

ArgParser::Result ArgParser::parse_or_exit(int argc, char** argv) const {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Result r = parse(args);
  if (!r.stdout_text.empty()) {
    std::fwrite(r.stdout_text.data(), 1, r.stdout_text.size(), stdout);
    std::fflush(stdout);
  }
  if (!r.stderr_text.empty()) {
    std::fwrite(r.stderr_text.data(), 1, r.stderr_text.size(), stderr);
    std::fflush(stderr);
  }
  // Does not return for help or errors, and objects on the callers' stacks are not destroyed.
  if (r.exit) std::exit(r.exit_status);
  return r;
}

std::string ArgParser::format_usage() const { return usage_text(prog_, options_, help_width()); }

std::string ArgParser::format_help() const {
  long width = help_width();
  // The column where help texts may start is at most 24 and gives way on narrow screens: width 78
  // gives 24, width 30 gives 10.
  long max_help_position = std::min(24L, std::max(width - 20, 4L));
  std::string out = usage_text(prog_, options_, width) + "\n";

  std::string desc = expand_prog(description_, prog_);
  if (raw_description_) {
    out += desc;
  } else {
    // Without the raw setting the description's own line breaks are lost, since it is collapsed
    // and wrapped afresh.
    std::vector<std::string> lines = wrap(collapse_ascii(desc), std::max(width, 11L));
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k) out += '\n';
      out += lines[k];
    }
  }
  out += "\n\n";

  size_t max_len = 0;
  for (const auto& o : options_) max_len = std::max(max_len, cps(invocation(o)) + 2);
  // The longest entry, indent included, gets a gap of two columns. With only "-h, --help" that is
  // 10 + 2 + 2 = 14, which leaves an action width of 10.
  long help_position = std::min(static_cast<long>(max_len) + 2, max_help_position);
  long help_width_ = std::max(width - help_position, 11L);
  long action_width = help_position - 2 - 2;

  auto section = [&](const char* heading, bool positionals) {
    std::string items;
    for (const auto& o : options_) {
      if (o.flags.empty() != positionals) continue;
      std::string inv = invocation(o);
      // Stays 0 when the help text begins on the same line as the option; an option too long for
      // its column moves the text to the next line, which then needs the full indent.
      long indent_first = 0;
      if (o.help.empty()) {
        items += "  " + inv + "\n";
      } else if (static_cast<long>(cps(inv)) <= action_width) {
        // Two columns of indent, the padded name and two of gap add up to help_position, so the
        // first line meets the ones below it.
        items += "  " + inv + spaces(static_cast<size_t>(action_width) - cps(inv)) + "  ";
      } else {
        items += "  " + inv + "\n";
        indent_first = help_position;
      }
      if (!o.help.empty() && !text::strip(o.help).empty()) {
        std::vector<std::string> lines =
            wrap(collapse_ascii(expand_help(o.help, o, prog_)), help_width_);
        for (size_t k = 0; k < lines.size(); ++k) {
          items += spaces(static_cast<size_t>(k == 0 ? indent_first : help_position));
          items += lines[k] + "\n";
        }
        // A help text can become empty after expansion, for example "%(default)s" with an empty
        // default; the line must still be ended.
        if (lines.empty() && items.back() != '\n') items += '\n';
      } else if (items.back() != '\n') {
        items += '\n';
      }
    }
    // A section without entries leaves out its heading as well.
    if (!items.empty()) out += std::string("\n") + heading + ":\n" + items + "\n";
  };
  section("positional arguments", true);
  section("options", false);

  // Runs of three or more line breaks become two; the text ends with exactly one.
  std::string squeezed;
  squeezed.reserve(out.size());
  size_t run = 0;
  for (char c : out) {
    run = c == '\n' ? run + 1 : 0;
    if (run <= 2) squeezed += c;
  }
  size_t b = squeezed.find_first_not_of('\n');
  size_t e = squeezed.find_last_not_of('\n');
  if (b == std::string::npos) return "\n";
  return squeezed.substr(b, e - b + 1) + "\n";
}

}  // namespace core
