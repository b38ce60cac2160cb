#pragma once
// The host's text semantics over UTF-8 byte strings. Every length, cap and index here
// counts code points, as the host's str does, unless a name says bytes.
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::text {

// bytes.decode("utf-8", "replace"), CPython's maximal-subpart rule.
std::string decode_replace(std::string_view bytes);
// True when `bytes` is valid UTF-8 (strict decoding would succeed; surrogates invalid).
bool is_valid_utf8(std::string_view bytes);
// Strict decoding: nullopt on invalid input, with the byte offset of the first bad byte.
std::optional<std::string> decode_strict(std::string_view bytes, size_t* bad_offset = nullptr);

// One code point from valid UTF-8 at byte `pos`, advancing `pos`.
char32_t next_cp(std::string_view s, size_t& pos);
void append_cp(std::string& out, char32_t cp);

size_t cp_len(std::string_view s);
// Byte offset of code point index `n` (clamped to s.size()).
size_t cp_offset(std::string_view s, size_t n);
// s[:n]
std::string_view cp_prefix(std::string_view s, size_t n);
// s[start:stop] with the host's slice rules (negative indices, clamping).
std::string_view cp_slice(std::string_view s, long start, long stop);
// The caps of the system: s unchanged when at most `cap` code points, else s[:keep] + mark.
std::string cap_with_mark(std::string_view s, size_t cap, size_t keep, std::string_view mark);

// str.isspace of one code point (includes U+001C..U+001F, U+0085, U+00A0, ...).
bool is_space_cp(char32_t cp);
bool isspace(std::string_view s);  // non-empty and all space
bool isalnum(std::string_view s);
bool isalpha(std::string_view s);
bool isdigit(std::string_view s);
bool isdecimal(std::string_view s);
bool islower(std::string_view s);
bool isupper(std::string_view s);
bool isidentifier(std::string_view s);
bool isalnum_cp(char32_t cp);
bool isalpha_cp(char32_t cp);
bool islower_cp(char32_t cp);  // the host's per-character test: Unicode Lowercase (Ll and more)

std::string_view strip(std::string_view s);
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
// With a set of characters (each code point of `chars` is one member).
std::string_view strip(std::string_view s, std::string_view chars);
std::string_view lstrip(std::string_view s, std::string_view chars);
std::string_view rstrip(std::string_view s, std::string_view chars);

// str.split() / str.split(None, maxsplit)
std::vector<std::string_view> split(std::string_view s, long maxsplit = -1);
// str.split(sep, maxsplit); sep must not be empty.
std::vector<std::string_view> split(std::string_view s, std::string_view sep, long maxsplit = -1);
std::vector<std::string_view> rsplit(std::string_view s, std::string_view sep, long maxsplit = -1);
struct Parts3 {
  std::string_view head, sep, tail;
};
Parts3 partition(std::string_view s, std::string_view sep);
Parts3 rpartition(std::string_view s, std::string_view sep);
// str.splitlines(keepends): \n \r \r\n \v \f \x1c \x1d \x1e \x85 \u2028 \u2029.
std::vector<std::string_view> splitlines(std::string_view s, bool keepends = false);
// The line of s that starts at byte `from` (by splitlines' boundaries) ends at the
// returned offset (s.size() when no boundary follows); *next is where the next line
// starts (s.size() too then). Lets a caller step through lines without a list of them.
size_t line_end(std::string_view s, size_t from, size_t* next);

// A file with a line longer than this many code points is a data blob (generated or
// minified text): the map does not analyse it and the web index does not scan it.
inline constexpr size_t DATA_BLOB_LINE = 10000;
// Whether some line (split at every str.splitlines boundary) has more than `cap` code
// points.
bool has_line_longer_than(std::string_view s, size_t cap);
// The lines as the map counts them: split at every line feed only (a text holds its line
// feeds plus one lines; "" is one empty line), a carriage return just before a line feed
// left out. Other boundaries of splitlines (\f, \v, U+2028, a lone \r) stay in the line.
std::vector<std::string_view> split_lf(std::string_view s);
// " ".join(s.split())
std::string collapse(std::string_view s);
// sep.join(parts)
std::string join(std::string_view sep, const std::vector<std::string_view>& parts);
std::string join(std::string_view sep, const std::vector<std::string>& parts);

// str.lower() / str.upper() (full case mapping: "İ" lowers to "i̇").
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// str.count(sub) and str.count(sub, start, end): start/end are code-point indices with the
// host's slice rules (negative counts from the end); LONG_MAX reaches the end.
size_t count(std::string_view s, std::string_view sub);
size_t count(std::string_view s, std::string_view sub, long start, long end = LONG_MAX);
bool startswith(std::string_view s, std::string_view prefix);
bool endswith(std::string_view s, std::string_view suffix);
std::string replace(std::string_view s, std::string_view old, std::string_view with,
                    long count = -1);

// repr(str): the host's quoting and escapes (printable non-ASCII kept).
std::string repr(std::string_view s);

// int(s) of a text: surrounding whitespace, one sign, decimal digits of any script, single
// underscores between digits. Throws std::invalid_argument with the host's message
// ("invalid literal for int() with base 10: '--3'"), std::out_of_range beyond int64.
int64_t int_of_text(std::string_view s);

// html.escape(s, quote): & < > always; " and ' too when `quote` is set.
std::string html_escape(std::string_view s, bool quote = true);

// Universal newlines as text-mode reading applies them: \r\n and \r become \n.
std::string universal_newlines(std::string_view s);

}  // namespace core::text
