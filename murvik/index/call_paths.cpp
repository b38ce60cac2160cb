// Call paths: the shortest proven call chain between two symbols (forward, then reverse,
// then over calls taken either way) and the data along each hop.
#include <deque>
#include <optional>
#include <unordered_map>

#include "core/text.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/split_args.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

using Chain = std::vector<std::string_view>;

// Breadth-first; each id keeps the parent it was first reached from, so among equally
// short chains the one met first in list order wins. `neighbours(id, f)` calls f for each.
template <class Neighbours>
std::optional<Chain> bfs(std::string_view src, std::string_view dst, Neighbours&& neighbours) {
  // Doubles as the visited set. The source maps to no parent, which is what ends the walk back
  // below. Keys are views, so the id texts must outlive the search.
  std::unordered_map<std::string_view, std::optional<std::string_view>> parent;
  parent.reserve(1024);
  parent.emplace(src, std::nullopt);
  std::deque<std::string_view> queue{src};
  while (!queue.empty()) {
    std::string_view id = queue.front();
    queue.pop_front();
    // The target's parent was fixed when it was queued, so stopping here loses nothing.
    if (id == dst) break;
    neighbours(id, [&](std::string_view next) {
      // The insert fails for an id already seen, which keeps its first parent and makes cycles
      // end.
      if (parent.emplace(next, id).second) queue.push_back(next);
    });
  }
  auto it = parent.find(dst);
  if (it == parent.end()) return std::nullopt;
  Chain chain{dst};
  // Climbs from the target to the source, so for a to b to c it collects c, b, a, and the return
  // reverses that. When source and target are equal the chain is that single id.
  for (auto p = it->second; p; p = parent[*p]) chain.push_back(*p);
  return Chain(chain.rbegin(), chain.rend());
}

template <class F>
void each_in(const Value& table, std::string_view id, F&& f) {
  for (const Value& v : CodeIndex::list_under(table, id))
    if (v.is_str()) f(v.as_str());
}

// Describes one step of a chain: both briefs, every recorded call site, and a parameter binding
// worked out from the first site alone.
Value hop(const CodeIndex& ix, std::string_view first, std::string_view second) {
  // The key is ordered, caller first. In an undirected chain a step may run from callee to caller;
  // unless calls in that direction are recorded too, its list of calls stays empty.
  const Value* sites = ix.edge_sites.find(StrPairView{first, second});
  Value calls = Value::new_list();
  if (sites && sites->is_sequence()) {
    for (const Value& site : sites->as_list()) {
      const Value* line = get(site, "line");
      const Value* args = get(site, "args");
      calls.as_list().push_back(
          Value::new_dict({{"line", line ? *line : Value()}, {"args", args ? *args : Value("")}}));
    }
  }
  Value out =
      Value::new_dict({{"from", ix.brief(first)}, {"to", ix.brief(second)}, {"calls", calls}});
  const Value* meta = ix.node(second);
  const Value* params = meta ? get(*meta, "parameters") : nullptr;
  // A non-empty list of calls also proves that sites is set and has a first element, which the
  // next statement relies on.
  if (!params || params->is_none() || calls.as_list().empty()) return out;
  const Value* args = get(sites->as_list()[0], "args");
  std::vector<std::string> pieces =
      selvane::split_top_level_args(args ? selvane::value_text(*args) : "");
  std::vector<Value> names;
  if (params->is_sequence()) names.assign(params->as_list().begin(), params->as_list().end());
  if (!names.empty()) {
    std::string first_name = selvane::value_text(names[0]);
    // The receiver is dropped because the call's argument text does not list it. Cutting at "="
    // first also recognises a receiver written with a default.
    std::string_view head = core::text::strip(core::text::partition(first_name, "=").head);
    if (head == "self" || head == "cls") names.erase(names.begin());
  }
  // More arguments than parameters cannot be paired by position, so binds is left out altogether.
  // Fewer are fine: the remaining parameters simply do not appear.
  if (pieces.empty() || pieces.size() > names.size()) return out;
  Value binds = Value::new_dict();
  // Keys are the full parameter texts: parameters self, a, b=0 with arguments p, q give a bound to
  // p and "b=0" bound to q.
  for (size_t i = 0; i < pieces.size(); ++i)
    binds.as_dict().set(selvane::value_text(names[i]), Value(pieces[i]));
  out.as_dict().set("binds", std::move(binds));
  return out;
}

}  // namespace

Value trace_path(const CodeIndex& ix, std::string_view from_name_or_id,
                 std::string_view to_name_or_id) {
  Target from = resolve_target(ix, from_name_or_id);
  if (!from.resolved()) {
    // Any other unresolved answer goes back as it is. An ambiguous one is filed under a new key
    // that tells the caller which of the two ends to narrow down.
    if (!CodeIndex::is_ambiguous(from.answer)) return from.answer;
    return Value::new_dict({{"ambiguous_from", *from.answer.get("ambiguous")}});
  }
  Target to = resolve_target(ix, to_name_or_id);
  if (!to.resolved()) {
    if (!CodeIndex::is_ambiguous(to.answer)) return to.answer;
    return Value::new_dict({{"ambiguous_to", *to.answer.get("ambiguous")}});
  }
  std::string_view start = from.id();
  std::string_view goal = to.id();
  auto down = [&](std::string_view id, auto&& f) { each_in(ix.callees_of, id, f); };
  std::string_view direction = "forward";
  std::optional<Chain> chain = bfs(start, goal, down);
  if (!chain) {
    direction = "reverse";
    // Swaps the ends but still follows callees, so the path starts at the "to" symbol and each hop
    // still reads caller to callee.
    chain = bfs(goal, start, down);
  }
  if (!chain) {
    // Callees, then callers: the undirected lists, read in place rather than rebuilt.
    direction = "undirected";
    chain =
        bfs(start, goal, [&](std::string_view id, const std::function<void(std::string_view)>& f) {
          each_in(ix.callees_of, id, f);
          each_in(ix.callers_of, id, f);
        });
  }
  if (!chain)
    return Value::new_dict({{"path", Value()}, {"note", Value("no connecting call chain found")}});

  Value path = Value::new_list();
  for (std::string_view id : *chain) path.as_list().push_back(ix.brief(id));
  Value hops = Value::new_list();
  // A chain of one id, when both names resolve to the same symbol, gives an empty list of hops.
  for (size_t i = 0; i + 1 < chain->size(); ++i)
    hops.as_list().push_back(hop(ix, (*chain)[i], (*chain)[i + 1]));
  Value out = Value::new_dict({{"path", path}, {"hops", hops}, {"direction", Value(direction)}});
  if (direction == "undirected")
    out.as_dict().set("note", Value("no directed call chain in either direction -- these are only "
                                    "CONNECTED (share intermediate calls), not a caller->callee "
                                    "flow"));
  return out;
}

}  // namespace murvik
