/*
 * Runs the host's regular expressions on PCRE2. A Regex decodes its pattern to code points, a
 * Translator parses them in one pass while writing the PCRE2 text and tracking widths, groups and
 * flags, and the result is compiled once. Matching goes through Regex::Impl::exec, which uses
 * buffers owned by the calling thread and copies the offsets into a Match. Iteration, substitution
 * and splitting are all built on finditer. Replacement templates are read with the same tokenizer
 * as patterns.
 */
#include "core/regex.h"

// Has to be defined before pcre2.h is included: it selects the 8-bit library, so the subject
// offsets used below count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/text.h"

// The host dialect is parsed here with the host's own rules (what it accepts, what it
// refuses and with which message) and rewritten into PCRE2 syntax that means the same:
// every capture becomes a plain numbered group (names stay on our side), every class
// escape whose PCRE2 meaning differs is spelled out, and `^`/`$`/`.` carry their flags.

namespace core {

namespace {

constexpr uint64_t MAXREPEAT = 4294967295ull;  // the host's largest repeat count
constexpr uint64_t MAXCODE = 4294967295ull;
// Stands for an unbounded width. It is 2^62 so that the sum of two saturated widths, at most 2^63,
// still fits in 64 bits.
constexpr uint64_t WIDTH_INF = 1ull << 62;

uint64_t sat_add(uint64_t a, uint64_t b) { return std::min(a + b, WIDTH_INF); }
// The division tests for overflow before the product is formed. Zero is handled first, which
// avoids dividing by zero and keeps an empty item at width 0 however often it repeats.
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > WIDTH_INF / b) return WIDTH_INF;
  return std::min(a * b, WIDTH_INF);
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) text::append_cp(out, c);
  return out;
}

// Patterns are parsed as code points, so positions in error messages count characters and not
// bytes.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out += text::next_cp(s, pos);
  return out;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_oct(char32_t c) { return c >= '0' && c <= '7'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit. Setting bit 0x20 lowercases a letter: 'B' becomes 'b' and gives 11.
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>((c | 0x20) - 'a' + 10);
}
bool is_ascii_decimal(const std::u32string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}
// Decimal value, saturating far above any meaningful limit.
uint64_t decimal_value(const std::u32string& s) {
  // The cap of 2^40 lies above MAXREPEAT and above the group number limit, so an overlong number
  // still fails those checks instead of wrapping round to a small value.
  uint64_t v = 0;
  for (char32_t c : s) v = std::min<uint64_t>(v * 10 + (c - '0'), 1ull << 40);
  return v;
}

[[noreturn]] void raise_at(const std::u32string& pattern, std::string msg, long pos) {
  if (pos >= 0) {
    msg += " at position " + std::to_string(pos);
    if (pattern.find(U'\n') != std::u32string::npos) {
      long line = 1, last_nl = -1;
      for (long i = 0; i < pos && i < static_cast<long>(pattern.size()); ++i) {
        if (pattern[i] == U'\n') {
          ++line;
          last_nl = i;
        }
      }
      msg += " (line " + std::to_string(line) + ", column " + std::to_string(pos - last_nl) + ")";
    }
  }
  throw RegexError(msg);
}

// One token of the host's tokenizer: a character, or a backslash and the character after it.
struct Token {
  char32_t c = 0;
  bool none = true;
  bool esc = false;
  // False for an escaped character, so a backslash before ")" or "]" keeps it from being read as
  // syntax.
  bool is(char32_t ch) const { return !none && !esc && c == ch; }
  size_t width() const { return none ? 0 : esc ? 2 : 1; }
  std::u32string str() const {
    if (none) return {};
    if (esc) return std::u32string{U'\\', c};
    return std::u32string(1, c);
  }
};

// Reads one token ahead: next_ is the token not yet consumed and index_ already points past it. It
// keeps a reference to the text, which must outlive it.
class Tokenizer {
 public:
  explicit Tokenizer(const std::u32string& s) : s_(s) { advance(); }
  const Token& next() const { return next_; }
  // The position of the lookahead token. Right after get() it is the position just past the token
  // returned, which is why callers subtract 1 or 2 to find where that token began.
  size_t tell() const { return index_ - next_.width(); }
  Token get() {
    Token t = next_;
    advance();
    return t;
  }
  bool match(char32_t ch) {
    if (!next_.is(ch)) return false;
    advance();
    return true;
  }
  // Moves back or forward to a code point index and reloads the lookahead, which would otherwise
  // still hold the token from the old place.
  void seek(size_t index) {
    index_ = index;
    advance();
  }
  // Up to n plain characters satisfying pred.
  template <class P>
  std::u32string getwhile(size_t n, P pred) {
    std::u32string out;
    while (out.size() < n && !next_.none && !next_.esc && pred(next_.c)) {
      out += next_.c;
      advance();
    }
    return out;
  }
  // Reads up to the terminator and consumes it. An escaped terminator does not end the name,
  // because the token is added with its backslash. An empty name is an error, whether the
  // terminator follows at once or is absent.
  std::u32string getuntil(char32_t terminator, const char* name) {
    std::u32string result;
    while (true) {
      Token c = next_;
      advance();
      if (c.none) {
        if (result.empty()) error(std::string("missing ") + name);
        error("missing " + utf8(std::u32string(1, terminator)) + ", unterminated name",
              result.size());
      }
      if (c.is(terminator)) {
        if (result.empty()) error(std::string("missing ") + name, 1);
        break;
      }
      result += c.str();
    }
    return result;
  }
  // `offset` counts back from the lookahead token, so a caller that has consumed a construct
  // passes its length to point at its start.
  [[noreturn]] void error(const std::string& msg, size_t offset = 0) const {
    raise_at(s_, msg, static_cast<long>(tell()) - static_cast<long>(offset));
  }
  const std::u32string& source() const { return s_; }

 private:
  void advance() {
    if (index_ >= s_.size()) {
      next_ = {};
      return;
    }
    char32_t ch = s_[index_];
    if (ch == U'\\') {
      // Raised when the lookahead reaches the lone backslash, so while the token before it is
      // being consumed.
      if (index_ + 1 >= s_.size())
        raise_at(s_, "bad escape (end of pattern)", static_cast<long>(s_.size()) - 1);
      next_ = {s_[index_ + 1], false, true};
      index_ += 2;
    } else {
      next_ = {ch, false, false};
      index_ += 1;
    }
  }

  const std::u32string& s_;
  size_t index_ = 0;
  Token next_;
};

// The host's whitespace (its str.isspace) as PCRE2 class ranges, and its complement.
constexpr const char* SPACE_SET =
    "\\x{9}-\\x{d}\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";
// Written out because a class that holds \S next to other members cannot simply be negated. It has
// to stay the exact complement of SPACE_SET, so a change to one needs the other.
constexpr const char* NOT_SPACE_SET =
    "\\x{0}-\\x{8}\\x{e}-\\x{1b}\\x{21}-\\x{84}\\x{86}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}"
    "\\x{200b}-\\x{2027}\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}"
    "\\x{3001}-\\x{10ffff}";
// \w and \d as the host's (letters, numbers and "_"; decimal digits), spelled as properties so
// they do not follow a PCRE2 release's own \w, plus what PCRE2 10.42's Unicode 14 lacks
// against the host's 15.1.
constexpr const char* WORD_SET =
    "\\p{L}\\p{N}_\\x{1123f}-\\x{11240}\\x{11f02}\\x{11f04}-\\x{11f10}\\x{11f12}-\\x{11f33}"
    "\\x{11f50}-\\x{11f59}\\x{1342f}\\x{13441}-\\x{13446}\\x{1b132}\\x{1b155}\\x{1d2c0}-\\x{1d2d3}"
    "\\x{1df25}-\\x{1df2a}\\x{1e030}-\\x{1e06d}\\x{1e4d0}-\\x{1e4eb}\\x{1e4f0}-\\x{1e4f9}\\x{2b739}"
    "\\x{2ebf0}-\\x{2ee5d}\\x{31350}-\\x{323af}";
