#include "selvane/split_args.h"

#include "core/text.h"

namespace selvane {

// The characters that matter are all ASCII, so the scan runs over bytes: a UTF-8
// sequence never contains an ASCII byte, and an escaped multi-byte character is copied
// whole either way.
std::vector<std::string> split_top_level_args(std::string_view arg_text) {
  std::vector<std::string> args;
  long depth = 0;
  char quote = 0;
  size_t start = 0;  // the piece being collected is arg_text[start, i)
  size_t i = 0;
  const size_t n = arg_text.size();
  auto finish = [&](size_t end) {
    args.emplace_back(core::text::strip(arg_text.substr(start, end - start)));
  };
  while (i < n) {
    char ch = arg_text[i];
    if (quote) {
      if (ch == '\\' && i + 1 < n) {
        i += 2;
        continue;
      }
      if (ch == quote) quote = 0;
      ++i;
      continue;
    }
    switch (ch) {
      case '"':
      case '\'':
      case '`':
        quote = ch;
        break;
      case '(':
      case '[':
      case '{':
        ++depth;
        break;
      case ')':
      case ']':
      case '}':
        --depth;
        break;
      case ',':
        if (depth == 0) {
          finish(i);
          start = i + 1;
        }
        break;
      default:
        break;
    }
    ++i;
  }
  std::string_view last = core::text::strip(arg_text.substr(start));
  if (!last.empty()) args.emplace_back(last);
  return args;
}

}  // namespace selvane
