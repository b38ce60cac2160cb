#include "strelka2/driver/third_party.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "strelka2/driver/external_calls.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {

core::Value build_third_party(const core::List& results, const core::Value& external_calls) {
  std::set<std::string_view> outside;  // sorted by byte, which is code-point order
  core::List unresolved;
  for (const core::Value& r : results) {
    for (const core::Value& item : list_or_empty(r, "imports")) {
      const core::Value& imp = dict_entry(item, "imports");
      const std::string& source = required_str(imp, "source");
      if (truthy_key(imp, "resolved")) continue;
      if (truthy_key(imp, "local_intent")) {
        if (unresolved.size() < UNRESOLVED_IMPORTS_MAX)
          unresolved.push_back(
              core::Value::new_dict({{"source", core::Value(source)},
                                     {"file", core::Value(required_str(r, "path"))},
                                     {"reason", core::Value("in_repo_target_not_found")}}));
        else
          required_str(r, "path");
      } else {
        outside.insert(source);
      }
    }
  }

  std::unordered_set<std::string_view> tokens;
  for (std::string_view source : outside)
    for_each_ident_token(source, [&](std::string_view t) { tokens.insert(t); });

  std::unordered_map<std::string_view, int64_t> counts;
  if (external_calls.is_dict())
    for (const auto& [scope, entries] : external_calls.as_dict()) {
      if (!entries.is_sequence()) continue;
      for (const core::Value& e : entries.as_list()) {
        if (!e.is_dict()) continue;
        if (const core::Value* kind = e.get("kind");
            kind && kind->is_str() &&
            (kind->as_str() == "unknown" || kind->as_str() == "unresolved"))
          continue;
        const core::Value* name = e.get("name");
        if (!name || !name->is_str()) continue;
        std::string_view text = name->as_str();
        size_t dot = text.find('.');
        if (dot == std::string_view::npos) continue;
        std::string_view root = text.substr(0, dot);
        if (tokens.count(root)) ++counts[root];
      }
    }
  std::vector<std::pair<std::string_view, int64_t>> libs(counts.begin(), counts.end());
  std::sort(libs.begin(), libs.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });

  core::Value table = core::Value::new_dict();
  core::Dict& t = table.as_dict();
  if (!outside.empty()) {
    core::List imports;
    for (std::string_view source : outside) {
      if (imports.size() >= THIRD_PARTY_IMPORTS_MAX) break;
      imports.emplace_back(source);
    }
    t.set("imports", core::Value::new_list(std::move(imports)));
  }
  if (!libs.empty()) {
    core::List rows;
    for (const auto& [root, calls] : libs) {
      if (rows.size() >= THIRD_PARTY_LIBS_MAX) break;
      rows.push_back(
          core::Value::new_dict({{"root", core::Value(root)}, {"calls", core::Value(calls)}}));
    }
    t.set("libraries", core::Value::new_list(std::move(rows)));
  }
  if (!unresolved.empty())
    t.set("unresolved_imports", core::Value::new_list(std::move(unresolved)));
  return table;
}

}  // namespace strelka2