constexpr const char* DIGIT_SET = "\\p{Nd}\\x{11f50}-\\x{11f59}\\x{1e4f0}-\\x{1e4f9}";
constexpr const char* ASCII_SPACE_SET = "\\x{9}-\\x{d}\\x{20}";
constexpr const char* ASCII_NOT_SPACE_SET = "\\x{0}-\\x{8}\\x{e}-\\x{1f}\\x{21}-\\x{10ffff}";
constexpr const char* ASCII_WORD_SET = "0-9A-Z_a-z";
constexpr const char* ASCII_NOT_WORD_SET =
    "\\x{0}-\\x{2f}\\x{3a}-\\x{40}\\x{5b}-\\x{5e}\\x{60}\\x{7b}-\\x{10ffff}";
constexpr const char* ASCII_NOT_DIGIT_SET = "\\x{0}-\\x{2f}\\x{3a}-\\x{10ffff}";
// A class that excludes every code point, so it fails wherever it is tried. It stands for what
// cannot occur in a valid UTF-8 subject, such as a surrogate.
constexpr const char* NEVER = "[^\\x{0}-\\x{10ffff}]";
// Patterns are compiled with PCRE2_UCP, under which \b follows Unicode word characters. In ASCII
// mode the boundary is therefore spelled as lookarounds: a word character on exactly one side.
constexpr const char* ASCII_WORD_BOUNDARY =
    "(?:(?<=[0-9A-Z_a-z])(?![0-9A-Z_a-z])|(?<![0-9A-Z_a-z])(?=[0-9A-Z_a-z]))";
constexpr const char* ASCII_NOT_WORD_BOUNDARY =
    "(?:(?<=[0-9A-Z_a-z])(?=[0-9A-Z_a-z])|(?<![0-9A-Z_a-z])(?![0-9A-Z_a-z]))";

void append_hex_escape(std::string& out, char32_t c) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\x{";
  bool started = false;
  // Walks the eight hex digits from the top and drops leading zeros. The test for k == 0 keeps one
  // digit for zero itself: 0x1F gives \x{1f} and 0 gives \x{0}.
  for (int k = 7; k >= 0; --k) {
    int d = (c >> (4 * k)) & 0xF;
    if (d || started || k == 0) {
      out += HEX[d];
      started = true;
    }
  }
  out += '}';
}

bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_digit(c); }
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// F_U and F_L can only come from inline flags: the Translator's constructor masks the caller's
// flags down to the other five.
enum : unsigned {
  F_I = re::IGNORECASE,
  F_M = re::MULTILINE,
  F_S = re::DOTALL,
  F_X = re::VERBOSE,
  F_A = re::ASCII,
  F_U = 1u << 8,
  F_L = 1u << 9
};
constexpr unsigned TYPE_FLAGS = F_A | F_U | F_L;

// Returns 0 for anything that is not a flag letter, so it also serves as the test for one.
unsigned flag_of(const Token& t) {
  if (t.none || t.esc) return 0;
  switch (t.c) {
    case 'i':
      return F_I;
    case 'L':
      return F_L;
    case 'm':
      return F_M;
    case 's':
      return F_S;
    case 'x':
      return F_X;
    case 'a':
      return F_A;
    case 'u':
      return F_U;
    default:
      return 0;
  }
}

// What the last item of a branch was, which decides whether a quantifier may follow: not at the
// start (NONE), after an anchor (AT) or after another quantifier (REPEAT).
enum class Item { NONE, AT, REPEAT, OTHER };

// The state of one open group, or of the whole pattern at the bottom of the stack. Widths are kept
// as a minimum and a maximum: `seq` sums the finished items of the current branch, `last` is held
// apart so that a quantifier can still scale it, and `alt` covers the branches already closed. For
// "ab{3}", a moves to seq as 1, b is scaled to 3, and the branch ends with 4.
struct Frame {
  enum Kind { TOP, CAPTURE, PLAIN, ATOMIC, LOOKAHEAD, LOOKBEHIND, COND } kind = TOP;
  size_t start = 0;
  unsigned flags = 0;
  bool verbose = false;
  bool caseless = false;  // PCRE2's caseless state inside this frame
  long gid = 0;
  int bars = 0;
  bool opened_lookbehind = false;
  // The minimum starts at infinity and the maximum at 0, so the first branch to end sets both.
  uint64_t alt_lo = WIDTH_INF, alt_hi = 0;
  uint64_t seq_lo = 0, seq_hi = 0, last_lo = 0, last_hi = 0;
  Item last = Item::NONE;
  bool last_has_capture = false;  // the last item is a group holding a capture
  bool seq_items = false;
  // The number of group slots when the frame was made. close_group compares it with the count at
  // the end to see whether a capture was opened inside.
  size_t groups_at_open = 0;

  // Adds the previous item to the sum and makes the new one current. It clears last_has_capture,
  // so close_group has to set that flag after the push.
  void push(uint64_t lo, uint64_t hi, Item kind) {
    last_has_capture = false;
    seq_lo = sat_add(seq_lo, last_lo);
    seq_hi = sat_add(seq_hi, last_hi);
    last_lo = lo;
    last_hi = hi;
    last = kind;
    seq_items = true;
  }
  void end_branch() {
    uint64_t lo = sat_add(seq_lo, last_lo), hi = sat_add(seq_hi, last_hi);
    alt_lo = std::min(alt_lo, lo);
    alt_hi = std::max(alt_hi, hi);
    seq_lo = seq_hi = last_lo = last_hi = 0;
    last = Item::NONE;
    seq_items = false;
  }
};

struct Translation {
  std::string pcre;
  bool caseless = false;
  bool jit = true;
  bool start_optimize = true;
  size_t groups = 0;
  std::vector<std::pair<std::string, long>> names;
};

// A single-pass parser that emits PCRE2 text as it reads. The stack holds one Frame per open
// group, and flags are resolved while emitting, so most constructs carry their own meaning in the
// output. The object is used for one run(), which moves its results out.
class Translator {
 public:
  Translator(const std::u32string& pattern, unsigned flags) : pat_(pattern), tok_(pattern) {
    Frame top;
    top.flags = flags & (F_I | F_M | F_S | F_X | F_A);
    top.verbose = flags & F_X;
    // PCRE2's caseless matching folds over Unicode, so it is switched on only outside ASCII mode.
    // With both flags set, emit_literal and emit_class write the two cases of a letter themselves.
    top.caseless = (flags & F_I) && !(flags & F_A);
    global_ = top.flags;
    stack_.push_back(top);
    // Slot 0 makes the index of widths_ equal the group number. It is never filled, so group 0
    // counts as open.
    widths_.push_back(std::nullopt);  // group 0
  }

  Translation run() {
    std::optional<size_t> unbalanced;
    while (true) {
      const Token& t = tok_.next();
      if (t.none) break;
      if (t.is('|')) {
        alternation();
        continue;
      }
      if (t.is(')')) {
        if (stack_.size() == 1) {
          // Remembered rather than raised at once, since the check for clashing ASCII and UNICODE
          // flags below takes precedence.
          unbalanced = tok_.tell();
          break;
        }
        tok_.get();
        close_group();
        continue;
      }
      Token tk = tok_.get();
      step(tk);
    }
    if (!unbalanced && stack_.size() > 1)
      raise_at(pat_, "missing ), unterminated subpattern", static_cast<long>(stack_.back().start));
    if ((global_ & F_A) && (global_ & F_U))
      throw RegexError("ASCII and UNICODE flags are incompatible");
    if (unbalanced) raise_at(pat_, "unbalanced parenthesis", static_cast<long>(*unbalanced));
    // A numeric condition may name a group that opens later, as in "(?(1)a|b)(c)", so it can only
    // be checked once all groups are counted. widths_ has one slot more than there are groups,
    // hence >=.
    for (auto [g, pos] : cond_refs_)
      if (g >= widths_.size())
        raise_at(pat_, "invalid group reference " + std::to_string(g), static_cast<long>(pos));
    // Reported last, so that a syntax error anywhere in the pattern wins over a lookbehind of
    // variable width.
    if (!lookbehind_error_.empty()) throw RegexError(lookbehind_error_);
    Translation tr;
    tr.pcre = std::move(out_);
    // Read after the parse because a leading "(?i)" changes the bottom frame.
    tr.caseless = stack_[0].caseless;
    tr.jit = jit_;
    tr.start_optimize = !positive_lookahead_;
    tr.groups = widths_.size() - 1;
    tr.names = std::move(names_);
    return tr;
  }

