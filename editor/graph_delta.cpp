#include "editor/graph_delta.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace editor {

namespace {

using core::Value;
// Views into the enriched maps, which outlive a diff; sorted and without repeats, so they
// iterate as an ordered set of the texts would, and two are compared in one merge.
using Pair = std::pair<std::string_view, std::string_view>;
template <class T>
using Sorted = std::vector<T>;

template <class T>
void sort_unique(Sorted<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

constexpr std::string_view kModuleEnd = "::<module>";

const Value* field(const Value& map, std::string_view key) {
  return map.is_dict() ? map.get(key) : nullptr;
}

Sorted<Pair> edge_pairs(const Value& enriched) {
  Sorted<Pair> pairs;
  const Value* edges = field(enriched, "edges");
  if (!edges || !edges->is_sequence()) return pairs;
  pairs.reserve(edges->as_list().size());
  for (const Value& e : edges->as_list()) {
    const Value* caller = field(e, "caller");
    const Value* callee = field(e, "callee");
    if (caller && callee && caller->is_str() && callee->is_str())
      pairs.emplace_back(caller->as_str(), callee->as_str());
  }
  sort_unique(pairs);
  return pairs;
}

Sorted<std::string_view> symbol_ids(const Value& enriched) {
  Sorted<std::string_view> ids;
  const Value* symbols = field(enriched, "symbols");
  if (symbols && symbols->is_dict()) {
    ids.reserve(symbols->as_dict().size());
    for (const auto& item : symbols->as_dict()) ids.emplace_back(item.first);
  }
  sort_unique(ids);
  return ids;
}

// The items of `from` that `minus` lacks, in order.
template <class T>
Sorted<T> without(const Sorted<T>& from, const Sorted<T>& minus) {
  Sorted<T> out;
  std::set_difference(from.begin(), from.end(), minus.begin(), minus.end(),
                      std::back_inserter(out));
  return out;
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

std::vector<std::string> edge_texts(const Sorted<Pair>& from, const Sorted<Pair>& minus) {
  std::vector<std::string> out;  // in (caller, callee) order
  for (const Pair& p : without(from, minus))
    out.push_back(short_id(p.first) + " -> " + short_id(p.second));
  return out;
}

std::vector<std::string> id_texts(const Sorted<std::string_view>& from,
                                  const Sorted<std::string_view>& minus) {
  std::vector<std::string> out;
  for (std::string_view id : without(from, minus)) out.push_back(short_id(id));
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
  const Sorted<Pair> edges_before = edge_pairs(before), edges_after = edge_pairs(after);
  if (auto added = edge_texts(edges_after, edges_before); !added.empty())
    d.set("edges_added", capped(std::move(added), cap, false));
  if (auto removed = edge_texts(edges_before, edges_after); !removed.empty())
    d.set("edges_removed", capped(std::move(removed), cap, false));

  const Sorted<std::string_view> ids_before = symbol_ids(before), ids_after = symbol_ids(after);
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
