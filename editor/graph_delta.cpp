#include "editor/graph_delta.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace editor {

namespace {

using core::Value;
using Pair = std::pair<std::string, std::string>;

constexpr std::string_view kModuleEnd = "::<module>";

const Value* field(const Value& map, std::string_view key) {
  return map.is_dict() ? map.get(key) : nullptr;
}

std::set<Pair> edge_pairs(const Value& enriched) {
  std::set<Pair> pairs;
  const Value* edges = field(enriched, "edges");
  if (!edges || !edges->is_sequence()) return pairs;
  for (const Value& e : edges->as_list()) {
    const Value* caller = field(e, "caller");
    const Value* callee = field(e, "callee");
    if (caller && callee && caller->is_str() && callee->is_str())
      pairs.emplace(caller->as_str(), callee->as_str());
  }
  return pairs;
}

std::set<std::string> symbol_ids(const Value& enriched) {
  std::set<std::string> ids;
  const Value* symbols = field(enriched, "symbols");
  if (symbols && symbols->is_dict())
    for (const auto& item : symbols->as_dict()) ids.insert(item.first);
  return ids;
}

std::string rhs_text(const Value& assignment) {
  const Value* rhs = field(assignment, "rhs");
  if (!rhs || rhs->is_none()) return "";
  if (rhs->is_str()) return rhs->as_str();
  return core::json_dumps(*rhs);
}

// Sorted, cut to `cap`, as a list value.
Value capped(std::vector<std::string> items, int64_t cap, bool sort = true) {
  if (sort) std::sort(items.begin(), items.end());
  Value out = Value::new_list();
  const size_t keep = cap < 0 ? 0 : std::min(items.size(), static_cast<size_t>(cap));
  for (size_t i = 0; i < keep; ++i) out.as_list().emplace_back(std::move(items[i]));
  return out;
}

std::vector<std::string> edge_texts(const std::set<Pair>& from, const std::set<Pair>& minus) {
  std::vector<std::string> out;  // a std::set iterates in (caller, callee) order already
  for (const Pair& p : from)
    if (!minus.count(p)) out.push_back(short_id(p.first) + " -> " + short_id(p.second));
  return out;
}

std::vector<std::string> id_texts(const std::set<std::string>& from,
                                  const std::set<std::string>& minus) {
  std::vector<std::string> out;
  for (const std::string& id : from)
    if (!minus.count(id)) out.push_back(short_id(id));
  return out;
}

}  // namespace

std::string short_id(std::string_view id) {
  size_t back = id.rfind('\\');
  if (back != std::string_view::npos) id.remove_prefix(back + 1);
  size_t slash = id.rfind('/');
  if (slash != std::string_view::npos) id.remove_prefix(slash + 1);
  return std::string(id);
}

Value const_values(const Value& enriched) {
  Value out = Value::new_dict();
  const Value* defs = field(enriched, "defs");
  if (!defs || !defs->is_dict()) return out;
  for (const auto& [scope, names] : defs->as_dict()) {
    std::string base;
    if (core::text::endswith(scope, kModuleEnd))
      base = scope.substr(0, scope.size() - kModuleEnd.size());
    else if (scope.find("::css::") != std::string::npos)
      base = scope;
    else
      continue;
    if (!names.is_dict()) continue;
    for (const auto& [name, assignments] : names.as_dict()) {
      if (!assignments.is_sequence() || assignments.as_list().empty()) continue;
      out.as_dict().set(base + "::" + name, Value(rhs_text(assignments.as_list().back())));
    }
  }
  return out;
}

Value static_diff(const Value& before, const Value& after, int64_t cap) {
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  const std::set<Pair> edges_before = edge_pairs(before), edges_after = edge_pairs(after);
  if (auto added = edge_texts(edges_after, edges_before); !added.empty())
    d.set("edges_added", capped(std::move(added), cap, false));
  if (auto removed = edge_texts(edges_before, edges_after); !removed.empty())
    d.set("edges_removed", capped(std::move(removed), cap, false));

  const std::set<std::string> ids_before = symbol_ids(before), ids_after = symbol_ids(after);
  if (auto added = id_texts(ids_after, ids_before); !added.empty())
    d.set("symbols_added", capped(std::move(added), cap));
  if (auto removed = id_texts(ids_before, ids_after); !removed.empty())
    d.set("symbols_removed", capped(std::move(removed), cap));

  const Value consts_before = const_values(before), consts_after = const_values(after);
  const core::Dict &cb = consts_before.as_dict(), &ca = consts_after.as_dict();
  std::vector<std::string> changed, gained, lost;
  for (const auto& [key, value] : cb) {
    const Value* now = ca.find(key);
    if (!now)
      lost.push_back(short_id(key));
    else if (value.as_str() != now->as_str())
      changed.push_back(short_id(key) + ": " + core::text::repr(value.as_str()) + " -> " +
                        core::text::repr(now->as_str()));
  }
  for (const auto& item : ca)
    if (!cb.contains(item.first)) gained.push_back(short_id(item.first));
  if (!changed.empty()) d.set("values_changed", capped(std::move(changed), cap));
  if (!gained.empty()) d.set("constants_added", capped(std::move(gained), cap));
  if (!lost.empty()) d.set("constants_removed", capped(std::move(lost), cap));

  if (d.empty()) d.set("note", Value("no structural change (edit was within existing bodies)"));
  return out;
}

}  // namespace editor
