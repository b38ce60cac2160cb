#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "core/workers.h"

namespace core {

JsonOptions JsonOptions::compact(bool ensure_ascii) {
  JsonOptions o;
  o.ensure_ascii = ensure_ascii;
  o.item_separator = ",";
  o.key_separator = ":";
  return o;
}

// ---- writer -------------------------------------------------------------------------

namespace {

constexpr char kHex[] = "0123456789abcdef";

// What each byte needs inside a string literal: 0 none, a letter for the two-character
// escape, 'u' for \u00XX, 'a' for a non-ASCII byte (escaped only with ensure_ascii),
// 's' for the lead byte a lone surrogate's three-byte form begins with: without
// ensure_ascii it is escaped too, since those bytes are no UTF-8 and the output must be.
struct EscapeTable {
  char code[256];
  constexpr EscapeTable(bool ascii) : code() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    code[static_cast<unsigned char>('"')] = '"';
    code[static_cast<unsigned char>('\\')] = '\\';
    code[static_cast<unsigned char>('\n')] = 'n';
    code[static_cast<unsigned char>('\r')] = 'r';
    code[static_cast<unsigned char>('\t')] = 't';
    code[static_cast<unsigned char>('\b')] = 'b';
    code[static_cast<unsigned char>('\f')] = 'f';
    if (ascii) {
      code[0x7f] = 'u';
      for (int c = 0x80; c < 0x100; ++c) code[c] = 'a';
    } else {
      code[0xED] = 's';
    }
  }
};
constexpr EscapeTable kEscapeRaw(false);
constexpr EscapeTable kEscapeAscii(true);

void put_u16(std::string& out, uint32_t u) {
  char b[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15],
               kHex[u & 15]};
  out.append(b, 6);
}

// Decodes one sequence at s[i] (a lead byte >= 0x80) and returns its length. Surrogate
// code points encoded in three bytes are accepted, since texts decoded from the host may
// carry lone surrogates; anything else malformed becomes U+FFFD, one byte at a time.
size_t decode_one(std::string_view s, size_t i, uint32_t* cp) {
  auto cont = [&](size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
    *cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
    uint32_t u = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
    if (u >= 0x800) {
      *cp = u;
      return 3;
    }
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    uint32_t u = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
    if (u >= 0x10000 && u <= 0x10FFFF) {
      *cp = u;
      return 4;
    }
  }
  *cp = 0xFFFD;
  return 1;
}

void write_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // Shortest round-trip digits in scientific form, re-laid out as the host's float repr:
  // positional for exponents -4..15, else d.ddde+XX with at least two exponent digits.
  char sci[40];
  char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  size_t n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp);
  char buf[48];
  size_t k = 0;
  if (exp < -4 || exp >= 16) {
    buf[k++] = digits[0];
    if (n > 1) {
      buf[k++] = '.';
      for (size_t j = 1; j < n; ++j) buf[k++] = digits[j];
    }
    buf[k++] = 'e';
    buf[k++] = exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) buf[k++] = '0';
    k = std::to_chars(buf + k, buf + sizeof buf, a).ptr - buf;
  } else if (exp < 0) {
    buf[k++] = '0';
    buf[k++] = '.';
    for (int j = -1; j > exp; --j) buf[k++] = '0';
    for (size_t j = 0; j < n; ++j) buf[k++] = digits[j];
  } else {
    size_t whole = static_cast<size_t>(exp) + 1;
    for (size_t j = 0; j < whole; ++j) buf[k++] = j < n ? digits[j] : '0';
    buf[k++] = '.';
    if (n > whole) {
      for (size_t j = whole; j < n; ++j) buf[k++] = digits[j];
    } else {
      buf[k++] = '0';
    }
  }
  out.append(buf, k);
}

void write_int(std::string& out, int64_t i) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr - buf);
}

}  // namespace

