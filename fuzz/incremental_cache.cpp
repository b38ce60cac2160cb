// The re-analysis's parse cache as read from disk once opened (a plain JSON file is
// read as it is): JSON text to the packed value, unpacked (any doubt is a miss), and a
// cache that unpacks is packed and written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "murvik/reanalysis/persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<core::Value> packed =
      core::json_loads(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!packed) return 0;
  std::shared_ptr<murvik::ParseCache> cache = murvik::unpack_incremental_cache(*packed);
  if (cache) core::json_dumps(murvik::pack_incremental_cache(*cache));
  return 0;
}
