#include "core/text.h"

#include <utf8proc.h>

namespace core::text {

std::string decode_replace(std::string_view bytes) {
  std::string out;
  size_t pos = 0;
  while (pos < bytes.size()) append_cp(out, next_cp(bytes, pos));
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return decode_strict(bytes).has_value(); }

std::optional<std::string> decode_strict(std::string_view bytes, size_t* bad_offset) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()) + pos,
                              bytes.size() - pos, &cp);
    if (n <= 0) {
      if (bad_offset) *bad_offset = pos;
      return std::nullopt;
    }
    pos += n;
  }
  return std::string(bytes);
}

char32_t next_cp(std::string_view s, size_t& pos) {
  utf8proc_int32_t cp;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + pos,
                            s.size() - pos, &cp);
  if (n <= 0) {
    ++pos;
    return 0xFFFD;
  }
  pos += n;
  return static_cast<char32_t>(cp);
}

void append_cp(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), n);
}

size_t cp_len(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

size_t cp_offset(std::string_view s, size_t n) {
  size_t pos = 0;
  while (n > 0 && pos < s.size()) {
    next_cp(s, pos);
    --n;
  }
  return pos;
}

std::string_view cp_prefix(std::string_view s, size_t n) { return s.substr(0, cp_offset(s, n)); }

std::string_view cp_slice(std::string_view s, long start, long stop) {
  long len = static_cast<long>(cp_len(s));
  if (start < 0) start = std::max(0L, start + len);
  if (stop < 0) stop = std::max(0L, stop + len);
  start = std::min(start, len);
  stop = std::min(stop, len);
  if (stop <= start) return {};
  size_t a = cp_offset(s, start), b = cp_offset(s, stop);
  return s.substr(a, b - a);
}

std::string cap_with_mark(std::string_view s, size_t cap, size_t keep, std::string_view mark) {
  if (cp_len(s) <= cap) return std::string(s);
  std::string out(cp_prefix(s, keep));
  out += mark;
  return out;
}

bool is_space_cp(char32_t cp) {
  return (cp >= 9 && cp <= 13) || (cp >= 0x1c && cp <= 0x20) || cp == 0x85 || cp == 0xa0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

template <class P>
static bool all_of(std::string_view s, P p) {
  if (s.empty()) return false;
  size_t pos = 0;
  while (pos < s.size())
    if (!p(next_cp(s, pos))) return false;
  return true;
}

static int cat(char32_t cp) { return utf8proc_category(static_cast<utf8proc_int32_t>(cp)); }

bool isalpha_cp(char32_t cp) {
  int c = cat(cp);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}
bool isalnum_cp(char32_t cp) {
  int c = cat(cp);
  return isalpha_cp(cp) || (c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO);
}
bool islower_cp(char32_t cp) { return cat(cp) == UTF8PROC_CATEGORY_LL; }

bool isspace(std::string_view s) { return all_of(s, is_space_cp); }
bool isalnum(std::string_view s) { return all_of(s, isalnum_cp); }
bool isalpha(std::string_view s) { return all_of(s, isalpha_cp); }
bool isdigit(std::string_view s) {
  return all_of(s, [](char32_t c) { return cat(c) == UTF8PROC_CATEGORY_ND; });
}
bool isdecimal(std::string_view s) { return isdigit(s); }
bool islower(std::string_view s) { return all_of(s, islower_cp); }
bool isupper(std::string_view s) {
  return all_of(s, [](char32_t c) { return cat(c) == UTF8PROC_CATEGORY_LU; });
}
bool isidentifier(std::string_view s) {
  if (s.empty()) return false;
  size_t pos = 0;
  char32_t first = next_cp(s, pos);
  if (first != '_' && !isalpha_cp(first)) return false;
  while (pos < s.size()) {
    char32_t c = next_cp(s, pos);
    if (c != '_' && !isalnum_cp(c)) return false;
  }
  return true;
}

static bool in_chars(std::string_view chars, char32_t cp) {
  size_t pos = 0;
  while (pos < chars.size())
    if (next_cp(chars, pos) == cp) return true;
  return false;
}

std::string_view lstrip(std::string_view s, std::string_view chars) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t p = pos;
    if (!in_chars(chars, next_cp(s, p))) break;
    pos = p;
  }
  return s.substr(pos);
}
std::string_view rstrip(std::string_view s, std::string_view chars) {
  size_t end = s.size();
  while (end > 0) {
    size_t b = end - 1;
    while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    size_t p = b;
    if (!in_chars(chars, next_cp(s, p))) break;
    end = b;
  }
  return s.substr(0, end);
}
std::string_view strip(std::string_view s, std::string_view chars) {
  return rstrip(lstrip(s, chars), chars);
}
static const std::string_view kSpaces =
    "\t\n\v\f\r\x1c\x1d\x1e\x1f \xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x81\xe2\x80"
    "\x82\xe2\x80\x83\xe2\x80\x84\xe2\x80\x85\xe2\x80\x86\xe2\x80\x87\xe2\x80\x88\xe2\x80\x89"
    "\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80";