namespace {

// Eight bytes at a time: true when any of them may need an escape (a control, '"', '\\',
// with `ascii` DEL or any byte >= 0x80, without it 0xED).
bool block_needs_escape(uint64_t x, bool ascii) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto has_zero = [](uint64_t v) { return (v - ones) & ~v & highs; };
  uint64_t hit =
      ((x - ones * 0x20) & ~x) | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\'));
  if (ascii)
    hit |= x | has_zero(x ^ (ones * 0x7f));
  else
    hit |= has_zero(x ^ (ones * 0xED));
  return (hit & highs) != 0;
}

// From i, past the whole blocks of eight bytes that need no escape.
size_t skip_plain_blocks(std::string_view text, size_t i, bool ascii) {
  uint64_t block;
  while (i + 8 <= text.size()) {
    std::memcpy(&block, text.data() + i, 8);
    if (block_needs_escape(block, ascii)) break;
    i += 8;
  }
  return i;
}

}  // namespace

void json_quote_to(std::string& out, std::string_view text, bool ensure_ascii) {
  const char* table = ensure_ascii ? kEscapeAscii.code : kEscapeRaw.code;
  out += '"';
  size_t run = 0;  // start of the pending stretch of bytes that need no escape
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    i = skip_plain_blocks(text, i, ensure_ascii);
    if (i == n) break;
    char code = table[static_cast<unsigned char>(text[i])];
    if (code == 0) {
      ++i;
      continue;
    }
    if (code == 's') {
      // U+D800..U+DFFF: 0xED then 0xA0..0xBF and a continuation byte.
      const auto b1 = static_cast<unsigned char>(i + 1 < n ? text[i + 1] : 0);
      const auto b2 = static_cast<unsigned char>(i + 2 < n ? text[i + 2] : 0);
      if (b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) {
        ++i;
        continue;
      }
      out.append(text.data() + run, i - run);
      put_u16(out, 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu));
      i += 3;
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (code == 'a') {
      uint32_t cp;
      i += decode_one(text, i, &cp);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        put_u16(out, 0xD800 | (cp >> 10));
        put_u16(out, 0xDC00 | (cp & 0x3FF));
      } else {
        put_u16(out, cp);
      }
    } else {
      if (code == 'u') {
        put_u16(out, static_cast<unsigned char>(text[i]));
      } else {
        char e[2] = {'\\', code};
        out.append(e, 2);
      }
      ++i;
    }
    run = i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

namespace {

void dump(std::string& out, const Value& value, const JsonOptions& options, size_t chunk,
          const std::function<void(std::string&, bool)>* sink) {
  const bool ascii = options.ensure_ascii;
  const int indent = options.indent;
  const std::string item_sep = options.item_separator.value_or(indent >= 0 ? "," : ", ");
  const std::string key_sep = options.key_separator.value_or(": ");

  struct Frame {
    const Value* container;
    size_t pos = 0;
    size_t size = 0;
    bool is_dict = false;
    Dict::const_iterator next;              // dicts in their own order
    std::vector<const Dict::Item*> sorted;  // dicts with sort_keys
  };
  std::vector<Frame> stack;
  // Shared containers open on the current path: only an object with a second handle can
  // lead back to itself, so unshared ones need no bookkeeping.
  std::unordered_set<const void*> open_shared;

  auto newline = [&](size_t depth) {
    out += '\n';
    out.append(depth * static_cast<size_t>(indent), ' ');
  };

  // Writes a scalar, or opens a container and pushes its frame.
  auto write = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::None:
        out += "null";
        return;
      case Kind::Bool:
        out += v.as_bool() ? "true" : "false";
        return;
      case Kind::Int:
        write_int(out, v.as_int());
        return;
      case Kind::Float:
        write_float(out, v.as_float());
        return;
      case Kind::Str:
        json_quote_to(out, v.as_str(), ascii);
        return;
      default:
        break;
    }
    bool is_dict = v.is_dict();
    if (v.size() == 0) {
      out += is_dict ? "{}" : "[]";
      return;
    }
    if (v.use_count() > 1 && !open_shared.insert(v.identity()).second)
      throw std::invalid_argument("Circular reference detected");
    out += is_dict ? '{' : '[';
    Frame f{&v, 0, v.size(), is_dict, {}, {}};
    if (is_dict) f.next = static_cast<const Dict&>(v.as_dict()).begin();
    if (is_dict && options.sort_keys) {
      f.sorted.reserve(v.size());
      for (const Dict::Item& item : v.as_dict()) f.sorted.push_back(&item);
      std::sort(f.sorted.begin(), f.sorted.end(),
                [](const Dict::Item* a, const Dict::Item* b) { return a->first < b->first; });
    }
    stack.push_back(std::move(f));
    if (indent >= 0) newline(stack.size());
  };

  write(value);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& c = *f.container;
    if (f.pos == f.size) {
      if (c.use_count() > 1) open_shared.erase(c.identity());
      bool is_dict = f.is_dict;
      stack.pop_back();
      if (indent >= 0) newline(stack.size());
      out += is_dict ? '}' : ']';
      continue;
    }
    if (f.pos > 0) {
      out += item_sep;
      if (indent >= 0) newline(stack.size());
    }
    const Value* child;
    if (f.is_dict) {
      const Dict::Item* item;
      if (options.sort_keys) {
        item = f.sorted[f.pos];
      } else {
        item = &*f.next;
        ++f.next;
      }
      json_quote_to(out, item->first, ascii);
      out += key_sep;
      child = &item->second;
    } else {
      child = &c.as_list()[f.pos];
    }
    ++f.pos;
    write(*child);  // may push, invalidating `f`
    if (sink && out.size() >= chunk) (*sink)(out, false);
  }
}

}  // namespace

