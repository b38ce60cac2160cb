// One file through the web anchor index: its text as the reader makes it, the file's web
// IR under the file's scan budget (markup, style sheets, scripts, or the web text inside
// Python strings), then the cascade and the anchors over a one-file project. The first
// byte picks the kind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "tresk/analyze.h"

namespace {

constexpr std::array<std::string_view, 4> PATHS = {"f.html", "f.css", "f.js", "f.py"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const std::string_view path = PATHS[data[0] % PATHS.size()];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text =
      core::text::is_valid_utf8(bytes) ? std::string(bytes) : core::text::decode_replace(bytes);
  if (text.find('\r') != std::string::npos) text = core::text::universal_newlines(text);
  tresk::FileOutcome outcome = tresk::analyze_read_file(path, text);
  core::Value ir = std::move(outcome.ir);
  if (ir.is_none()) return 0;
  core::Value files = core::Value::new_dict({{std::string(path), ir}});
  core::json_dumps(tresk::make_artifact("/project", files), core::JsonOptions::compact(false));
  return 0;
}