std::string_view strip(std::string_view s) { return strip(s, kSpaces); }
std::string_view lstrip(std::string_view s) { return lstrip(s, kSpaces); }
std::string_view rstrip(std::string_view s) { return rstrip(s, kSpaces); }

std::vector<std::string_view> split(std::string_view s, long maxsplit) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    s = lstrip(s.substr(pos));
    pos = 0;
    if (s.empty()) break;
    if (maxsplit >= 0 && static_cast<long>(out.size()) >= maxsplit) {
      out.push_back(s);
      break;
    }
    size_t end = 0;
    while (end < s.size()) {
      size_t p = end;
      if (is_space_cp(next_cp(s, p))) break;
      end = p;
    }
    out.push_back(s.substr(0, end));
    pos = end;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep, long maxsplit) {
  std::vector<std::string_view> out;
  if (sep.empty()) return {s};
  size_t pos = 0;
  while (maxsplit < 0 || static_cast<long>(out.size()) < maxsplit) {
    size_t f = s.find(sep, pos);
    if (f == std::string_view::npos) break;
    out.push_back(s.substr(pos, f - pos));
    pos = f + sep.size();
  }
  out.push_back(s.substr(pos));
  return out;
}

std::vector<std::string_view> rsplit(std::string_view s, std::string_view sep, long maxsplit) {
  std::vector<std::string_view> out;
  if (sep.empty()) return {s};
  size_t end = s.size();
  while (maxsplit < 0 || static_cast<long>(out.size()) < maxsplit) {
    if (end < sep.size()) break;
    size_t f = s.rfind(sep, end - sep.size());
    if (f == std::string_view::npos) break;
    out.push_back(s.substr(f + sep.size(), end - f - sep.size()));
    end = f;
  }
  out.push_back(s.substr(0, end));
  return {out.rbegin(), out.rend()};
}

Parts3 partition(std::string_view s, std::string_view sep) {
  size_t f = s.find(sep);
  if (f == std::string_view::npos) return {s, {}, {}};
  return {s.substr(0, f), s.substr(f, sep.size()), s.substr(f + sep.size())};
}
Parts3 rpartition(std::string_view s, std::string_view sep) {
  size_t f = s.rfind(sep);
  if (f == std::string_view::npos) return {{}, {}, s};
  return {s.substr(0, f), s.substr(f, sep.size()), s.substr(f + sep.size())};
}

std::vector<std::string_view> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string_view> out;
  size_t start = 0, pos = 0;
  while (pos < s.size()) {
    size_t b = pos;
    char32_t c = next_cp(s, pos);
    bool brk = c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e) ||
               c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!brk) continue;
    if (c == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
    out.push_back(s.substr(start, (keepends ? pos : b) - start));
    start = pos;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

std::string collapse(std::string_view s) { return join(" ", split(s)); }

template <class V>
static std::string join_impl(std::string_view sep, const V& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}
std::string join(std::string_view sep, const std::vector<std::string_view>& parts) {
  return join_impl(sep, parts);
}
std::string join(std::string_view sep, const std::vector<std::string>& parts) {
  return join_impl(sep, parts);
}

std::string lower(std::string_view s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) append_cp(out, utf8proc_tolower(next_cp(s, pos)));
  return out;
}
std::string upper(std::string_view s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) append_cp(out, utf8proc_toupper(next_cp(s, pos)));
  return out;
}

size_t count(std::string_view s, std::string_view sub) {
  if (sub.empty()) return cp_len(s) + 1;
  size_t n = 0, pos = 0;
  while ((pos = s.find(sub, pos)) != std::string_view::npos) {
    ++n;
    pos += sub.size();
  }
  return n;
}
bool startswith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endswith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string replace(std::string_view s, std::string_view old, std::string_view with, long count) {
  std::string out;
  size_t pos = 0;
  long done = 0;
  while (!old.empty() && (count < 0 || done < count)) {
    size_t f = s.find(old, pos);
    if (f == std::string_view::npos) break;
    out.append(s.substr(pos, f - pos));
    out.append(with);
    pos = f + old.size();
    ++done;
  }
  out.append(s.substr(pos));
  return out;
}

std::string repr(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string universal_newlines(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace core::text
