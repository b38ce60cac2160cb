/*
 * Small helpers around the parse cache: the directory names a walk leaves out, the stored form of
 * a stat key, and access to the state's `sig2`.
 */
#include "murvik/reanalysis/parse_cache.h"

#include "languages/tables.h"

namespace murvik {

const std::vector<std::string>& live_scan_skip_dirs() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (std::string_view n : languages::DEFAULT_SKIP_DIRS) out.emplace_back(n);
    out.emplace_back(TOLVAR_DIR_NAME);
    return out;
  }();
  return names;
}

core::Value stat_key_value(const core::fs::StatKey& k) {
  return core::Value::new_tuple({core::Value(k.mtime_ns), core::Value(k.size)});
}

bool stat_key_equals(const core::Value* stored, const core::fs::StatKey& k) {
  // Loaded entries can have another shape, so it is checked before the items are read; null, for
  // an unknown file, is a mismatch too.
  if (!stored || !stored->is_sequence() || stored->size() != 2) return false;
  const core::List& items = stored->as_list();
  return items[0].is_int() && items[1].is_int() && items[0].as_int() == k.mtime_ns &&
         items[1].as_int() == k.size;
}

core::Dict& state_sig2(strelka2::IncrementalState& state) {
  core::Dict& extra = state.extra.as_dict();
  core::Value* sig2 = extra.find("sig2");
  if (!sig2 || !sig2->is_dict()) {
    extra.set("sig2", core::Value::new_dict());
    // Looked up again, since the earlier pointer was null or pointed at the value just replaced.
    sig2 = extra.find("sig2");
  }
  return sig2->as_dict();
}

}  // namespace murvik
