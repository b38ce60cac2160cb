#include "core/uid_tags.h"

#include <utf8proc.h>

namespace core {
namespace {

bool is_tag_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Length of one decimal digit at `pos` (the host's \d: any Unicode decimal digit), or 0.
size_t digit_len(std::string_view s, size_t pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return (c >= '0' && c <= '9') ? 1 : 0;
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0) return 0;
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_ND ? static_cast<size_t>(n) : 0;
}

bool is_kind_word(std::string_view w) {
  for (std::string_view k : UID_TAG_KINDS)
    if (k == w) return true;
  return false;
}

// End of the tag that starts with the '#' at `pos`, or `pos` when none starts there.
size_t tag_end(std::string_view s, size_t pos) {
  size_t j = pos + 1;
  while (j < s.size() && is_tag_letter(s[j])) ++j;
  if (!is_kind_word(s.substr(pos + 1, j - pos - 1))) return pos;
  // The "$hex" form is tried first; without a hex digit after it the "$" stays.
  if (j + 1 < s.size() && s[j] == '$' && is_lower_hex(s[j + 1])) {
    j += 2;
    while (j < s.size() && is_lower_hex(s[j])) ++j;
    return j;
  }
  while (j < s.size()) {
    size_t n = digit_len(s, j);
    if (n == 0) break;
    j += n;
  }
  return j;
}

}  // namespace

void strip_uid_tags_to(std::string& out, std::string_view name) {
  size_t copied = 0;
  size_t pos = name.find('#');
  while (pos != std::string_view::npos) {
    size_t end = tag_end(name, pos);
    if (end == pos) {
      pos = name.find('#', pos + 1);
      continue;
    }
    out.append(name, copied, pos - copied);
    copied = end;
    pos = name.find('#', end);
  }
  out.append(name, copied, std::string_view::npos);
}

std::string strip_uid_tags(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  strip_uid_tags_to(out, name);
  return out;
}

bool has_uid_tag(std::string_view name) {
  for (size_t pos = name.find('#'); pos != std::string_view::npos; pos = name.find('#', pos + 1)) {
    if (tag_end(name, pos) != pos) return true;
  }
  return false;
}

}  // namespace core