void json_dump_to(std::string& out, const Value& value, const JsonOptions& options) {
  dump(out, value, options, 0, nullptr);
}

void json_dump_chunked(const Value& value, const JsonOptions& options, size_t chunk,
                       const std::function<void(std::string&, bool)>& sink) {
  std::string out;
  dump(out, value, options, chunk, &sink);
  sink(out, true);
}

std::string json_dumps(const Value& value, const JsonOptions& options) {
  std::string out;
  json_dump_to(out, value, options);
  return out;
}

namespace {

size_t quoted_length_ascii(std::string_view text) {
  const char* table = kEscapeAscii.code;
  size_t len = 2;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t from = i;
    i = skip_plain_blocks(text, i, true);
    len += i - from;
    if (i == n) break;
    switch (table[static_cast<unsigned char>(text[i])]) {
      case 0:
        len += 1;
        ++i;
        break;
      case 'u':
        len += 6;
        ++i;
        break;
      case 'a': {
        uint32_t cp;
        i += decode_one(text, i, &cp);
        len += cp >= 0x10000 ? 12 : 6;
        break;
      }
      default:
        len += 2;
        ++i;
    }
  }
  return len;
}

}  // namespace

size_t json_dumps_length(const Value& value) {
  struct Frame {
    const Value* container;
    size_t pos = 0;
    Dict::const_iterator next;
  };
  std::vector<Frame> stack;
  std::unordered_set<const void*> open_shared;
  std::string scratch;
  size_t len = 0;

  // Counts a scalar, or opens a container and pushes its frame.
  auto count = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::None:
        len += 4;
        return;
      case Kind::Bool:
        len += v.as_bool() ? 4 : 5;
        return;
      case Kind::Int: {
        char buf[24];
        len += static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v.as_int()).ptr - buf);
        return;
      }
      case Kind::Float:
        scratch.clear();
        write_float(scratch, v.as_float());
        len += scratch.size();
        return;
      case Kind::Str:
        len += quoted_length_ascii(v.as_str());
        return;
      default:
        break;
    }
    len += 2;  // the brackets
    const size_t n = v.size();
    if (n == 0) return;
    if (v.use_count() > 1 && !open_shared.insert(v.identity()).second)
      throw std::invalid_argument("Circular reference detected");
    len += 2 * (n - 1);  // ", " between items
    Frame f{&v, 0, {}};
    if (v.is_dict()) {
      len += 2 * n;  // ": " after each key
      f.next = static_cast<const Dict&>(v.as_dict()).begin();
    }
    stack.push_back(f);
  };

  count(value);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& c = *f.container;
    if (f.pos == c.size()) {
      if (c.use_count() > 1) open_shared.erase(c.identity());
      stack.pop_back();
      continue;
    }
    const Value* child;
    if (c.is_dict()) {
      len += quoted_length_ascii(f.next->first);
      child = &f.next->second;
      ++f.next;
    } else {
      child = &c.as_list()[f.pos];
    }
    ++f.pos;
    count(*child);  // may push, invalidating `f`
  }
  return len;
}

