// A pattern in the host's dialect: translated and compiled (a refused pattern is fine),
// then searched, iterated, substituted and split over a fixed subject. The first byte
// holds the flags.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/regex.h"

namespace {

constexpr std::string_view SUBJECT =
    "def f(x):\n    return x  # note\r\n\tclass A_1(B): pass\n"
    "caf\xc3\xa9 \xce\xa3\xcf\x83 \xe2\x80\xa8 \x1c\x1f \xf0\x9f\x99\x82 x=1.5e-3 [a-z]\n\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const unsigned flags = data[0] & 0x1F;
  std::string_view pattern(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    core::Regex re(pattern, flags);
    if (core::Match m = re.search(SUBJECT)) {
      for (size_t i = 0; i <= m.group_count(); ++i) m.group(i);
    }
    re.fullmatch(SUBJECT);
    size_t found = 0;
    re.finditer(SUBJECT, [&](const core::Match&) { return ++found < 64; });
    re.sub("<\\g<0>>", SUBJECT);
    re.split(SUBJECT, 8);
  } catch (const core::RegexError&) {
  }
  return 0;
}