 private:
  Frame& cur() { return stack_.back(); }

  void alternation() {
    Frame& f = cur();
    // A conditional has at most a yes and a no branch, so a second bar at its own level is
    // refused.
    if (f.kind == Frame::COND && f.bars >= 1)
      tok_.error("conditional backref with more than two branches");
    tok_.get();
    f.end_branch();
    ++f.bars;
    if (f.kind == Frame::TOP) f.verbose = global_ & F_X;
    out_ += '|';
  }

  void step(const Token& t) {
    Frame& f = cur();
    // Skipped blanks and comments push no item, so in verbose mode the quantifier in "a +" still
    // applies to a. An escaped blank is a token of its own and stays a literal.
    if (f.verbose && !t.esc) {
      if (t.c == ' ' || t.c == '\t' || t.c == '\n' || t.c == '\r' || t.c == '\v' || t.c == '\f')
        return;
      if (t.c == '#') {
        while (true) {
          Token c = tok_.get();
          if (c.none || c.is('\n')) break;
        }
        return;
      }
    }
    if (t.esc) return escape(t);
    switch (t.c) {
      case '[':
        return char_class();
      case '*':
      case '+':
      case '?':
      case '{':
        return repeat(t);
      case '.':
        // The flag is written as a scoped group around the single item because it can differ
        // between groups of one pattern.
        out_ += (f.flags & F_S) ? "(?s:.)" : ".";
        f.push(1, 1, Item::OTHER);
        return;
      case '(':
        return open_group();
      case '^':
        out_ += (f.flags & F_M) ? "(?m:^)" : "^";
        f.push(0, 0, Item::AT);
        return;
      case '$':
        // Without the multiline flag "$" matches at the end and before a final newline, in the
        // host as in PCRE2 with its default options.
        out_ += (f.flags & F_M) ? "(?m:$)" : "$";
        f.push(0, 0, Item::AT);
        return;
      default:
        literal(t.c);
    }
  }

  void literal(char32_t c) {
    Frame& f = cur();
    emit_literal(c, f.flags);
    f.push(1, 1, Item::OTHER);
  }

  static bool unicode_caseless(unsigned flags) { return (flags & F_I) && !(flags & F_A); }
  // The host folds i, I, U+0130 and U+0131 into one case class; PCRE2 keeps the last two apart.
  static bool is_dotted_i(char32_t c) { return c == 'i' || c == 'I' || c == 0x130 || c == 0x131; }