// ---- parser -------------------------------------------------------------------------

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at s[i] (lead byte >= 0x80), or 0.
size_t valid_utf8_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned c = b(i);
  auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned x = b(k);
    return x >= lo && x <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c == 0xE0) return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
  if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return cont(i + 1) && cont(i + 2) ? 3 : 0;
  if (c == 0xF0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  return 0;
}

// Length of a surrogate's three-byte form at s[i], or 0. A text holds a lone surrogate
// this way, and the writer puts it so into ensure_ascii=False output; the host reads
// such a text back (a str, or bytes with "surrogatepass") as that code point.
size_t surrogate_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  return b(i) == 0xED && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && b(i + 2) >= 0x80 &&
                 b(i + 2) <= 0xBF
             ? 3
             : 0;
}

// An open container. Its finished children wait on the parser's `values_` (lists) or
// `pairs_` (dicts, the last pair's value still being read) from `base` on, so each
// container is made at its final size in one allocation when it closes. An `outer` frame
// stands for a container that a piece of a text begins inside of: opened before the piece,
// its kind is `known` only once an item or its closer shows it.
struct Frame {
  bool is_dict;
  size_t base;
  bool outer = false;
  bool known = true;
};

// What a piece of a text, read on its own, leaves for the join: the items it read for each
// outer container it closed (innermost first), then the containers open at its end
// (`frames`, the outer one it ends in first) with their items as a parser holds them.
struct Piece {
  struct Level {
    bool is_dict;
    std::vector<Value> values;
    std::vector<Dict::Item> pairs;
  };
  std::vector<Level> closed;
  std::vector<Frame> frames;
  std::vector<Value> values;
  std::vector<Dict::Item> pairs;
  bool ended = false;  // the text ended after its last close
};

class Parser {
 public:
  explicit Parser(std::string_view s, size_t start = 0) : s_(s), i_(start) {}

  std::optional<Value> run(std::string* error);
  // Reads the piece from the start position to the end of the text given: `inside`, it
  // begins at an item of a container opened before it; unless `to_end`, it must end right
  // after a comma. False when the piece cannot be read so.
  bool run_piece(bool inside, bool to_end, Piece& out);
  // Carries on from the first piece's state through the others, as if this parser had read
  // them itself; false when they do not fit together as one value.
  bool join(std::vector<Piece>& pieces, Value* result);

 private:
  enum class Read { Failed, Opened, Got };

  bool at(size_t i, char c) const { return i < s_.size() && s_[i] == c; }
  bool starts(size_t i, std::string_view word) const {
    return s_.size() - std::min(i, s_.size()) >= word.size() && s_.substr(i, word.size()) == word;
  }
  void skip_ws() {
    while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
  }
  // Records the first failure, in the host's wording with its line, column and
  // (code point) offset.
  bool fail(const char* msg, size_t pos);
  bool parse_string(std::string& out, std::string_view* plain, bool* unescaped);
  bool parse_number(Value* out);
  // Reads `"key" :` at i_ and opens its pair on `pairs_`.
  bool parse_member_start();
  Value close(const Frame& f);
  // One value at i_ (whitespace skipped): a scalar into `v`, or a container opened.
  Read read_value(Value& v);
  // The item at i_ of an outer container of unknown kind, which it decides: a text and a
  // colon open a member; any other value is read into `v` as an element.
  Read read_first_item(Value& v);
  bool drive(Value* result, Piece* piece, bool to_end);

  std::string_view s_;
  size_t i_ = 0;
  std::string message_;
  std::string scratch_;
  std::string text_;
  std::vector<Frame> stack_;
  std::vector<Value> values_;
  std::vector<Dict::Item> pairs_;
};

