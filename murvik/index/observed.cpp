// Stamps of the last traced run on the nodes it reached.
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"

namespace murvik {

// Stamps left by the previous run are erased first, so a node the new run misses loses its mark.
// `touched` may be null; otherwise it gets the old ids, then the new ones.
void CodeIndex::apply_observed(const Value& merged, std::vector<std::string>* touched) {
  for (const std::string& id : observed_) {
    if (const Value* meta = node(id)) meta->as_dict().erase("observed");
    if (touched) touched->push_back(id);
  }
  observed_ = {};
  // This check follows the clearing, so a `merged` that is no map throws with the old stamps
  // already gone.
  if (!merged.is_dict()) throw selvane::TypeError("merged must be a map");
  constexpr std::pair<std::string_view, std::string_view> kinds[] = {{"collapsed", "collapse"},
                                                                     {"dynamic", "dynamic"}};
  // Order matters: a callee under both kinds ends with the reason "dynamic".
  for (const auto& [member, reason] : kinds) {
    const Value* edges_seen = tables::get(merged, member);
    if (!edges_seen) continue;
    for (const Value& e : tables::list(*edges_seen, member)) {
      const Value& callee = tables::require(e, "callee");
      if (!callee.is_str()) continue;
      const Value* meta = node(callee.as_str());
      if (!meta) continue;
      meta->as_dict().set("observed", Value::new_dict({{"reason", Value(reason)}}));
      if (observed_.add(callee.as_str()) && touched) touched->push_back(callee.as_str());
    }
  }
}

}  // namespace murvik