  void emit_literal(char32_t c, unsigned flags) {
    // PCRE2 refuses surrogate code points in UTF mode, so one in the pattern becomes an item that
    // cannot match.
    if (is_surrogate(c)) {
      out_ += NEVER;
    } else if (unicode_caseless(flags) && is_dotted_i(c)) {
      // ASCII case folding by hand: "k" becomes "[kK]".
      out_ += "[Ii\\x{130}\\x{131}]";
    } else if ((flags & F_I) && (flags & F_A) && is_ascii_letter(c)) {
      out_ += '[';
      out_ += static_cast<char>(c | 0x20);
      out_ += static_cast<char>(c & ~0x20u);
      out_ += ']';
    } else if (is_ascii_alnum(c)) {
      // ASCII letters and digits go out as they are and other printable ASCII gets a backslash,
      // which PCRE2 reads as the plain character. The rest, space included, is written in hex.
      out_ += static_cast<char>(c);
    } else if (c > 0x20 && c < 0x7F) {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else {
      append_hex_escape(out_, c);
    }
  }

  // A category escape outside a class, as one PCRE2 class.
  void emit_category(char32_t c, unsigned flags) {
    bool a = flags & F_A;
    bool negated = c == 'D' || c == 'W' || c == 'S';
    out_ += negated ? "[^" : "[";
    // Setting bit 0x20 folds D, W and S onto their lower case, so one set serves both and the
    // leading "[^" negates it.
    switch (c | 0x20) {
      case 'd':
        out_ += a ? "0-9" : DIGIT_SET;
        break;
      case 'w':
        out_ += a ? ASCII_WORD_SET : WORD_SET;
        break;
      default:
        out_ += a ? ASCII_SPACE_SET : SPACE_SET;
    }
    out_ += ']';
  }

  // A category escape inside a class; false for \W and \D in Unicode mode, which have no
  // in-class spelling and are handled by emit_class.
  bool emit_class_category(char32_t c, unsigned flags) {
    bool a = flags & F_A;
    switch (c) {
      case 'd':
        out_ += a ? "0-9" : DIGIT_SET;
        return true;
      case 'w':
        out_ += a ? ASCII_WORD_SET : WORD_SET;
        return true;
      case 's':
        out_ += a ? ASCII_SPACE_SET : SPACE_SET;
        return true;
      case 'S':
        out_ += a ? ASCII_NOT_SPACE_SET : NOT_SPACE_SET;
        return true;
      case 'D':
        if (!a) return false;
        out_ += ASCII_NOT_DIGIT_SET;
        return true;
      default:  // 'W'
        if (!a) return false;
        out_ += ASCII_NOT_WORD_SET;
        return true;
    }
  }

  static bool is_category(char32_t c) {
    return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
  }

  // \x, \u, \U and octal forms shared by both escape readers; `c` is the letter after "\".
  std::optional<char32_t> numeric_escape(char32_t c, size_t start) {
    size_t n = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (!n) return std::nullopt;
    std::u32string digits = tok_.getwhile(n, is_hex);
    std::u32string esc = std::u32string{U'\\', c} + digits;
    if (digits.size() != n) tok_.error("incomplete escape " + utf8(esc), esc.size());
    uint64_t v = 0;
    for (char32_t d : digits) v = v * 16 + hex_value(d);
    if (v > 0x10FFFF) raise_at(pat_, "bad escape " + utf8(esc), static_cast<long>(start));
    return static_cast<char32_t>(v);
  }

  // Ends in an exception on every path. The 4 in the offset covers the backslash, N and both
  // braces, so the error points at the backslash.
  void named_escape() {
    if (!tok_.match('{')) tok_.error("missing {");
    std::u32string name = tok_.getuntil('}', "character name");
    // Unicode character names are not available to this engine.
    tok_.error("unsupported named character " + text::repr(utf8(name)), name.size() + 4);
  }

  void escape(const Token& t) {
    Frame& f = cur();
    const char32_t c = t.c;
    // The escape token is already consumed and is two characters wide, so this is the position of
    // its backslash.
    const size_t start = tok_.tell() - 2;
    switch (c) {
      case 'A':
        out_ += "\\A";
        return f.push(0, 0, Item::AT);
      case 'Z':
        // PCRE2's own \Z would also match before a final newline; \z is the strict end that the
        // host means.
        out_ += "\\z";
        return f.push(0, 0, Item::AT);
      case 'b':
        out_ += (f.flags & F_A) ? ASCII_WORD_BOUNDARY : "\\b";
        return f.push(0, 0, Item::AT);
      case 'B':
        // The host's \B never matches in an empty text.
        out_ += "(?!\\A\\z)";
        out_ += (f.flags & F_A) ? ASCII_NOT_WORD_BOUNDARY : "\\B";
        return f.push(0, 0, Item::AT);
      case 'a':
        return literal(7);
      case 'f':
        return literal(12);
      case 'n':
        return literal(10);
      case 'r':
        return literal(13);
      case 't':
        return literal(9);
      case 'v':
        return literal(11);
      case '\\':
        return literal('\\');
      case 'N':
        return named_escape();
      default:
        break;
    }
    if (is_category(c)) {
      emit_category(c, f.flags);
      return f.push(1, 1, Item::OTHER);
    }
    if (auto v = numeric_escape(c, start)) return literal(*v);
    if (c == '0') {
      // After a leading 0 at most two more octal digits are taken: \012 is character 10.
      std::u32string digits = tok_.getwhile(2, is_oct);
      char32_t v = 0;
      for (char32_t d : digits) v = v * 8 + (d - '0');
      return literal(v);
    }
    // A non-zero digit starts either a group reference of one or two digits or, with exactly three
    // octal digits, a character. \12 is group 12, while \123 is 64 + 2 * 8 + 3 = 83, the letter S.
    // Values above octal 377 are refused.
    if (is_digit(c)) {
      std::u32string esc{U'\\', c};
      if (!tok_.next().none && !tok_.next().esc && is_digit(tok_.next().c)) {
        esc += tok_.get().c;
        if (is_oct(esc[1]) && is_oct(esc[2]) && !tok_.next().none && !tok_.next().esc &&
            is_oct(tok_.next().c)) {
          esc += tok_.get().c;
          char32_t v = (esc[1] - '0') * 64 + (esc[2] - '0') * 8 + (esc[3] - '0');
          if (v > 0377)
            tok_.error("octal escape value " + utf8(esc) + " outside of range 0-0o377", esc.size());
          return literal(v);
        }
      }
      uint64_t group = decimal_value(esc.substr(1));
      // A back reference can only name a group that has been opened before it, and an empty width
      // slot means that the group is still open.
      if (group < widths_.size()) {
        if (!widths_[group]) tok_.error("cannot refer to an open group", esc.size());
        check_lookbehind_group(group);
        return backref(group);
      }
      tok_.error("invalid group reference " + std::to_string(group), esc.size() - 1);
    }
    // Unknown letters are refused; any other character, such as an escaped dot, stands for itself.
    if (is_ascii_letter(c)) tok_.error("bad escape " + utf8(t.str()), 2);
    literal(c);
  }

  void backref(uint64_t gid) {
    // The braces end the number, so a literal digit after it is not read as part of it: \1\x30
    // becomes \g{1}0. The reference takes the width range of the group, which the width check of a
    // lookbehind relies on.
    out_ += "\\g{" + std::to_string(gid) + "}";
    auto [lo, hi] = *widths_[gid];
    cur().push(lo, hi, Item::OTHER);
  }

  // Does nothing outside a lookbehind. Inside one, a reference may only name a group that was
  // closed before the outermost lookbehind began.
  void check_lookbehind_group(uint64_t gid) {
    if (lookbehind_groups_ < 0) return;
    if (!(gid < widths_.size() && widths_[gid])) tok_.error("cannot refer to an open group");
    if (static_cast<long>(gid) >= lookbehind_groups_)
      tok_.error("cannot refer to group defined in the same lookbehind subpattern");
  }

  // One member of a class: a code point, or a category letter (d, D, s, S, w, W).
  struct ClassItem {
    bool category = false;
    char32_t value = 0;
  };

  // Inside a class \b is a backspace, and digits are read as octal and never as a group reference,
  // so \8 and \9 are errors.
  ClassItem class_escape(const Token& t) {
    const char32_t c = t.c;
    const size_t start = tok_.tell() - 2;
    switch (c) {
      case 'a':
        return {false, 7};
      case 'b':
        return {false, 8};
      case 'f':
        return {false, 12};
      case 'n':
        return {false, 10};
      case 'r':
        return {false, 13};
      case 't':
        return {false, 9};
      case 'v':
        return {false, 11};
      case '\\':
        return {false, '\\'};
      // named_escape raises on every path, so control does not go on to the default case.
      case 'N':
        named_escape();
      default:
        break;
    }
    if (is_category(c)) return {true, c};
    if (auto v = numeric_escape(c, start)) return {false, *v};
    if (is_oct(c)) {
      std::u32string esc = std::u32string{U'\\', c} + tok_.getwhile(2, is_oct);
      char32_t v = 0;
      for (size_t k = 1; k < esc.size(); ++k) v = v * 8 + (esc[k] - '0');
      if (v > 0377)
        tok_.error("octal escape value " + utf8(esc) + " outside of range 0-0o377", esc.size());
      return {false, v};
    }
    if (is_ascii_letter(c) || is_digit(c)) tok_.error("bad escape " + utf8(t.str()), 2);
    return {false, c};
  }

  void char_class() {
    Frame& f = cur();
    const size_t here = tok_.tell() - 1;
    const bool negate = tok_.match('^');
    // Both lists are members reused from class to class, so they have to be emptied first.
    ranges_.clear();
    cats_.clear();
    bool any = false;
    while (true) {
      Token t = tok_.get();
      if (t.none) tok_.error("unterminated character set", tok_.tell() - here);
      // A "]" in first place is a member and not the end: "[]a]" holds "]" and "a". Tokens are
      // read here directly, so blanks in a class count even in verbose mode.
      if (t.is(']') && any) break;
      ClassItem a = t.esc ? class_escape(t) : ClassItem{false, t.c};
      any = true;
      if (tok_.match('-')) {
        Token that = tok_.get();
        if (that.none) tok_.error("unterminated character set", tok_.tell() - here);
        // A "-" just before the closing bracket is a plain member: "[a-]" holds "a" and "-".
        if (that.is(']')) {
          add_class_item(a);
          ranges_.push_back({'-', '-'});
          break;
        }
        ClassItem b = that.esc ? class_escape(that) : ClassItem{false, that.c};
        // Both ends must be single characters in ascending order; "[z-a]" and a category at either
        // end are refused.
        if (a.category || b.category || b.value < a.value)
          tok_.error("bad character range " + utf8(t.str()) + "-" + utf8(that.str()),
                     t.width() + 1 + that.width());
        ranges_.push_back({a.value, b.value});
      } else {
        add_class_item(a);
      }
    }
    emit_class(negate, f.flags);
    f.push(1, 1, Item::OTHER);
  }

  void add_class_item(const ClassItem& item) {
    if (item.category)
      cats_.push_back(item.value);
    else
      ranges_.push_back({item.value, item.value});
  }

  void emit_class(bool negate, unsigned flags) {
    if ((flags & F_I) && (flags & F_A)) {
      // ASCII-only case folding, which PCRE2 cannot scope: add the other case by hand.
      size_t n = ranges_.size();
      // The bound is fixed beforehand because the loop appends to the vector it reads, and the
      // pair is copied because appending may move the storage. "[b-e]" gains B-E; a range is first
      // cut to the letters it contains.
      for (size_t k = 0; k < n; ++k) {
        auto [lo, hi] = ranges_[k];
        for (auto [a, z, shift] : {std::tuple<char32_t, char32_t, int>{'a', 'z', -32},
                                   std::tuple<char32_t, char32_t, int>{'A', 'Z', 32}}) {
          char32_t l = std::max(lo, a), h = std::min(hi, z);
          if (l <= h) ranges_.push_back({l + shift, h + shift});
        }
      }
    } else if (unicode_caseless(flags)) {
      bool dotted = false;
      for (auto [lo, hi] : ranges_)
        for (char32_t c : {U'I', U'i', char32_t(0x130), char32_t(0x131)})
          dotted = dotted || (lo <= c && c <= hi);
      // If one of the four i forms is a member, all four are added, since PCRE2's folding alone
      // would not join them.
      if (dotted)
        for (char32_t c : {U'I', U'i', char32_t(0x130), char32_t(0x131)}) ranges_.push_back({c, c});
    }
    std::string body;
    // The helpers append to out_, so between the two swaps out_ collects the class members while
    // `body` holds the pattern written so far.
    std::swap(body, out_);
    for (auto [lo, hi] : ranges_) {
      // Ranges are cut round the surrogate block, whose code points PCRE2 does not accept in an
      // escape. A range wholly inside the block leaves nothing behind.
      if (hi < 0xD800 || lo > 0xDFFF) {
        class_range(lo, hi);
        continue;
      }
      if (lo < 0xD800) class_range(lo, 0xD7FF);
      if (hi > 0xDFFF) class_range(0xE000, hi);
    }
    std::vector<const char*> complements;  // sets whose complement joins the class
    for (char32_t c : cats_)
      if (!emit_class_category(c, flags)) complements.push_back(c == 'W' ? WORD_SET : DIGIT_SET);
    std::swap(body, out_);
    // Written as a group that still consumes exactly one character. With W for the word set,
    // "[a\W]" becomes "(?:[a]|[^W])" and "[^a\W]" becomes "(?:(?![a])[W])". In the negated form
    // all sets but the last are lookaheads, and the last one consumes the character.
    if (!complements.empty()) {
      // [P\W] is "in P or not a word character"; [^P\W] is "not in P and a word character".
      out_ += "(?:";
      if (!negate) {
        if (!body.empty()) out_ += "[" + body + "]|";
        for (size_t k = 0; k < complements.size(); ++k) {
          if (k) out_ += '|';
          out_ += std::string("[^") + complements[k] + "]";
        }
      } else {
        if (!body.empty()) out_ += "(?![" + body + "])";
        for (size_t k = 0; k + 1 < complements.size(); ++k)
          out_ += std::string("(?=[") + complements[k] + "])";
        out_ += std::string("[") + complements.back() + "]";
      }
      out_ += ')';
      return;
    }
    // Nothing is left when the class held surrogates only. Such a class matches no character, and
    // its negation matches any, newline included.
    if (body.empty()) {
      out_ += negate ? "(?s:.)" : NEVER;
      return;
    }
    out_ += negate ? "[^" : "[";
    out_ += body;
    out_ += ']';
  }

  // Punctuation is written in hex, so "]", "^", "-" and the backslash have no special meaning
  // inside the class. A range of one character is written once.
  void class_range(char32_t lo, char32_t hi) {
    auto one = [&](char32_t c) {
      if (is_ascii_alnum(c))
        out_ += static_cast<char>(c);
      else
        append_hex_escape(out_, c);
    };
    one(lo);
    if (hi != lo) {
      out_ += '-';
      one(hi);
    }
  }

  // Reads a quantifier, checks that the last item may take one, and rescales that item's width.
  // Empty bounds mean 0 and no limit, so "{,5}" runs from 0 to 5 and "{,}" is the same as "*".
  void repeat(const Token& t) {
    Frame& f = cur();
    const size_t qstart = tok_.tell() - 1;
    uint64_t min = 0, max = MAXREPEAT;
    if (t.c == '?') {
      max = 1;
    } else if (t.c == '+') {
      min = 1;
    } else if (t.c == '{') {
      const size_t here = tok_.tell();
      if (tok_.next().is('}')) return literal('{');
      std::u32string lo = tok_.getwhile(SIZE_MAX, is_digit), hi;
      if (tok_.match(','))
        hi = tok_.getwhile(SIZE_MAX, is_digit);
      else
        hi = lo;
      if (!tok_.match('}')) {
        // Not a well-formed count, so the brace is a literal and reading resumes right after it:
        // "a{2x" is the four characters themselves.
        literal('{');
        tok_.seek(here);
        return;
      }
      if (!lo.empty()) {
        min = decimal_value(lo);
        if (min >= MAXREPEAT) throw RegexError("the repetition number is too large");
      }
      if (!hi.empty()) {
        max = decimal_value(hi);
        if (max >= MAXREPEAT) throw RegexError("the repetition number is too large");
        if (max < min) tok_.error("min repeat greater than max repeat", tok_.tell() - here);
      }
    }
    if (f.last == Item::NONE || f.last == Item::AT)
      raise_at(pat_, "nothing to repeat", static_cast<long>(qstart));
    if (f.last == Item::REPEAT) raise_at(pat_, "multiple repeat", static_cast<long>(qstart));
    // MAXREPEAT marks an open upper end. It cannot be confused with a written count, since counts
    // that large are refused above.
    if (max == MAXREPEAT) {
      out_ += min == 0 ? "*" : min == 1 ? "+" : "{" + std::to_string(min) + ",}";
    } else if (min == 0 && max == 1) {
      out_ += '?';
    } else if (min == max) {
      out_ += "{" + std::to_string(min) + "}";
    } else {
      out_ += "{" + std::to_string(min) + "," + std::to_string(max) + "}";
    }
    if (tok_.match('?')) {
      out_ += '?';
    } else if (tok_.match('+')) {
      out_ += '+';
      // PCRE2 10.42's JIT can report a capture from an earlier start position after a
      // possessive repeat of a capturing group; the interpreter is right.
      if (f.last_has_capture) jit_ = false;
    }
    // Width range of the repeated item: "(?:a|bc){2,3}" goes from 1..2 to 2..6. An open end gives
    // an infinite maximum unless the item has no width at all, in which case it stays 0.
    f.last_lo = sat_mul(f.last_lo, min);
    f.last_hi = (max == MAXREPEAT && f.last_hi) ? WIDTH_INF : sat_mul(f.last_hi, max);
    f.last = Item::REPEAT;
  }

  void check_group_name(const std::u32string& name, size_t offset) {
    std::string n = utf8(name);
    if (!text::isidentifier(n))
      tok_.error("bad character in group name " + text::repr(n), name.size() + offset);
  }

  long find_name(const std::string& name) const {
    for (const auto& [n, g] : names_)
      if (n == name) return g;
    return -1;
  }

  // Builds a frame that inherits the flags in force. The caller adjusts it and pushes it, which
  // may move the stack, so a reference from cur() must not be used after the push.
  Frame child(Frame::Kind kind, size_t start) {
    Frame& p = cur();
    Frame f;
    f.kind = kind;
    f.start = start;
    f.flags = p.flags;
    f.verbose = p.verbose;
    f.caseless = p.caseless;
    f.groups_at_open = widths_.size();
    return f;
  }

  // Dispatches on what follows "(". Constructs that open a group push a frame, which close_group
  // later pops; a comment or a named back reference is complete when this returns.
  void open_group() {
    const size_t start = tok_.tell() - 1;
    if (!tok_.match('?')) return open_capture(start, nullptr);
    Token c = tok_.get();
    if (c.none) tok_.error("unexpected end of pattern");
    if (c.is('P')) {
      if (tok_.match('<')) {
        std::u32string name = tok_.getuntil('>', "group name");
        check_group_name(name, 1);
        return open_capture(start, &name);
      }
      if (tok_.match('=')) {
        std::u32string name = tok_.getuntil(')', "group name");
        check_group_name(name, 1);
        long gid = find_name(utf8(name));
        if (gid < 0) tok_.error("unknown group name " + text::repr(utf8(name)), name.size() + 1);
        if (!widths_[gid]) tok_.error("cannot refer to an open group", name.size() + 1);
        check_lookbehind_group(gid);
        return backref(gid);
      }
      Token c2 = tok_.get();
      if (c2.none) tok_.error("unexpected end of pattern");
      tok_.error("unknown extension ?P" + utf8(c2.str()), c2.width() + 2);
    }
    if (c.is(':')) {
      stack_.push_back(child(Frame::PLAIN, start));
      out_ += "(?:";
      return;
    }
    // A comment emits nothing and pushes no item, so in "a(?#x)*" the star still applies to a.
    if (c.is('#')) {
      while (true) {
        if (tok_.next().none) tok_.error("missing ), unterminated comment", tok_.tell() - start);
        if (tok_.get().is(')')) break;
      }
      return;
    }
    if (c.is('=') || c.is('!') || c.is('<')) {
      bool behind = false;
      if (c.is('<')) {
        c = tok_.get();
        if (c.none) tok_.error("unexpected end of pattern");
        if (!c.is('=') && !c.is('!'))
          tok_.error("unknown extension ?<" + utf8(c.str()), c.width() + 2);
        behind = true;
      }
      Frame f = child(behind ? Frame::LOOKBEHIND : Frame::LOOKAHEAD, start);
      // PCRE2 10.42 takes a first code unit from a lookahead and then looks for its required
      // code unit one character too late ("(?=a)b?a" misses "a"): no start optimizations then.
      if (!behind && c.is('=')) positive_lookahead_ = true;
      // Only the outermost lookbehind sets the mark, and only its frame clears it on closing, so
      // nested ones share the outer limit.
      if (behind && lookbehind_groups_ < 0) {
        lookbehind_groups_ = static_cast<long>(widths_.size());
        f.opened_lookbehind = true;
      }
      stack_.push_back(f);
      out_ += behind ? (c.is('=') ? "(?<=" : "(?<!") : (c.is('=') ? "(?=" : "(?!");
      return;
    }
    if (c.is('(')) {
      std::u32string name = tok_.getuntil(')', "group name");
      uint64_t gid;
      if (is_ascii_decimal(name)) {
        gid = decimal_value(name);
        if (gid == 0) tok_.error("bad group number", name.size() + 1);
        if (gid >= (1ull << 30))
          tok_.error("invalid group reference " + std::to_string(gid), name.size() + 1);
        // One entry per group number, holding the position of its first use, which is the one the
        // error in run() names.
        bool seen = false;
        for (auto& r : cond_refs_) seen = seen || r.first == gid;
        if (!seen) cond_refs_.push_back({gid, tok_.tell() - name.size() - 1});
      } else {
        check_group_name(name, 1);
        // Unlike a number, a name has to be defined before the condition that uses it.
        long g = find_name(utf8(name));
        if (g < 0) tok_.error("unknown group name " + text::repr(utf8(name)), name.size() + 1);
        gid = static_cast<uint64_t>(g);
      }
      check_lookbehind_group(gid);
      stack_.push_back(child(Frame::COND, start));
      out_ += "(?(" + std::to_string(gid) + ")";
      return;
    }
    if (c.is('>')) {
      stack_.push_back(child(Frame::ATOMIC, start));
      out_ += "(?>";
      return;
    }
    if (flag_of(c) || c.is('-')) return flag_group(c, start);
    tok_.error("unknown extension ?" + utf8(c.str()), c.width() + 1);
  }

  void open_capture(size_t start, const std::u32string* name) {
    // The slot is taken at the opening parenthesis, so groups are numbered by where they open, and
    // it stays empty until close_group stores the width. That is how references from inside the
    // group are recognized.
    long gid = static_cast<long>(widths_.size());
    widths_.push_back(std::nullopt);
    if (name) {
      std::string n = utf8(*name);
      long old = find_name(n);
      if (old >= 0)
        tok_.error("redefinition of group name " + text::repr(n) + " as group " +
                       std::to_string(gid) + "; was group " + std::to_string(old),
                   name->size() + 1);
      names_.push_back({n, gid});
    }
    Frame f = child(Frame::CAPTURE, start);
    f.gid = gid;
    stack_.push_back(f);
    out_ += '(';
  }

  // Handles both "(?flags)", which applies to the whole pattern, and "(?flags-flags:...)", which
  // opens a group. `c` is the token after the question mark, already consumed.
  void flag_group(Token c, size_t start) {
    unsigned add = 0, del = 0;
    if (!c.is('-')) {
      while (true) {
        unsigned flag = flag_of(c);
        if (flag == F_L) tok_.error("bad inline flags: cannot use 'L' flag with a str pattern");
        add |= flag;
        // True when a second, different type flag has been added, as in "(?au:". Repeating the
        // same one is allowed.
        if ((flag & TYPE_FLAGS) && (add & TYPE_FLAGS) != flag)
          tok_.error("bad inline flags: flags 'a', 'u' and 'L' are incompatible");
        c = tok_.get();
        if (c.none) tok_.error("missing -, : or )");
        if (c.is(')') || c.is('-') || c.is(':')) break;
        if (!flag_of(c))
          tok_.error(!c.esc && text::isalpha_cp(c.c) ? "unknown flag" : "missing -, : or )",
                     c.width());
      }
    }
    if (c.is(')')) {
      Frame& f = cur();
      // Global flags are accepted only before any item or bar at the top level. They push no item
      // themselves, so "(?i)(?m)a" is fine and "a(?i)" is not.
      if (stack_.size() != 1 || f.bars != 0 || f.seq_items)
        tok_.error("global flags not at the start of the expression", tok_.tell() - start);
      // global_ also keeps "u", which the frame flags drop, so that run() can detect a clash with
      // ASCII mode.
      global_ |= add;
      f.flags |= add & (F_I | F_M | F_S | F_X | F_A);
      f.verbose = global_ & F_X;
      f.caseless = (f.flags & F_I) && !(f.flags & F_A);
      return;
    }
    if (c.is('-')) {
      c = tok_.get();
      if (c.none) tok_.error("missing flag");
      if (!flag_of(c))
        tok_.error(!c.esc && text::isalpha_cp(c.c) ? "unknown flag" : "missing flag", c.width());
      while (true) {
        unsigned flag = flag_of(c);
        if (flag & TYPE_FLAGS)
          tok_.error("bad inline flags: cannot turn off flags 'a', 'u' and 'L'");
        del |= flag;
        c = tok_.get();
        if (c.none) tok_.error("missing :");
        if (c.is(':')) break;
        if (!flag_of(c))
          tok_.error(!c.esc && text::isalpha_cp(c.c) ? "unknown flag" : "missing :", c.width());
      }
    }
    if (add & del) tok_.error("bad inline flags: flag turned on and off", 1);
    Frame f = child(Frame::PLAIN, start);
    // A type flag replaces the inherited one: "(?u:" ends ASCII mode for the group, while "(?a:"
    // has the bit set again in the following statement.
    if (add & TYPE_FLAGS) f.flags &= ~F_A;
    f.flags = (f.flags | (add & (F_I | F_M | F_S | F_X | F_A))) & ~del;
    f.verbose = (f.verbose || (add & F_X)) && !(del & F_X);
    f.caseless = (f.flags & F_I) && !(f.flags & F_A);
    // PCRE2's caseless state is written only where it changes. In a pattern with "i", "(?a:k)"
    // becomes "(?-i:[kK])": Unicode folding goes off and the letter is folded by hand.
    if (f.caseless == cur().caseless)
      out_ += "(?:";
    else
      out_ += f.caseless ? "(?i:" : "(?-i:";
    stack_.push_back(f);
  }

  void close_group() {
    // Copied before the pop. What is left on top is the parent, which receives the group as one
    // item.
    Frame f = stack_.back();
    stack_.pop_back();
    f.end_branch();
    uint64_t lo = f.alt_lo, hi = f.alt_hi;
    // A conditional without a no branch can match nothing at all, so its minimum is 0.
    if (f.kind == Frame::COND && f.bars == 0) lo = 0;
    out_ += ')';
    switch (f.kind) {
      case Frame::CAPTURE:
        widths_[f.gid] = std::pair{lo, hi};
        break;
      case Frame::LOOKBEHIND:
        if (f.opened_lookbehind) lookbehind_groups_ = -1;
        // Only the first width error is kept, for run() to raise. "(?<=a|bc)" has the range 1..2
        // and is refused by the host's rule, whatever PCRE2 itself would accept.
        if (lookbehind_error_.empty()) {
          if (lo > MAXCODE)
            lookbehind_error_ = "looks too much behind";
          else if (lo != hi)
            lookbehind_error_ = "look-behind requires fixed-width pattern";
        }
        break;
      default:
        break;
    }
    // Lookarounds have no width but count as OTHER, so unlike "^" they may be repeated.
    if (f.kind == Frame::LOOKAHEAD || f.kind == Frame::LOOKBEHIND)
      cur().push(0, 0, Item::OTHER);
    else
      cur().push(lo, hi, Item::OTHER);
    // Set after the push, which clears it. The slot of a capturing group is taken before its frame
    // is made, so the count does not include the group itself and its kind is tested separately.
    cur().last_has_capture = f.kind == Frame::CAPTURE || widths_.size() > f.groups_at_open;
  }

  const std::u32string& pat_;
  Tokenizer tok_;
  std::vector<Frame> stack_;
  // Minimum and maximum width by group number; empty while the group is open.
  std::vector<std::optional<std::pair<uint64_t, uint64_t>>> widths_;
  std::vector<std::pair<std::string, long>> names_;
  std::vector<std::pair<uint64_t, size_t>> cond_refs_;
  // The number of group slots when the outermost open lookbehind began, or -1 outside any.
  long lookbehind_groups_ = -1;
  std::string lookbehind_error_;
  unsigned global_ = 0;
  bool jit_ = true;
  bool positive_lookahead_ = false;
  std::string out_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  std::vector<char32_t> cats_;
};

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(code, buf, sizeof buf);
  return reinterpret_cast<const char*>(buf);
}