bool Parser::fail(const char* msg, size_t pos) {
  size_t cp = 0, line = 1, line_start_cp = 0;
  for (size_t k = 0; k < pos && k < s_.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s_[k]);
    if ((c & 0xC0) == 0x80) continue;
    ++cp;
    if (c == '\n') {
      ++line;
      line_start_cp = cp;
    }
  }
  message_ = msg;
  message_ += ": line " + std::to_string(line) + " column " +
              std::to_string(cp - line_start_cp + 1) + " (char " + std::to_string(cp) + ")";
  return false;
}

// Reads the string literal at i_ (its opening quote). When it holds no escapes, `plain`
// receives a view of the input and `out` is untouched; else `*unescaped` is set and the
// text is in `out`.
bool Parser::parse_string(std::string& out, std::string_view* plain, bool* unescaped) {
  size_t start = i_;
  size_t i = i_ + 1;
  size_t run = i;
  bool copied = false;
  while (true) {
    if (i >= s_.size()) return fail("Unterminated string starting at", start);
    unsigned char c = static_cast<unsigned char>(s_[i]);
    if (c == '"') break;
    if (c >= 0x20 && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0x20) return fail("Invalid control character at", i);
    if (c >= 0x80) {
      size_t len = valid_utf8_at(s_, i);
      if (len == 0) len = surrogate_at(s_, i);
      if (len == 0) return fail("Invalid UTF-8 at", i);
      i += len;
      continue;
    }
    // A backslash escape.
    if (!copied) {
      out.clear();
      copied = true;
    }
    out.append(s_.data() + run, i - run);
    if (i + 1 >= s_.size()) return fail("Unterminated string starting at", start);
    char e = s_[i + 1];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        break;
      default:
        return fail("Invalid \\escape", i);
    }
    if (e != 'u') {
      i += 2;
      run = i;
      continue;
    }
    auto hex4 = [&](size_t k, uint32_t* u) {
      if (k + 4 > s_.size()) return false;
      uint32_t v = 0;
      for (size_t j = k; j < k + 4; ++j) {
        int h = hex_value(s_[j]);
        if (h < 0) return false;
        v = v * 16 + static_cast<uint32_t>(h);
      }
      *u = v;
      return true;
    };
    uint32_t u;
    if (!hex4(i + 2, &u)) return fail("Invalid \\uXXXX escape", i + 1);
    i += 6;
    if (u >= 0xD800 && u <= 0xDBFF && at(i, '\\') && at(i + 1, 'u')) {
      uint32_t low;
      if (!hex4(i + 2, &low)) return fail("Invalid \\uXXXX escape", i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
    }
    // A lone surrogate is kept, three bytes long, as the host keeps it in its text.
    text::append_cp(out, u);
    run = i;
  }
  *unescaped = copied;
  if (copied) {
    out.append(s_.data() + run, i - run);
  } else {
    *plain = s_.substr(start + 1, i - start - 1);
  }
  i_ = i + 1;
  return true;
}

bool Parser::parse_member_start() {
  if (!at(i_, '"')) return fail("Expecting property name enclosed in double quotes", i_);
  std::string_view plain;
  bool unescaped = false;
  if (!parse_string(scratch_, &plain, &unescaped)) return false;
  pairs_.emplace_back(unescaped ? std::move(scratch_) : std::string(plain), Value());
  skip_ws();
  if (!at(i_, ':')) return fail("Expecting ':' delimiter", i_);
  ++i_;
  skip_ws();
  return true;
}

Value Parser::close(const Frame& f) {
  if (f.is_dict) {
    Value v = Value::new_dict();
    Dict& d = v.as_dict();
    d.reserve(pairs_.size() - f.base);
    // put(): a repeated key keeps its first place and takes the later value.
    for (size_t k = f.base; k < pairs_.size(); ++k)
      d.put(std::move(pairs_[k].first), std::move(pairs_[k].second));
    pairs_.resize(f.base);
    return v;
  }
  List items(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(f.base)),
             std::make_move_iterator(values_.end()));
  values_.resize(f.base);
  return Value::new_list(std::move(items));
}

