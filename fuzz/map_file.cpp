// One source file through the map compiler's per-file analysis (parse, collectors,
// structure tree, scope attribution) and the JSON writer. The first byte picks the
// suffix, so one corpus covers every language; ".h" also runs the C++ sniff.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "strelka2/structure/analyze_file.h"

namespace {

constexpr std::array<std::string_view, 12> SUFFIXES = {
    ".py", ".js", ".ts", ".tsx", ".go", ".rs", ".java", ".c", ".cpp", ".rb", ".cs", ".h"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const std::string path = std::string("f") + std::string(SUFFIXES[data[0] % SUFFIXES.size()]);
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  strelka2::FileAnalysis a = strelka2::analyze_source(path, std::move(bytes), path);
  if (!a.record.is_none()) core::json_dumps(a.record, core::JsonOptions::compact(false));
  return 0;
}