// Bound the work and the memory of a single match call: 512 * 1024 KiB is 512 MiB. When one is
// exceeded, PCRE2 returns an error, which exec throws as a RegexError instead of reporting no
// match.
constexpr uint32_t MATCH_LIMIT = 50'000'000;
constexpr uint32_t HEAP_LIMIT_KIB = 512 * 1024;

// Per-thread matching resources: a shared Regex stays read-only, each thread matches with
// its own match data, context and JIT stack.
struct ThreadState {
  pcre2_match_data* md = nullptr;
  uint32_t pairs = 0;
  pcre2_match_context* mc = nullptr;
  pcre2_jit_stack* js = nullptr;

  ~ThreadState() {
    pcre2_match_data_free(md);
    pcre2_match_context_free(mc);
    pcre2_jit_stack_free(js);
  }
  // Grows and never shrinks, so one block serves all patterns on the thread. Its contents are
  // overwritten by the next match there, so exec copies the offsets out before returning.
  pcre2_match_data* data(uint32_t need) {
    if (need > pairs) {
      pcre2_match_data_free(md);
      md = pcre2_match_data_create(need, nullptr);
      pairs = need;
    }
    return md;
  }
  pcre2_match_context* context() {
    if (!mc) {
      mc = pcre2_match_context_create(nullptr);
      // A JIT stack that starts at 32 KiB and may grow to 16 MiB. If it cannot be created, none is
      // assigned and JIT code uses its small default stack.
      js = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
      if (js) pcre2_jit_stack_assign(mc, nullptr, js);
      pcre2_set_match_limit(mc, MATCH_LIMIT);
      pcre2_set_heap_limit(mc, HEAP_LIMIT_KIB);
    }
    return mc;
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Subjects reach PCRE2 without its own UTF check, which would run again at every step
// of a scan over one text; each public call checks its subject once here instead.
void check_subject(std::string_view s, size_t pos, size_t endpos) {
  if (!text::is_valid_utf8(s)) throw RegexError("subject is not valid UTF-8");
  // Offsets must fall on character boundaries, because PCRE2 is told to skip its own check. An
  // offset equal to the length is fine.
  if ((pos < s.size() && is_cont(s[pos])) || (endpos < s.size() && is_cont(s[endpos])))
    throw RegexError("offset inside a UTF-8 sequence");
}

pcre2_code* compile_pcre(const std::string& pcre, uint32_t options, bool jit, int* err,
                         PCRE2_SIZE* off) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  // Makes the line feed the only newline, whatever the PCRE2 library was built with; ".", "^" and
  // "$" depend on it.
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre.data()), pcre.size(), options, err, off, cc);
  pcre2_compile_context_free(cc);
  // The result is ignored on purpose: without JIT code pcre2_match falls back to the interpreter.
  if (code && jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

// A parsed replacement template: literal runs and group references.
struct TemplatePiece {
  std::string literal;
  // Negative for a literal piece, else the number of the group to insert.
  long group = -1;
};

// Splits a template into pieces and checks its references against `re`, so an unknown group is an
// error here, before any text is produced. The escape rules resemble those of patterns, but \b is
// a backspace and an escaped punctuation character keeps its backslash.
std::vector<TemplatePiece> parse_template(std::string_view tmpl, const Regex& re) {
  std::u32string src = decode(tmpl);
  Tokenizer s(src);
  std::vector<TemplatePiece> out;
  std::string lit;
  auto add_group = [&](uint64_t index, size_t pos_offset) {
    if (index > re.group_count())
      s.error("invalid group reference " + std::to_string(index), pos_offset);
    // The pending literal is flushed first so that the pieces stay in template order. Group 0, the
    // whole match, passes the range check.
    if (!lit.empty()) out.push_back({std::move(lit), -1});
    lit.clear();
    out.push_back({{}, static_cast<long>(index)});
  };
  while (true) {
    Token t = s.get();
    if (t.none) break;
    if (!t.esc) {
      text::append_cp(lit, t.c);
      continue;
    }
    char32_t c = t.c;
    if (c == 'g') {
      if (!s.match('<')) s.error("missing <");
      std::u32string name = s.getuntil('>', "group name");
      uint64_t index;
      if (is_ascii_decimal(name)) {
        index = decimal_value(name);
      } else {
        std::string n = utf8(name);
        if (!text::isidentifier(n))
          s.error("bad character in group name " + text::repr(n), name.size() + 1);
        long g = re.group_index(n);
        if (g < 0) throw RegexError("unknown group name " + text::repr(n));
        index = static_cast<uint64_t>(g);
      }
      add_group(index, name.size() + 1);
    } else if (c == '0') {
      std::u32string digits = s.getwhile(2, is_oct);
      char32_t v = 0;
      for (char32_t d : digits) v = v * 8 + (d - '0');
      text::append_cp(lit, v & 0xFF);
    } else if (is_digit(c)) {
      std::u32string esc{U'\\', c};
      // Same rule as in patterns: three octal digits make a character, otherwise one or two digits
      // name a group.
      if (!s.next().none && !s.next().esc && is_digit(s.next().c)) {
        esc += s.get().c;
        if (is_oct(c) && is_oct(esc[2]) && !s.next().none && !s.next().esc && is_oct(s.next().c)) {
          esc += s.get().c;
          char32_t v = (esc[1] - '0') * 64 + (esc[2] - '0') * 8 + (esc[3] - '0');
          if (v > 0377)
            s.error("octal escape value " + utf8(esc) + " outside of range 0-0o377", esc.size());
          text::append_cp(lit, v);
          continue;
        }
      }
      add_group(decimal_value(esc.substr(1)), esc.size() - 1);
    } else {
      switch (c) {
        case 'a':
          lit += '\a';
          break;
        case 'b':
          lit += '\b';
          break;
        case 'f':
          lit += '\f';
          break;
        case 'n':
          lit += '\n';
          break;
        case 'r':
          lit += '\r';
          break;
        case 't':
          lit += '\t';
          break;
        case 'v':
          lit += '\v';
          break;
        case '\\':
          lit += '\\';
          break;
        default:
          if (is_ascii_letter(c)) s.error("bad escape " + utf8(t.str()), 2);
          lit += '\\';
          text::append_cp(lit, c);
      }
    }
  }
  if (!lit.empty()) out.push_back({std::move(lit), -1});
  return out;
}

void apply_template(const std::vector<TemplatePiece>& pieces, const Match& m, std::string& out) {
  for (const auto& p : pieces) {
    if (p.group < 0)
      out += p.literal;
    else
      out += m.group(static_cast<size_t>(p.group));
  }
}

}  // namespace

