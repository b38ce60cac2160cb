// A file's bytes and a pattern as the text search takes them: the bytes decoded and split
// into lines as the map counts them, the pattern compiled in the host's dialect (or, when
// it does not compile, its repaired and escaped forms), and the hits of both search modes,
// each of which must address lines of the text. The first byte holds the mode; the
// pattern runs to the first NUL byte, the file after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/regex.h"
#include "core/text.h"
#include "murvik/index/sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const bool multiline = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return -1;
  std::string_view pattern = rest.substr(0, nul);
  const std::string text = core::text::decode_replace(rest.substr(nul + 1));
  const size_t lines = core::text::split_lf(text).size();
  const unsigned flags = multiline ? core::re::DOTALL : core::re::NONE;
  std::string candidates[] = {std::string(pattern), murvik::repair_unbalanced(pattern),
                              core::regex_escape(pattern)};
  for (const std::string& p : candidates) {
    try {
      core::Regex rx(p, flags);
      for (const murvik::HitSpan& s : murvik::hit_spans(rx, text, multiline)) {
        if (s.first < 1 || s.first > s.last || static_cast<size_t>(s.last) > lines) std::abort();
      }
    } catch (const core::RegexError&) {
    }
  }
  return 0;
}