bool Parser::parse_number(Value* out) {
  size_t start = i_;
  size_t i = i_;
  if (at(i, '-')) ++i;
  if (at(i, '0')) {
    ++i;
  } else if (i < s_.size() && s_[i] >= '1' && s_[i] <= '9') {
    while (i < s_.size() && is_digit(s_[i])) ++i;
  } else {
    if (starts(start, "-Infinity")) {
      *out = Value(-HUGE_VAL);
      i_ = start + 9;
      return true;
    }
    return fail("Expecting value", start);
  }
  size_t int_end = i;
  bool is_float = false;
  if (at(i, '.') && i + 1 < s_.size() && is_digit(s_[i + 1])) {
    i += 2;
    while (i < s_.size() && is_digit(s_[i])) ++i;
    is_float = true;
  }
  if (at(i, 'e') || at(i, 'E')) {
    size_t j = i + 1;
    if (at(j, '+') || at(j, '-')) ++j;
    if (j < s_.size() && is_digit(s_[j])) {
      while (j < s_.size() && is_digit(s_[j])) ++j;
      i = j;
      is_float = true;
    }
  }
  const char* b = s_.data() + start;
  const char* e = s_.data() + i;
  i_ = i;
  if (!is_float) {
    int64_t v;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc()) {
      *out = Value(v);
      return true;
    }
    // Beyond int64: the nearest float (the host keeps such integers exact).
  }
  double d;
  auto r = std::from_chars(b, e, d);
  if (r.ec == std::errc()) {
    *out = Value(d);
    return true;
  }
  if (!is_float) return fail("Number out of range", start);
  // Out of range: overflow gives an infinity and underflow a zero, as the host's float()
  // does. The magnitude tells which: where the first significant digit sits.
  const char* m = b + (*b == '-');
  const char* int_stop = s_.data() + int_end;
  long mag = 0;
  const char* q = m;
  while (q < int_stop && *q == '0') ++q;
  if (q < int_stop) {
    mag = int_stop - q;
  } else if (*int_stop == '.') {
    const char* f = int_stop + 1;
    while (f < e && *f == '0') ++f;
    mag = -(f - int_stop - 1);
  }
  const char* x = std::find_if(m, e, [](char c) { return c == 'e' || c == 'E'; });
  long exp = 0;
  if (x < e) {
    const char* xp = x + 1;
    bool neg = *xp == '-';
    if (*xp == '+' || *xp == '-') ++xp;
    for (; xp < e && exp < 100000000; ++xp) exp = exp * 10 + (*xp - '0');
    if (neg) exp = -exp;
  }
  bool negative = *b == '-';
  double big = mag + exp > 0 ? HUGE_VAL : 0.0;
  *out = Value(negative ? -big : big);
  return true;
}

Parser::Read Parser::read_value(Value& v) {
  if (i_ >= s_.size()) {
    fail("Expecting value", i_);
    return Read::Failed;
  }
  char c = s_[i_];
  if (c == '{' || c == '[') {
    bool is_dict = c == '{';
    ++i_;
    skip_ws();
    if (at(i_, is_dict ? '}' : ']')) {
      ++i_;
      v = is_dict ? Value::new_dict() : Value::new_list();
      return Read::Got;
    }
    stack_.push_back({is_dict, is_dict ? pairs_.size() : values_.size()});
    if (is_dict && !parse_member_start()) return Read::Failed;
    return Read::Opened;
  }
  if (c == '"') {
    std::string_view plain;
    bool unescaped = false;
    if (!parse_string(text_, &plain, &unescaped)) return Read::Failed;
    v = unescaped ? Value(std::string(text_)) : Value(plain);
  } else if (c == 'n' && starts(i_, "null")) {
    i_ += 4;
  } else if (c == 't' && starts(i_, "true")) {
    v = Value(true);
    i_ += 4;
  } else if (c == 'f' && starts(i_, "false")) {
    v = Value(false);
    i_ += 5;
  } else if (c == 'N' && starts(i_, "NaN")) {
    v = Value(std::nan(""));
    i_ += 3;
  } else if (c == 'I' && starts(i_, "Infinity")) {
    v = Value(HUGE_VAL);
    i_ += 8;
  } else if (c == '-' || is_digit(c)) {
    if (!parse_number(&v)) return Read::Failed;
  } else {
    fail("Expecting value", i_);
    return Read::Failed;
  }
  return Read::Got;
}

