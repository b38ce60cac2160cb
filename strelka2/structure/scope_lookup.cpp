/*
 * Sweeps the start and end offsets of all items in ascending order and stores, for each stretch
 * between neighbouring offsets, the innermost callable, the innermost other item and the innermost
 * of both. A lookup then only finds its stretch. The index keeps a reference to the flat list and
 * positions in it, so the list must outlive the index and stay unchanged. A separate tree walk
 * pairs receiver variables with their owners.
 */
#include "strelka2/structure/scope_lookup.h"

#include <algorithm>
#include <set>
#include <utility>

namespace strelka2 {

ScopeIndex::ScopeIndex(const ItemList& flat) : flat_(flat) {
  struct Event {
    uint32_t at;
    bool opens;
    int32_t item;
  };
  std::vector<Event> events;
  events.reserve(flat.size() * 2);
  for (size_t i = 0; i < flat.size(); ++i) {
    const Item* it = flat[i];
    if (it->start_byte >= it->end_byte) continue;  // holds no offset
    events.push_back({it->start_byte, true, static_cast<int32_t>(i)});
    events.push_back({it->end_byte, false, static_cast<int32_t>(i)});
  }
  // The order among events at one offset doesn't matter: the loop below applies them all before it
  // records an answer. An item's own two events never share an offset, as empty spans were
  // skipped.
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.at < b.at; });

  // Ordered by span, then by flat-view position: the first element is the answer.
  using Rank = std::pair<uint32_t, int32_t>;
  std::set<Rank> active[3];
  auto rank = [&](int32_t i) {
    return Rank{flat[static_cast<size_t>(i)]->end_byte - flat[static_cast<size_t>(i)]->start_byte,
                i};
  };
  for (size_t e = 0; e < events.size();) {
    uint32_t at = events[e].at;
    for (; e < events.size() && events[e].at == at; ++e) {
      const Event& ev = events[e];
      const Item* it = flat[static_cast<size_t>(ev.item)];
      int kind = it->is_callable() ? 0 : 1;
      if (ev.opens) {
        active[kind].insert(rank(ev.item));
        active[2].insert(rank(ev.item));
      } else {
        active[kind].erase(rank(ev.item));
        active[2].erase(rank(ev.item));
      }
    }
    // Spans 0-100 and 10-20 give bounds 0, 10, 20, 100; the last segment holds no item, so its
    // answers are -1.
    bounds_.push_back(at);
    for (auto& set : active) answers_.push_back(set.empty() ? -1 : set.begin()->second);
  }
}

// An offset equal to a bound belongs to the segment starting there, which makes ends exclusive.
// With bounds 0, 10, 20, 100, offset 15 falls in segment 1.
const Item* ScopeIndex::find(uint32_t offset, int which) const {
  auto it = std::upper_bound(bounds_.begin(), bounds_.end(), offset);
  if (it == bounds_.begin()) return nullptr;
  size_t segment = static_cast<size_t>(it - bounds_.begin()) - 1;
  int32_t i = answers_[segment * 3 + static_cast<size_t>(which)];
  return i < 0 ? nullptr : flat_[static_cast<size_t>(i)];
}

core::Value _collect_recv_scopes(const ItemList& tree) {
  core::Value out = core::Value::new_dict();
  core::Dict& d = out.as_dict();
  // Pre-order with each item's parent; a key met again keeps its place, takes the value.
  std::vector<std::pair<const Item*, const Item*>> stack;
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) stack.emplace_back(*it, nullptr);
  while (!stack.empty()) {
    auto [item, parent] = stack.back();
    stack.pop_back();
    if (parent && item->has(Key::recv) && !item->recv.empty() && !parent->qualified_name.empty())
      d.set(item->qualified_name,
            core::Value::new_tuple({core::Value(item->recv), core::Value(parent->qualified_name)}));
    for (auto c = item->children.rbegin(); c != item->children.rend(); ++c)
      stack.emplace_back(*c, item);
  }
  return out;
}

}  // namespace strelka2
