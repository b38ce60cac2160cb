// The call tree: the transitive closure of one function's calls (forward) or callers
// (reverse), breadth-first, capped at CALL_TREE_CAP discovered ids, optionally through
// the speculative tier.
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "murvik/index/queries.h"
#include "murvik/index/tables.h"

namespace murvik {

namespace {

using Ids = std::vector<std::string_view>;
using Adjacency = std::unordered_map<std::string_view, Ids>;

// The ids under `id` in a table of id lists (the index's own, or a fresh candidate map).
struct Neighbours {
  const Value* table = nullptr;
  const Adjacency* fresh = nullptr;
  template <class F>
  void each(std::string_view id, F&& f) const {
    // The table wins when set; otherwise fresh is dereferenced unchecked, so one of the two
    // pointers must be set.
    if (table) {
      for (const Value& v : CodeIndex::list_under(*table, id))
        if (v.is_str()) f(std::string_view(v.as_str()));
    } else if (auto it = fresh->find(id); it != fresh->end()) {
      for (std::string_view v : it->second) f(v);
    }
  }
  // Goes through each(), so a list holding nothing but non-string entries counts as empty, just as
  // the walk sees it.
  bool empty_at(std::string_view id) const {
    bool any = false;
    each(id, [&](std::string_view) { any = true; });
    return !any;
  }
};

// Adds to whatever the key already holds. Repeated ids may stay, since the walk skips an id it has
// seen. The views point into the index's own texts, so the index must outlive the map.
void append_table(Adjacency& adj, const Value& table) {
  for (const auto& [key, ids] : table.as_dict()) {
    if (!ids.is_sequence()) continue;
    Ids& into = adj[key];
    for (const Value& v : ids.as_list())
      if (v.is_str()) into.push_back(v.as_str());
  }
}

Adjacency candidate_adjacency(const CodeIndex& ix, bool forward) {
  Adjacency adj;
  if (forward) {
    // Forward, the ids sit inside the candidate entries and have to be gathered per caller, where
    // one caller may have several entries. The reverse tables are already lists of ids and are
    // appended as they are.
    for (const Value& entry : ix.candidate_edges.as_list()) {
      const Value* caller = entry.get("caller");
      const Value* candidates = entry.get("candidates");
      if (!caller || !caller->is_str() || !candidates || !candidates->is_sequence()) continue;
      Ids& into = adj[caller->as_str()];
      for (const Value& v : candidates->as_list())
        if (v.is_str()) into.push_back(v.as_str());
    }
    append_table(adj, ix.dispatch_callees_of);
  } else {
    append_table(adj, ix.candidate_callers_of);
    append_table(adj, ix.dispatch_callers_of);
  }
  return adj;
}

struct Walk {
  std::unordered_map<std::string_view, int64_t> depth;
  std::vector<std::string_view> known;  // the depth map's keys, in insertion order
  std::vector<std::string_view> order;
  bool truncated = false;

  // Grows the closure through the given maps and returns only the ids this call added. It starts
  // from all known ids, so a second pass with more maps also follows the new edges that leave ids
  // found earlier.
  std::vector<std::string_view> pass(const std::vector<Neighbours>& maps) {
    std::vector<std::string_view> discovered;
    std::deque<std::string_view> queue(known.begin(), known.end());
    while (!queue.empty()) {
      std::string_view taken = queue.front();
      queue.pop_front();
      // An id keeps the depth of its first reach: with the root at 0 and a at 1, an id first met
      // from a gets 2.
      int64_t next = depth[taken] + 1;
      for (const Neighbours& map : maps) {
        map.each(taken, [&](std::string_view id) {
          if (depth.count(id)) return;
          // The map also holds the root, so exactly CALL_TREE_CAP ids can be discovered beside it.
          // The flag is set only when an unseen id is turned away, so a closure that just fits is
          // not marked. The return leaves the callback, not the walk.
          if (depth.size() > CALL_TREE_CAP) {
            truncated = true;
            return;
          }
          depth.emplace(id, next);
          known.push_back(id);
          order.push_back(id);
          discovered.push_back(id);
          queue.push_back(id);
        });
      }
    }
    return discovered;
  }
};

}  // namespace

Value call_tree(const CodeIndex& ix, std::string_view name_or_id, std::string_view direction,
                bool include_candidates) {
  Target target = resolve_target(ix, name_or_id);
  if (!target.resolved()) return target.answer;
  bool forward = direction == "forward";
  // Checked after the target, so an unresolved name is answered first even when the direction is
  // wrong too.
  if (!forward && direction != "reverse")
    return Value::new_dict(
        {{"error", Value("direction must be 'forward' (callees) or 'reverse' (callers)")}});
  const std::string& id = target.id();
  Neighbours proven{forward ? &ix.callees_of : &ix.callers_of, nullptr};
  Adjacency candidates;
  if (include_candidates) candidates = candidate_adjacency(ix, forward);
  bool use_candidates = include_candidates && !candidates.empty();
  Neighbours speculative{nullptr, &candidates};

  Walk walk;
  walk.depth.emplace(id, 0);
  walk.known.push_back(id);
  // The proven pass must run alone and first: ids it finds keep their proven depth and stay out of
  // candidate_only.
  walk.pass({proven});
  std::unordered_set<std::string_view> candidate_only;
  // The second pass takes the proven edges as well, so whatever is called by proven calls behind a
  // speculative one is reached too, and is likewise marked "candidate".
  if (use_candidates)
    for (std::string_view found : walk.pass({proven, speculative})) candidate_only.insert(found);

  Value reached = Value::new_list();
  int64_t max_depth = 0;
  for (std::string_view reached_id : walk.order) {
    int64_t d = walk.depth[reached_id];
    // Taken before the node check, so an id without a node gets no row and is not counted, but can
    // still raise max_depth.
    if (d > max_depth) max_depth = d;
    if (!ix.node(reached_id)) continue;
    Value row = ix.brief(reached_id);
    row.as_dict().set("depth", Value(d));
    // A leaf has no edges in the tables this walk used. An id whose neighbours were cut off by the
    // cap is therefore not taken for one.
    bool leaf =
        proven.empty_at(reached_id) && (!use_candidates || speculative.empty_at(reached_id));
    if (leaf) row.as_dict().set("leaf", Value(true));
    if (candidate_only.count(reached_id)) row.as_dict().set("via", Value("candidate"));
    reached.as_list().push_back(std::move(row));
  }

  size_t count = reached.as_list().size();
  Value out = Value::new_dict({{"target", target.brief},
                               {"direction", Value(direction)},
                               {"count", Value(static_cast<int64_t>(count))},
                               {"max_depth", Value(max_depth)},
                               {"reached", reached}});
  if (walk.truncated) {
    out.as_dict().set("truncated", Value(true));
    out.as_dict().set("note", Value("stopped at " + std::to_string(CALL_TREE_CAP) +
                                    " nodes -- the real closure is larger"));
  } else if (count == 0) {
    out.as_dict().set("note", Value(forward ? "nothing here calls out to in-repo code (a sink)"
                                            : "nothing in-repo calls this (an entry point / "
                                              "dead code)"));
  }
  return out;
}

}  // namespace murvik