Parser::Read Parser::read_first_item(Value& v) {
  Frame& top = stack_.back();
  top.known = true;
  top.is_dict = false;
  if (!at(i_, '"')) return read_value(v);
  std::string_view plain;
  bool unescaped = false;
  if (!parse_string(text_, &plain, &unescaped)) return Read::Failed;
  size_t after = i_;
  skip_ws();
  if (!at(i_, ':')) {
    i_ = after;
    v = unescaped ? Value(std::string(text_)) : Value(plain);
    return Read::Got;
  }
  top.is_dict = true;
  pairs_.emplace_back(unescaped ? std::move(text_) : std::string(plain), Value());
  ++i_;
  skip_ws();
  return Read::Opened;  // the member's value comes next
}

bool Parser::drive(Value* result, Piece* piece, bool to_end) {
  // An outer level just closed: no value to hand to the level around it.
  bool after_outer_close = false;
  bool first_item = piece != nullptr && !stack_.empty();
  // A piece that is not the last ends right after a comma, where the next one begins.
  bool at_cut = false;
  while (true) {
    Value v;
    Read got;
    if (first_item) {
      first_item = false;
      got = read_first_item(v);
    } else {
      got = read_value(v);
    }
    if (got == Read::Failed) return false;
    if (got == Read::Opened) continue;
    // Hand the value to its container, closing every container that ends here.
    while (true) {
      if (stack_.empty()) {
        skip_ws();
        if (i_ != s_.size()) return fail("Extra data", i_);
        *result = std::move(v);
        return true;
      }
      const Frame top = stack_.back();
      if (!after_outer_close) {
        if (top.is_dict) {
          pairs_.back().second = std::move(v);
        } else {
          values_.push_back(std::move(v));
        }
      }
      after_outer_close = false;
      skip_ws();
      char closer = top.is_dict ? '}' : ']';
      if (at(i_, ',')) {
        size_t comma = i_;
        ++i_;
        skip_ws();
        if (piece && !to_end && i_ == s_.size()) {
          at_cut = true;
          break;
        }
        bool trailing = top.known ? at(i_, closer) : at(i_, '}') || at(i_, ']');
        if (trailing)
          return fail(top.is_dict ? "Illegal trailing comma before end of object"
                                  : "Illegal trailing comma before end of array",
                      comma);
        if (!top.known) {
          first_item = true;
        } else if (top.is_dict && !parse_member_start()) {
          return false;
        }
        break;  // read the next item
      }
      if (top.outer) {
        bool is_dict = at(i_, '}');
        if ((!is_dict && !at(i_, ']')) || (top.known && is_dict != top.is_dict))
          return fail("Expecting ',' delimiter", i_);
        ++i_;
        // The only frame open: every item held belongs to it.
        piece->closed.push_back({is_dict, std::move(values_), std::move(pairs_)});
        values_.clear();
        pairs_.clear();
        stack_.back() = Frame{false, 0, true, false};
        after_outer_close = true;
        if (to_end) {
          skip_ws();
          if (i_ == s_.size()) {
            piece->ended = true;
            piece->frames = stack_;
            return true;
          }
        }
        continue;
      }
      if (!at(i_, closer)) return fail("Expecting ',' delimiter", i_);
      ++i_;
      stack_.pop_back();
      v = close(top);
    }
    if (at_cut) {
      piece->frames = std::move(stack_);
      piece->values = std::move(values_);
      piece->pairs = std::move(pairs_);
      return true;
    }
  }
}

std::optional<Value> Parser::run(std::string* error) {
  if (starts(0, "\xEF\xBB\xBF")) {
    fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", 0);
  } else {
    skip_ws();
    Value v;
    if (drive(&v, nullptr, true)) return v;
  }
  if (error) *error = message_;
  return std::nullopt;
}

