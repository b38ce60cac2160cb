#include "editor/graph_delta.h"

#include <algorithm>
#include <bitset>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace editor {

namespace {

using core::Value;
// Views into the enriched maps, which outlive a diff.
using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::string_view kModuleEnd = "::<module>";
constexpr std::string_view kCss = "::css::";

const Value* field(const Value& map, std::string_view key) {
  return map.is_dict() ? map.get(key) : nullptr;
}

template <class T>
void sort_unique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The items of `from` that `minus` lacks; both sorted and without repeats.
template <class T>
std::vector<T> without(const std::vector<T>& from, const std::vector<T>& minus) {
  std::vector<T> out;
  std::set_difference(from.begin(), from.end(), minus.begin(), minus.end(),
                      std::back_inserter(out));
  return out;
}

// The maps of a write differ in a few files and share the rest, mostly as the very same
// objects in the same order. Each table is cut to the run between its longest common head
// and tail, and only that run is looked at item by item.
struct Middle {
  size_t head = 0;  // items before the run, on both sides
  size_t tail = 0;  // items after it, on both sides
};

template <class Eq>
Middle common_ends(size_t na, size_t nb, Eq&& eq) {
  Middle m;
  const size_t n = std::min(na, nb);
  while (m.head < n && eq(m.head, m.head)) ++m.head;
  while (m.head + m.tail < n && eq(na - 1 - m.tail, nb - 1 - m.tail)) ++m.tail;
  return m;
}

const core::List* list_field(const Value& map, std::string_view key) {
  const Value* v = field(map, key);
  return v && v->is_sequence() ? &v->as_list() : nullptr;
}

const core::Dict* dict_field(const Value& map, std::string_view key) {
  const Value* v = field(map, key);
  return v && v->is_dict() ? &v->as_dict() : nullptr;
}

std::vector<const core::Dict::Item*> items_of(const core::Dict* d) {
  std::vector<const core::Dict::Item*> out;
  if (!d) return out;
  out.reserve(d->size());
  for (const auto& item : *d) out.push_back(&item);
  return out;
}

// ---- edges ---------------------------------------------------------------------------

bool pair_of(const Value& row, Pair& out) {
  const Value* caller = field(row, "caller");
  const Value* callee = field(row, "callee");
  if (!caller || !callee || !caller->is_str() || !callee->is_str()) return false;
  out = {caller->as_str(), callee->as_str()};
  return true;
}

bool same_pair(const Value& a, const Value& b) {
  if (a.is(b)) return true;
  Pair pa, pb;
  const bool ha = pair_of(a, pa), hb = pair_of(b, pb);
  return ha == hb && (!ha || pa == pb);
}

// A cheap sieve over (caller, callee) lengths before a pair is searched for.
class LengthSieve {
 public:
  void add(const Pair& p) { bits_.set(slot(p)); }
  bool may_hold(const Pair& p) const { return bits_.test(slot(p)); }

