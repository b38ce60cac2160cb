#pragma once
// Regular expressions in the host's `re` dialect, run by PCRE2 (UTF + UCP, JIT).
// Offsets are byte offsets into the UTF-8 subject; `pos`/`endpos` are byte offsets too
// (always on code-point boundaries). Patterns are compiled once and are then read-only
// and safe to share. A subject that is not valid UTF-8, or an offset inside a character,
// throws RegexError.
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A pattern the dialect translation or PCRE2 refuses (re.error), or a match that PCRE2
// gave up on (match or depth limit): never read as "no match".
class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace re {
enum Flag : unsigned {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
  VERBOSE = 1u << 3,
  ASCII = 1u << 4,
};
}  // namespace re

class Regex;

class Match {
 public:
  Match() = default;
  explicit operator bool() const { return regex_ != nullptr; }
  // Group 0 is the whole match. A group that did not take part gives an empty view and
  // matched(i) false; start/end give -1 for it (as the host's m.start(i)).
  bool matched(size_t i = 0) const;
  std::string_view group(size_t i = 0) const;
  std::string_view group(std::string_view name) const;
  long start(size_t i = 0) const;
  long end(size_t i = 0) const;
  size_t group_count() const;  // number of capture groups, excluding group 0
  // The host's m.lastindex is not needed; expand() applies a replacement template
  // (\1, \g<1>, \g<name>, escapes) as re.sub does.
  std::string expand(std::string_view repl_template) const;

 private:
  friend class Regex;
  const Regex* regex_ = nullptr;
  std::string_view subject_;
  std::vector<long> spans_;  // 2 per group, -1 for unset
};

class Regex {
 public:
  // Compiles `pattern` in the host's dialect: (?P<name>...), (?P=name), \Z, \A, {,n},
  // \uXXXX, \UXXXXXXXX, \x.., inline flags (?imsx), \s as the host's whitespace (with
  // U+001C..U+001F), $ before a final newline, MULTILINE ^ after LF only. Throws
  // RegexError for a pattern the host would also refuse (with the host's message) or that
  // cannot be translated (\N{name}, repeat counts above 65535).
  explicit Regex(std::string_view pattern, unsigned flags = re::NONE);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  const std::string& pattern() const;  // the host-dialect source
  unsigned flags() const;
  size_t group_count() const;
  long group_index(std::string_view name) const;  // -1 when unknown

  // re.search / re.match / re.fullmatch from byte offset pos to endpos (npos: the end).
  // An empty Match means no match; a match-limit failure throws RegexError.
  Match search(std::string_view s, size_t pos = 0, size_t endpos = std::string_view::npos) const;
  Match match(std::string_view s, size_t pos = 0, size_t endpos = std::string_view::npos) const;
  Match fullmatch(std::string_view s, size_t pos = 0, size_t endpos = std::string_view::npos) const;
  bool contains(std::string_view s) const { return static_cast<bool>(search(s)); }

  // re.finditer: calls `each` for every match, left to right, without overlap, with the
  // host's empty-match rules; stop early by returning false.
  void finditer(std::string_view s, const std::function<bool(const Match&)>& each, size_t pos = 0,
                size_t endpos = std::string_view::npos) const;
  std::vector<Match> findall_matches(std::string_view s) const;

  // re.sub with a template (\1, \g<name>) or a function; count 0 means all.
  std::string sub(std::string_view repl_template, std::string_view s, size_t count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                  size_t count = 0) const;
  // re.split: captured groups are included, an unset group as an empty text with
  // `unset` set at its index when given.
  std::vector<std::string> split(std::string_view s, size_t maxsplit = 0,
                                 std::vector<bool>* unset = nullptr) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend class Match;
};

// re.escape
std::string regex_escape(std::string_view s);

}  // namespace core
