// A map file as the IR primitives read it: JSON text to the artifact, then the enriched
// map (written as JSON), the skims and the call counts. A missing key or a value of the
// wrong shape is the documented KeyError or TypeError; anything else escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "selvane/enriched.h"
#include "selvane/errors.h"
#include "selvane/skims.h"

namespace {

template <class F>
void documented_failures_only(F&& step) {
  try {
    step();
  } catch (const selvane::KeyError&) {
  } catch (const selvane::TypeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<core::Value> artifact =
      core::json_loads(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!artifact) return 0;
  documented_failures_only([&] {
    core::Value enriched = selvane::parse(*artifact);
    core::JsonOptions options;
    options.ensure_ascii = false;
    core::json_dumps(enriched, options);
  });
  documented_failures_only([&] {
    core::Value none;
    selvane::build_skims(*artifact, &none);
    core::Value candidates = core::Value::new_list();
    selvane::build_skims(*artifact, &candidates, std::nullopt);
  });
  documented_failures_only([&] { selvane::load_call_edges(*artifact); });
  return 0;
}