 private:
  static size_t slot(const Pair& p) { return (p.first.size() * 131 + p.second.size()) & 4095; }
  std::bitset<4096> bits_;
};

// The pairs on `after` only and on `before` only, each sorted.
void edge_changes(const Value& before, const Value& after, std::vector<Pair>& added,
                  std::vector<Pair>& removed) {
  static const core::List kNone;
  const core::List* lb = list_field(before, "edges");
  const core::List* la = list_field(after, "edges");
  const core::List& eb = lb ? *lb : kNone;
  const core::List& ea = la ? *la : kNone;
  const Middle m = common_ends(ea.size(), eb.size(),
                               [&](size_t i, size_t j) { return same_pair(ea[i], eb[j]); });
  std::vector<Pair> in_a, in_b;
  Pair p;
  for (size_t i = m.head; i + m.tail < ea.size(); ++i)
    if (pair_of(ea[i], p)) in_a.push_back(p);
  for (size_t i = m.head; i + m.tail < eb.size(); ++i)
    if (pair_of(eb[i], p)) in_b.push_back(p);
  sort_unique(in_a);
  sort_unique(in_b);
  added = without(in_a, in_b);
  removed = without(in_b, in_a);
  if (added.empty() && removed.empty()) return;

  // A pair may also stand in a row of the common ends (a pair has as many rows as it
  // has call sites), which both sides hold.
  std::vector<Pair> wanted;
  std::merge(added.begin(), added.end(), removed.begin(), removed.end(),
             std::back_inserter(wanted));
  LengthSieve sieve;
  for (const Pair& w : wanted) sieve.add(w);
  std::vector<Pair> shared;
  auto look = [&](size_t i) {
    if (pair_of(ea[i], p) && sieve.may_hold(p) &&
        std::binary_search(wanted.begin(), wanted.end(), p))
      shared.push_back(p);
  };
  for (size_t i = 0; i < m.head; ++i) look(i);
  for (size_t i = ea.size() - m.tail; i < ea.size(); ++i) look(i);
  if (shared.empty()) return;
  sort_unique(shared);
  added = without(added, shared);
  removed = without(removed, shared);
}

std::vector<std::string> edge_texts(const std::vector<Pair>& pairs, int64_t cap) {
  std::vector<std::string> out;  // in (caller, callee) order; the rest is cut anyway
  const size_t keep = cap < 0 ? 0 : std::min(pairs.size(), static_cast<size_t>(cap));
  for (size_t i = 0; i < keep; ++i)
    out.push_back(short_id(pairs[i].first) + " -> " + short_id(pairs[i].second));
  return out;
}

// ---- symbols -------------------------------------------------------------------------

void symbol_changes(const Value& before, const Value& after, std::vector<std::string>& added,
                    std::vector<std::string>& removed) {
  const core::Dict* db = dict_field(before, "symbols");
  const core::Dict* da = dict_field(after, "symbols");
  const auto ib = items_of(db), ia = items_of(da);
  const Middle m = common_ends(ia.size(), ib.size(),
                               [&](size_t i, size_t j) { return ia[i]->first == ib[j]->first; });
  for (size_t i = m.head; i + m.tail < ia.size(); ++i)
    if (!db || !db->contains(ia[i]->first)) added.push_back(short_id(ia[i]->first));
  for (size_t i = m.head; i + m.tail < ib.size(); ++i)
    if (!da || !da->contains(ib[i]->first)) removed.push_back(short_id(ib[i]->first));
}

// ---- constants -----------------------------------------------------------------------

// The part of a scope's constant keys before "::name"; false for a scope that gives none.
bool const_base(std::string_view scope, std::string_view& base) {
  if (core::text::endswith(scope, kModuleEnd)) {
    base = scope.substr(0, scope.size() - kModuleEnd.size());
    return true;
  }
  if (scope.find(kCss) != std::string_view::npos) {
    base = scope;
    return true;
  }
  return false;
}

// The assignment whose text a name's constant takes: the last one; none for no list.
const Value* last_assignment(const Value& assignments) {
  if (!assignments.is_sequence() || assignments.as_list().empty()) return nullptr;
  return &assignments.as_list().back();
}

std::string rhs_text(const Value& assignment) {
  const Value* rhs = field(assignment, "rhs");
  if (!rhs || rhs->is_none()) return "";
  if (rhs->is_str()) return rhs->as_str();
  return core::json_dumps(*rhs);
}

bool same_text(const Value* a, const Value* b) { return a->is(*b) || rhs_text(*a) == rhs_text(*b); }

// Whether two scopes of one name give the same constants with the same texts.
bool same_constants(const Value& a, const Value& b) {
  if (a.is(b)) return true;
  if (!a.is_dict() || !b.is_dict()) return !a.is_dict() && !b.is_dict();
  const core::Dict &da = a.as_dict(), &db = b.as_dict();
  if (da.size() != db.size()) return false;
  for (auto x = da.begin(), y = db.begin(); x != da.end(); ++x, ++y) {
    if (x->first != y->first) return false;
    const Value *lx = last_assignment(x->second), *ly = last_assignment(y->second);
    if (!lx != !ly || (lx && !same_text(lx, ly))) return false;
  }
  return true;
}

bool same_scope(const core::Dict::Item& a, const core::Dict::Item& b) {
  if (a.first != b.first) return false;
  std::string_view base;
  return !const_base(a.first, base) || same_constants(a.second, b.second);
}

void add_keys(std::unordered_set<std::string>& keys, const core::Dict::Item& scope) {
  std::string_view base;
  if (!const_base(scope.first, base) || !scope.second.is_dict()) return;
  for (const auto& [name, assignments] : scope.second.as_dict())
    if (last_assignment(assignments)) {
      std::string key(base);
      key.append("::").append(name);
      keys.insert(std::move(key));
    }
}

// Looks up the assignment that gives `key` its value in `defs`, over every split of the
// key into a base and a name. False when two scopes give it: then only the order of the
// whole table decides.
bool const_of(const core::Dict* defs, std::string_view key, const Value*& out) {
  out = nullptr;
  if (!defs) return true;
  int found = 0;
  auto take = [&](const Value* names, std::string_view name) {
    if (!names || !names->is_dict()) return;
    const Value* assignments = names->as_dict().find(name);
    if (const Value* last = assignments ? last_assignment(*assignments) : nullptr) {
      out = last;
      ++found;
    }
  };
  std::string scope;
  for (size_t i = key.find("::"); i != std::string_view::npos; i = key.find("::", i + 1)) {
    const std::string_view base = key.substr(0, i), name = key.substr(i + 2);
    scope.assign(base).append(kModuleEnd);
    take(defs->find(scope), name);
    if (base.find(kCss) != std::string_view::npos && !core::text::endswith(base, kModuleEnd))
      take(defs->find(base), name);
  }
  return found <= 1;
}

struct ConstChanges {
  std::vector<std::string> changed, gained, lost;
};

std::string change_text(std::string_view key, const std::string& was, const std::string& now) {
  return short_id(key) + ": " + core::text::repr(was) + " -> " + core::text::repr(now);
}

// Every constant of both maps, compared.
ConstChanges all_const_changes(const Value& before, const Value& after) {
  ConstChanges c;
  const Value consts_before = const_values(before), consts_after = const_values(after);
  const core::Dict &cb = consts_before.as_dict(), &ca = consts_after.as_dict();
  for (const auto& [key, value] : cb) {
    const Value* now = ca.find(key);
    if (!now)
      c.lost.push_back(short_id(key));
    else if (value.as_str() != now->as_str())
      c.changed.push_back(change_text(key, value.as_str(), now->as_str()));
  }
  for (const auto& item : ca)
    if (!cb.contains(item.first)) c.gained.push_back(short_id(item.first));
  return c;
}

ConstChanges const_changes(const Value& before, const Value& after) {
  const core::Dict* db = dict_field(before, "defs");
  const core::Dict* da = dict_field(after, "defs");
  const auto ib = items_of(db), ia = items_of(da);
  const Middle m = common_ends(ia.size(), ib.size(),
                               [&](size_t i, size_t j) { return same_scope(*ia[i], *ib[j]); });
  // Only a key that a scope of the run gives can have another value now.
  std::unordered_set<std::string> keys;
  for (size_t i = m.head; i + m.tail < ia.size(); ++i) add_keys(keys, *ia[i]);
  for (size_t i = m.head; i + m.tail < ib.size(); ++i) add_keys(keys, *ib[i]);
  ConstChanges c;
  for (const std::string& key : keys) {
    const Value *was = nullptr, *now = nullptr;
    if (!const_of(db, key, was) || !const_of(da, key, now)) return all_const_changes(before, after);
    if (was && !now) {
      c.lost.push_back(short_id(key));
    } else if (now && !was) {
      c.gained.push_back(short_id(key));
    } else if (was && now && !was->is(*now)) {
      std::string a = rhs_text(*was), b = rhs_text(*now);
      if (a != b) c.changed.push_back(change_text(key, a, b));
    }
  }
  return c;
}

// Sorted, cut to `cap`, as a list value.
Value capped(std::vector<std::string> items, int64_t cap, bool sort = true) {
  if (sort) std::sort(items.begin(), items.end());
  Value out = Value::new_list();
  const size_t keep = cap < 0 ? 0 : std::min(items.size(), static_cast<size_t>(cap));
  for (size_t i = 0; i < keep; ++i) out.as_list().emplace_back(std::move(items[i]));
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
  std::vector<Pair> edges_added, edges_removed;
  edge_changes(before, after, edges_added, edges_removed);
  if (!edges_added.empty()) d.set("edges_added", capped(edge_texts(edges_added, cap), cap, false));
  if (!edges_removed.empty())
    d.set("edges_removed", capped(edge_texts(edges_removed, cap), cap, false));

  std::vector<std::string> symbols_added, symbols_removed;
  symbol_changes(before, after, symbols_added, symbols_removed);
  if (!symbols_added.empty()) d.set("symbols_added", capped(std::move(symbols_added), cap));
  if (!symbols_removed.empty()) d.set("symbols_removed", capped(std::move(symbols_removed), cap));

  ConstChanges c = const_changes(before, after);
  if (!c.changed.empty()) d.set("values_changed", capped(std::move(c.changed), cap));
  if (!c.gained.empty()) d.set("constants_added", capped(std::move(c.gained), cap));
  if (!c.lost.empty()) d.set("constants_removed", capped(std::move(c.lost), cap));

  if (d.empty()) d.set("note", Value("no structural change (edit was within existing bodies)"));
  return out;
}

}  // namespace editor