struct Regex::Impl {
  std::string pattern;
  unsigned flags = 0;
  std::string pcre;
  uint32_t options = 0;
  bool jit = true;
  pcre2_code* code = nullptr;
  // Anchored variants for match() and fullmatch(), compiled on first use so JIT still applies.
  mutable pcre2_code* anchored[2] = {nullptr, nullptr};
  mutable std::once_flag once[2];
  size_t groups = 0;
  std::vector<std::pair<std::string, long>> names;

  ~Impl() {
    pcre2_code_free(code);
    pcre2_code_free(anchored[0]);
    pcre2_code_free(anchored[1]);
  }

  enum Mode { SEARCH, MATCH, FULL };

  // Runs one match into m (reusing its storage); false when nothing matches.
  bool exec(const Regex& re, Match& m, std::string_view s, size_t pos, size_t endpos, Mode mode,
            uint32_t extra) const {
    pcre2_code* c = code;
    uint32_t opts = PCRE2_NO_UTF_CHECK | extra;
    // FULL anchors the end as well instead of comparing the end afterwards, so PCRE2 goes on to
    // other alternatives: "a|ab" matches all of "ab".
    if (mode != SEARCH) {
      int k = mode == MATCH ? 0 : 1;
      std::call_once(once[k], [&] {
        int err = 0;
        PCRE2_SIZE off = 0;
        anchored[k] = compile_pcre(pcre, options | PCRE2_ANCHORED | (k ? PCRE2_ENDANCHORED : 0),
                                   jit, &err, &off);
      });
      // If the variant did not compile, the plain code is run with the same restrictions given as
      // match options.
      if (anchored[k])
        c = anchored[k];
      else
        opts |= PCRE2_ANCHORED | (k ? PCRE2_ENDANCHORED : 0);
    }
    ThreadState& ts = thread_state();
    pcre2_match_data* md = ts.data(static_cast<uint32_t>(groups + 1));
    int rc =
        pcre2_match(c, reinterpret_cast<PCRE2_SPTR>(s.data()), endpos, pos, opts, md, ts.context());
    if (rc == PCRE2_ERROR_NOMATCH) {
      m.regex_ = nullptr;
      return false;
    }
    if (rc < 0) throw RegexError("regular expression match failed: " + pcre2_message(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    // The match keeps a pointer to the Regex for looking up names and expanding templates, so the
    // Regex must stay in place while those are used.
    m.regex_ = &re;
    m.subject_ = s;
    // Two offsets per group, start and end, with group 0 first; -1 marks a group that did not take
    // part.
    m.spans_.resize(2 * (groups + 1));
    for (size_t i = 0; i < m.spans_.size(); ++i)
      m.spans_[i] = ov[i] == PCRE2_UNSET ? -1 : static_cast<long>(ov[i]);
    return true;
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  impl_->pattern = std::string(pattern);
  impl_->flags = flags;
  // Checked before decoding, and it is also what permits PCRE2_NO_UTF_CHECK in the options below.
  if (!text::is_valid_utf8(pattern)) throw RegexError("pattern is not valid UTF-8");
  std::u32string cps = decode(pattern);
  Translation tr = Translator(cps, flags).run();
  impl_->pcre = std::move(tr.pcre);
  impl_->groups = tr.groups;
  impl_->names = std::move(tr.names);
  // UTF and UCP make \b and \B follow Unicode. ALT_CIRCUMFLEX lets a multiline "^" match after a
  // newline that ends the text, as in the host; PCRE2 does not do so by default.
  impl_->options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX | PCRE2_NO_UTF_CHECK |
                   PCRE2_NEVER_BACKSLASH_C | (tr.caseless ? PCRE2_CASELESS : 0) |
                   (tr.start_optimize ? 0 : PCRE2_NO_START_OPTIMIZE);
  int err = 0;
  PCRE2_SIZE off = 0;
  impl_->jit = tr.jit;
  impl_->code = compile_pcre(impl_->pcre, impl_->options, impl_->jit, &err, &off);
  if (!impl_->code) throw RegexError(pcre2_message(err));
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::pattern() const { return impl_->pattern; }
unsigned Regex::flags() const { return impl_->flags; }
size_t Regex::group_count() const { return impl_->groups; }
long Regex::group_index(std::string_view name) const {
  for (const auto& [n, g] : impl_->names)
    if (n == name) return g;
  return -1;
}

// Limits both offsets to the length but does not order them. The public calls treat pos > endpos
// as no match.
static void clamp(std::string_view s, size_t& pos, size_t& endpos) {
  if (endpos > s.size()) endpos = s.size();
  if (pos > s.size()) pos = s.size();
}

Match Regex::search(std::string_view s, size_t pos, size_t endpos) const {
  clamp(s, pos, endpos);
  Match m;
  if (pos > endpos) return m;
  check_subject(s, pos, endpos);
  impl_->exec(*this, m, s, pos, endpos, Impl::SEARCH, 0);
  return m;
}

Match Regex::match(std::string_view s, size_t pos, size_t endpos) const {
  clamp(s, pos, endpos);
  Match m;
  if (pos > endpos) return m;
  check_subject(s, pos, endpos);
  impl_->exec(*this, m, s, pos, endpos, Impl::MATCH, 0);
  return m;
}

Match Regex::fullmatch(std::string_view s, size_t pos, size_t endpos) const {
  clamp(s, pos, endpos);
  Match m;
  if (pos > endpos) return m;
  check_subject(s, pos, endpos);
  impl_->exec(*this, m, s, pos, endpos, Impl::FULL, 0);
  return m;
}

// Calls `each` for the matches from left to right until it returns false. The same Match is
// refilled for each step, so a callback that wants to keep it has to copy it. The subject is
// checked once, before the loop.
void Regex::finditer(std::string_view s, const std::function<bool(const Match&)>& each, size_t pos,
                     size_t endpos) const {
  clamp(s, pos, endpos);
  if (pos > endpos) return;
  check_subject(s, pos, endpos);
  Match m;
  uint32_t extra = 0;
  while (pos <= endpos) {
    if (!impl_->exec(*this, m, s, pos, endpos, Impl::SEARCH, extra)) break;
    if (!each(m)) break;
    size_t e = static_cast<size_t>(m.end());
    // After an empty match the next one may start here only if it is not empty.
    extra = e == static_cast<size_t>(m.start()) ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = e;
  }
}

std::vector<Match> Regex::findall_matches(std::string_view s) const {
  std::vector<Match> out;
  finditer(s, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::string Regex::sub(std::string_view repl_template, std::string_view s, size_t count) const {
  // Parsed once, before the scan, so a bad template raises even when nothing matches.
  std::vector<TemplatePiece> pieces = parse_template(repl_template, *this);
  std::string out;
  size_t last = 0, n = 0;
  finditer(s, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    apply_template(pieces, m, out);
    last = m.end();
    // A count of 0 replaces every match. Replacing "x" by "-" in "axbx" with count 1 writes "a"
    // and "-", stops with `last` at 2, and the tail "bx" completes "a-bx".
    return count == 0 || ++n < count;
  });
  out.append(s.substr(last));
  return out;
}

std::string Regex::sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                       size_t count) const {
  std::string out;
  size_t last = 0, n = 0;
  finditer(s, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    // `repl` may run other patterns on this thread: the shared match data is overwritten then, but
    // `m` has its own copy of the offsets.
    out += repl(m);
    last = m.end();
    return count == 0 || ++n < count;
  });
  out.append(s.substr(last));
  return out;
}

// Returns the texts between matches, each followed by all groups of the match that ended it.
// `unset`, when given, runs parallel to the result and tells a group that took no part from one
// that matched nothing. "(a)|b" on "xby" gives "x", "", "y" with false, true, false.
std::vector<std::string> Regex::split(std::string_view s, size_t maxsplit,
                                      std::vector<bool>* unset) const {
  std::vector<std::string> out;
  if (unset) unset->clear();
  size_t last = 0, n = 0;
  finditer(s, [&](const Match& m) {
    out.emplace_back(s.substr(last, m.start() - last));
    if (unset) unset->push_back(false);
    for (size_t g = 1; g <= impl_->groups; ++g) {
      out.emplace_back(m.group(g));
      if (unset) unset->push_back(!m.matched(g));
    }
    last = m.end();
    return maxsplit == 0 || ++n < maxsplit;
  });
  // The tail is added even when it is empty, so a text without any match comes back as a single
  // element.
  out.emplace_back(s.substr(last));
  if (unset) unset->push_back(false);
  return out;
}

// Also false for a group number out of range and for a Match that holds no result, whose spans are
// empty. The accessors below rely on this test.
bool Match::matched(size_t i) const { return 2 * i + 1 < spans_.size() && spans_[2 * i] >= 0; }

std::string_view Match::group(size_t i) const {
  if (!matched(i)) return {};
  return subject_.substr(spans_[2 * i], spans_[2 * i + 1] - spans_[2 * i]);
}

std::string_view Match::group(std::string_view name) const {
  // An unknown name and a group that did not match both give an empty view.
  long i = regex_ ? regex_->group_index(name) : -1;
  return i < 0 ? std::string_view{} : group(static_cast<size_t>(i));
}

long Match::start(size_t i) const { return matched(i) ? spans_[2 * i] : -1; }
long Match::end(size_t i) const { return matched(i) ? spans_[2 * i + 1] : -1; }
// Group 0 is not counted.
size_t Match::group_count() const { return spans_.empty() ? 0 : spans_.size() / 2 - 1; }

std::string Match::expand(std::string_view repl_template) const {
  std::string out;
  // Without a match there is no Regex to resolve names with, so the result is empty. The template
  // is parsed again on every call.
  if (!regex_) return out;
  apply_template(parse_template(repl_template, *regex_), *this, out);
  return out;
}

std::string regex_escape(std::string_view s) {
  // Blanks and "#" are included so that the escaped text also holds in verbose mode. Working byte
  // by byte is enough for UTF-8, since the bytes of a multi-byte character are never ASCII.
  static constexpr std::string_view SPECIAL = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace core