bool Parser::run_piece(bool inside, bool to_end, Piece& out) {
  if (inside) {
    stack_.push_back(Frame{false, 0, true, false});
  } else {
    if (starts(0, "\xEF\xBB\xBF")) return false;
    skip_ws();
  }
  Value unused;
  return drive(&unused, &out, to_end) && (to_end ? out.ended : true);
}

bool Parser::join(std::vector<Piece>& pieces, Value* result) {
  auto take = [](auto& into, auto& from) {
    into.insert(into.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
    from.clear();
  };
  stack_ = std::move(pieces[0].frames);
  values_ = std::move(pieces[0].values);
  pairs_ = std::move(pieces[0].pairs);
  bool rooted = false;
  for (size_t k = 1; k < pieces.size(); ++k) {
    Piece& p = pieces[k];
    for (Piece::Level& level : p.closed) {
      if (rooted || stack_.empty() || level.is_dict != stack_.back().is_dict) return false;
      take(values_, level.values);
      take(pairs_, level.pairs);
      const Frame top = stack_.back();
      stack_.pop_back();
      Value v = close(top);
      if (stack_.empty()) {
        *result = std::move(v);
        rooted = true;
      } else if (stack_.back().is_dict) {
        pairs_.back().second = std::move(v);
      } else {
        values_.push_back(std::move(v));
      }
    }
    if (rooted) return p.ended && k + 1 == pieces.size();
    const Frame& outer = p.frames.front();
    if (stack_.empty() || (outer.known && outer.is_dict != stack_.back().is_dict)) return false;
    const size_t values_base = values_.size();
    const size_t pairs_base = pairs_.size();
    take(values_, p.values);
    take(pairs_, p.pairs);
    for (size_t f = 1; f < p.frames.size(); ++f) {
      Frame frame = p.frames[f];
      frame.base += frame.is_dict ? pairs_base : values_base;
      stack_.push_back(frame);
    }
  }
  return false;
}

}  // namespace

namespace {

// Where a piece may begin, at or after `from`: the quote of `,"`, which starts an item
// unless the quote closes a text that ends in a comma (then a comma, colon or closer
// follows it). A wrong guess costs only time: the pieces would not join.
size_t next_cut(std::string_view text, size_t from) {
  for (size_t i = from;; ++i) {
    i = text.find(",\"", i);
    if (i == std::string_view::npos || i + 2 >= text.size()) return std::string_view::npos;
    char next = text[i + 2];
    if (next != ',' && next != ':' && next != '}' && next != ']') return i + 1;
  }
}

}  // namespace

std::optional<Value> json_loads_parallel(std::string_view text, size_t workers, std::string* error,
                                         size_t piece_size) {
  if (piece_size == 0)
    piece_size = std::max<size_t>(JSON_MIN_PIECE, text.size() / (workers * 8 + 1));
  if (workers <= 1 || text.size() < 2 * piece_size) return json_loads(text, error);
  std::vector<size_t> cuts{0};
  for (size_t from = piece_size; from < text.size();) {
    size_t cut = next_cut(text, from);
    if (cut == std::string_view::npos) break;
    cuts.push_back(cut);
    from = cut + piece_size;
  }
  if (cuts.size() < 2) return json_loads(text, error);
  cuts.push_back(text.size());
  const size_t n = cuts.size() - 1;
  std::vector<Piece> pieces(n);
  std::vector<char> read(n, 0);
  parallel_for(n, workers, [&](size_t k) {
    Parser parser(text.substr(0, cuts[k + 1]), cuts[k]);
    read[k] = parser.run_piece(k > 0, k + 1 == n, pieces[k]);
  });
  if (std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; })) {
    Value result;
    if (Parser(text).join(pieces, &result)) return result;
  }
  // Not JSON, or cut where no item begins: the one reading says which, and how.
  pieces.clear();
  return json_loads(text, error);
}

std::optional<Value> json_loads(std::string_view text, std::string* error) {
  return Parser(text).run(error);
}

}  // namespace core
