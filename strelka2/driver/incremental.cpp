#include "strelka2/driver/incremental.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/workers.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/driver/incremental_ancestry.h"
#include "strelka2/driver/incremental_tables.h"
#include "strelka2/driver/third_party.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/scope_tables.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {
namespace {

[[noreturn]] void missing_entry(std::string_view key) {
  throw RecordError(RecordError::Kind::missing_key, std::string(key),
                    "no entry for '" + std::string(key) + "'");
}

const core::Value& pristine_of(const core::Dict& pristine_by_path, std::string_view key) {
  const core::Value* r = pristine_by_path.find(key);
  if (!r) missing_entry(key);
  return *r;
}

ImportSig import_signature(const core::Value& record) {
  ImportSig sig;
  for (const core::Value& item : list_or_empty(record, "imports")) {
    std::vector<std::string>& paths = sig.emplace_back();
    for (const core::Value& p : list_or_empty(dict_entry(item, "imports"), "resolved"))
      paths.push_back(str_entry(p, "resolved"));
  }
  return sig;
}

// The touched cohorts: C and C++ as one, Ruby, Rust.
class Cohorts {
 public:
  void touch(std::string_view lang) {
    if (int c = cohort(lang); c >= 0) touched_[c] = true;
  }
  bool touched(std::string_view lang) const {
    int c = cohort(lang);
    return c >= 0 && touched_[c];
  }

 private:
  static int cohort(std::string_view lang) {
    if (lang == "c" || lang == "cpp") return 0;
    if (lang == "ruby") return 1;
    if (lang == "rust") return 2;
    return -1;
  }
  bool touched_[3] = {false, false, false};
};

// A member entry gives the name after its last "|", a definition entry the name after
// its first ":" (a name holding "::" keeps it).
std::string_view bare_of_tagged(std::string_view entry) {
  if (size_t bar = entry.rfind('|'); bar != std::string_view::npos) return entry.substr(bar + 1);
  size_t colon = entry.find(':');
  return colon == std::string_view::npos ? entry : entry.substr(colon + 1);
}

void add_bare(TextSet& delta, const TextSet& tagged) {
  for (const std::string& e : tagged) delta.emplace(bare_of_tagged(e));
}

// The entries of `a` that `b` lacks, and the other way round.
void add_bare_symmetric_difference(TextSet& delta, const TextSet& a, const TextSet& b) {
  for (const std::string& e : a)
    if (!b.contains(e)) delta.emplace(bare_of_tagged(e));
  for (const std::string& e : b)
    if (!a.contains(e)) delta.emplace(bare_of_tagged(e));
}

bool meets(const TextSet& delta, const TextSet& referenced) {
  const TextSet& small = delta.size() <= referenced.size() ? delta : referenced;
  const TextSet& large = &small == &delta ? referenced : delta;
  for (const std::string& name : small)
    if (large.contains(name)) return true;
  return false;
}

// (caller id, callee id) views into the fragments, for merging them without copies.
struct PairHash {
  size_t operator()(const StrPairView& v) const noexcept { return OrderedKey<StrPair>::hash(v); }
};

core::Value rows_of(const EdgeFragment& edges) {
  core::List rows;
  rows.reserve(edges.size());
  for (const auto& e : edges)
    rows.push_back(core::Value::new_dict({{"caller", core::Value(e.key.first)},
                                          {"callee", core::Value(e.key.second)},
                                          {"sites", e.value}}));
  return core::Value::new_list(std::move(rows));
}

// A pair keeps the place of its first sight and takes the sites of its last, so the row
// of the last fragment holding it stands at the first one's place.
core::Value merged_edge_rows(const std::vector<Fragment*>& frags) {
  std::unordered_map<StrPairView, size_t, PairHash> row_of;
  core::List rows;
  for (Fragment* fr : frags) {
    if (fr->edge_rows.is_none()) fr->edge_rows = rows_of(fr->edges);
    const core::List& own = fr->edge_rows.as_list();
    size_t i = 0;
    for (const auto& e : fr->edges) {
      auto [it, fresh] = row_of.try_emplace(OrderedKey<StrPair>::view(e.key), rows.size());
      if (fresh)
        rows.push_back(own[i]);
      else
        rows[it->second] = own[i];
      ++i;
    }
  }
  return core::Value::new_list(std::move(rows));
}

// Brings `c` to this step's files, `values[i]` being what the file `keys[i]` gives, and
// tells whether no hash is counted twice. `hashes(value, fn)` calls fn for each of its
// hashes. The hashes are taken on `workers` threads and counted in file order.
template <class Hashes>
bool recount(HashCounts& c, const std::vector<std::string>& keys,
             const std::vector<const core::Value*>& values, Hashes&& hashes, size_t workers) {
  // What a file gives leaves the count before what it gives now joins it.
  struct Move {
    core::Value value;
    bool add;
    std::vector<uint64_t> hashes;
  };
  std::vector<Move> moves;
  const uint64_t step = ++c.step;
  bool twice = false;  // a key listed twice
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = c.counted.try_emplace(keys[i]);
    HashCounts::Counted& entry = it->second;
    if (!fresh && entry.step == step) twice = true;
    entry.step = step;
    if (!fresh && entry.value.is(*values[i])) continue;
    if (!fresh) moves.push_back({entry.value, false, {}});
    moves.push_back({*values[i], true, {}});
    entry.value = *values[i];
  }
  if (c.counted.size() > keys.size())
    for (auto it = c.counted.begin(); it != c.counted.end();) {
      if (it->second.step == step) {
        ++it;
        continue;
      }
      moves.push_back({std::move(it->second.value), false, {}});
      it = c.counted.erase(it);
    }
  core::parallel_for(
      moves.size(), std::max<size_t>(1, workers),
      [&](size_t k) { hashes(moves[k].value, [&](uint64_t h) { moves[k].hashes.push_back(h); }); },
      16);
  for (const Move& m : moves)
    for (uint64_t h : m.hashes) {
      if (m.add) {
        if (++c.count[h] == 2) ++c.repeated;
        continue;
      }
      auto it = c.count.find(h);
      if (it == c.count.end()) continue;
      if (it->second-- == 2) --c.repeated;
      if (it->second == 0) c.count.erase(it);
    }
  return !twice && !c.repeated;
}

// The merged edge table. While no pair has rows in two files (the usual case: a caller
// lives in one file), it is their rows in file order, as the merge would give; only the
// files whose rows changed since the last step are counted again to know it.
core::Value edge_table(HashCounts& c, const std::vector<std::string>& keys,
                       const std::vector<Fragment*>& frags, size_t workers) {
  std::vector<Fragment*> rowless;
  for (Fragment* fr : frags)
    if (fr->edge_rows.is_none()) rowless.push_back(fr);
  core::parallel_for(
      rowless.size(), std::max<size_t>(1, workers),
      [&](size_t k) { rowless[k]->edge_rows = rows_of(rowless[k]->edges); }, 16);
  std::vector<const core::Value*> rows_of_file;
  rows_of_file.reserve(frags.size());
  for (Fragment* fr : frags) rows_of_file.push_back(&fr->edge_rows);
  const bool apart = recount(
      c, keys, rows_of_file,
      [](const core::Value& rows, auto&& fn) {
        for (const core::Value& row : rows.as_list())
          fn(OrderedKey<StrPair>::hash(
              {required_str(row, "caller"), required_str(row, "callee")}));
      },
      workers);
  if (!apart) return merged_edge_rows(frags);
  size_t total = 0;
  for (const Fragment* fr : frags) total += fr->edge_rows.as_list().size();
  core::List rows;
  rows.reserve(total);
  for (const Fragment* fr : frags) {
    const core::List& own = fr->edge_rows.as_list();
    rows.insert(rows.end(), own.begin(), own.end());
  }
  return core::Value::new_list(std::move(rows));
}

void build_ref_rows(Fragment& fr) {
  fr.ref_rows = reference_rows({&fr.refs});
  fr.ref_keys.clear();
  fr.ref_keys.reserve(fr.ref_rows.as_list().size());
  for (const core::Value& row : fr.ref_rows.as_list())
    fr.ref_keys.push_back(
        {required_str(row, "scope"), required_str(row, "symbol"), required_str(row, "kind")});
}

// The merged reference table. While no key has rows in two files, it is every file's own
// rows sorted together, as the merge of all their entries would give; only the files
// whose rows changed since the last step are counted again to know it.
core::Value reference_table(HashCounts& c, const std::vector<std::string>& keys,
                            const std::vector<Fragment*>& frags, size_t workers) {
  std::vector<Fragment*> rowless;
  for (Fragment* fr : frags)
    if (fr->ref_rows.is_none()) rowless.push_back(fr);
  core::parallel_for(
      rowless.size(), std::max<size_t>(1, workers),
      [&](size_t k) { build_ref_rows(*rowless[k]); }, 16);
  std::vector<const core::Value*> rows_of_file;
  rows_of_file.reserve(frags.size());
  for (Fragment* fr : frags) rows_of_file.push_back(&fr->ref_rows);
  const bool apart = recount(
      c, keys, rows_of_file,
      [](const core::Value& rows, auto&& fn) {
        const std::hash<std::string_view> h;
        for (const core::Value& row : rows.as_list()) {
          size_t k = h(required_str(row, "scope"));
          k = k * 31 + h(required_str(row, "symbol"));
          fn(k * 31 + h(required_str(row, "kind")));
        }
      },
      workers);
  if (!apart) {
    std::vector<const ReferenceFragment*> refs;
    refs.reserve(frags.size());
    for (const Fragment* fr : frags) refs.push_back(&fr->refs);
    return reference_rows(refs);
  }
  struct Item {
    const std::array<std::string_view, 3>* key;
    const core::Value* row;
  };
  std::vector<Item> items;
  size_t total = 0;
  for (const Fragment* fr : frags) total += fr->ref_keys.size();
  items.reserve(total);
  for (const Fragment* fr : frags) {
    const core::List& rows = fr->ref_rows.as_list();
    for (size_t k = 0; k < rows.size(); ++k) items.push_back({&fr->ref_keys[k], &rows[k]});
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return *a.key < *b.key; });
  core::List rows;
  rows.reserve(items.size());
  for (const Item& item : items) rows.push_back(*item.row);
  return core::Value::new_list(std::move(rows));
}

const std::vector<Fragment::RootCalls>& root_calls_of(Fragment& fr) {
  if (!fr.root_calls) {
    std::vector<Fragment::RootCalls> out;
    std::unordered_map<std::string, size_t> at;  // root, NUL, path -> place in `out`
    for (const auto& [scope, entries] : fr.external.as_dict()) {
      if (!entries.is_sequence()) continue;
      const std::string_view path = std::string_view(scope).substr(0, scope.find("::"));
      for (const core::Value& e : entries.as_list()) {
        const std::string_view root = ThirdPartyTally::call_root(e);
        if (root.empty()) continue;
        std::string key(root);
        key.push_back('\0');
        key.append(path);
        auto [it, fresh] = at.try_emplace(std::move(key), out.size());
        if (fresh) out.push_back({std::string(root), std::string(path), 0});
        ++out[it->second].calls;
      }
    }
    fr.root_calls = std::move(out);
  }
  return *fr.root_calls;
}

bool same_scopes(const core::Value& a, const core::Value& b) {
  const core::Dict& x = a.as_dict();
  const core::Dict& y = b.as_dict();
  if (x.size() != y.size()) return false;
  auto it = y.begin();
  for (const auto& item : x) {
    if (item.first != it->first) return false;
    ++it;
  }
  return true;
}

// The merged table of the fragments' `part` (scope -> value) when no scope is in two
// files: their scopes one after another. While every file gives the scopes it gave last
// step, in the same order, that is the last step's table with the values of the files
// that changed put in place (the very table when none did). None when a scope is in two
// files: the caller merges then, and the next step starts afresh.
core::Value apart_scopes(MergedScopes& m, const std::vector<std::string>& keys,
                         const std::vector<Fragment*>& frags, core::Value Fragment::*part,
                         size_t workers) {
  std::vector<const core::Value*> own;
  own.reserve(frags.size());
  for (const Fragment* fr : frags) own.push_back(&(fr->*part));
  bool in_place = m.merged.is_dict() && m.order == keys;
  std::vector<size_t> moved;  // files whose part is not the one counted
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = m.scopes.counted.find(keys[i]);
    if (it == m.scopes.counted.end()) {
      in_place = false;
      continue;
    }
    if (it->second.value.is(*own[i])) continue;
    moved.push_back(i);
    if (in_place && !same_scopes(it->second.value, *own[i])) in_place = false;
  }
  const bool apart = recount(
      m.scopes, keys, own,
      [](const core::Value& table, auto&& fn) {
        for (const auto& item : table.as_dict()) fn(std::hash<std::string_view>{}(item.first));
      },
      workers);
  if (!apart) {
    m.order.clear();
    m.merged = core::Value();
    return core::Value();
  }
  core::Value out;
  if (in_place && moved.empty()) {
    out = m.merged;
  } else if (in_place) {
    core::Dict merged(m.merged.as_dict());
    for (size_t i : moved)
      for (const auto& [scope, value] : own[i]->as_dict()) {
        core::Value* slot = merged.find(scope);
        if (!slot) in_place = false;
        if (!in_place) break;
        *slot = value;
      }
    if (in_place) out = core::Value::new_dict(std::move(merged));
  }
  if (out.is_none()) {
    size_t total = 0;
    for (const core::Value* v : own) total += v->as_dict().size();
    core::Dict merged;
    merged.reserve(total);
    for (const core::Value* v : own)
      for (const auto& [scope, value] : v->as_dict()) merged.set(scope, value);
    out = core::Value::new_dict(std::move(merged));
  }
  if (m.order != keys) m.order = keys;
  m.merged = out;
  return out;
}

// The merged external-calls table and the outside-library table over it. While no scope
// has entries in two files, the calls are tallied from each file's own counts; the
// tally's reading of the files goes on beside the merge.
void external_tables(MergedScopes& m, const std::vector<std::string>& keys,
                     const std::vector<Fragment*>& frags, const core::List& files,
                     ArtifactTables& tables, size_t workers) {
  core::Value apart;
  std::optional<PythonModules> modules;
  std::optional<ThirdPartyTally> tally;
  core::parallel_for(2, std::max<size_t>(1, workers), [&](size_t part) {
    if (part == 0) {
      apart = apart_scopes(m, keys, frags, &Fragment::external, workers);
      return;
    }
    modules.emplace(record_paths(files));
    tally.emplace(files, *modules);
    std::vector<Fragment*> untallied;
    for (Fragment* fr : frags)
      if (!fr->root_calls) untallied.push_back(fr);
    core::parallel_for(
        untallied.size(), std::max<size_t>(1, workers),
        [&](size_t k) { root_calls_of(*untallied[k]); }, 16);
  });
  if (apart.is_none()) {
    core::Dict& external = tables.external_calls.as_dict();
    for (const Fragment* fr : frags)
      for (const auto& [scope, entries] : fr->external.as_dict()) external.set(scope, entries);
    tables.third_party = build_third_party(files, tables.external_calls);
    return;
  }
  tables.external_calls = std::move(apart);
  for (Fragment* fr : frags)
    for (const Fragment::RootCalls& rc : root_calls_of(*fr))
      tally->add_calls(rc.root, rc.path, rc.calls);
  tables.third_party = tally->table();
}

bool same_ancestry(const RawAncestry& a, const RawAncestry& b) {
  if (a.class_ids.size() != b.class_ids.size() || a.raw.size() != b.raw.size()) return false;
  auto id = b.class_ids.begin();
  for (const std::string& mine : a.class_ids) {
    if (mine != *id) return false;
    ++id;
  }
  auto y = b.raw.begin();
  for (auto x = a.raw.begin(); x != a.raw.end(); ++x, ++y)
    if (x->key != y->key || x->value.file_path != y->value.file_path ||
        x->value.names != y->value.names)
      return false;
  return true;
}

bool same_instances(const InstanceOf& a, const InstanceOf& b) {
  if (a.size() != b.size()) return false;
  auto y = b.begin();
  for (auto x = a.begin(); x != a.end(); ++x, ++y) {
    if (x->key != y->key || x->value.size() != y->value.size()) return false;
    auto w = y->value.begin();
    for (auto v = x->value.begin(); v != x->value.end(); ++v, ++w) {
      if (v->key != w->key || v->value.size() != w->value.size()) return false;
      for (size_t i = 0; i < v->value.size(); ++i) {
        const TypedInterval &p = v->value[i], &q = w->value[i];
        if (p.type != q.type || p.start_line != q.start_line || p.end_line != q.end_line)
          return false;
      }
    }
  }
  return true;
}

// Defs extend per scope and name across files. A scope met in one fragment only takes
// that fragment's map as it is; one met again gets a map of its own first.
void merge_defs(core::Dict& into, TextSet& owned, const core::Value& fragment) {
  for (const auto& [scope, names] : fragment.as_dict()) {
    core::Value* slot = into.find(scope);
    if (!slot) {
      into.set(scope, names);
      continue;
    }
    if (!owned.contains(scope)) {
      core::Value copy = core::Value::new_dict();
      for (const auto& [name, list] : slot->as_dict())
        copy.as_dict().set(name, core::Value::new_list(list.as_list()));
      *slot = std::move(copy);
      owned.insert(scope);
    }
    core::Dict& by_name = slot->as_dict();
    for (const auto& [name, assignments] : names.as_dict()) {
      core::Value& list = by_name[name];
      if (list.is_none()) list = core::Value::new_list();
      const core::List& more = assignments.as_list();
      list.as_list().insert(list.as_list().end(), more.begin(), more.end());
    }
  }
}

}  // namespace

core::Value incremental_apply(IncrementalState& state,
                              const std::vector<std::string>& ordered_paths,
                              const core::Dict& pristine_by_path, const TextSet& changed,
                              const TextSet& deleted, std::string_view root_str,
                              ApplyReport* report, size_t workers) {
  const size_t n = ordered_paths.size();
  // Per-file steps run on `workers` threads into a slot per file and are merged in the
  // order a single thread would take them, so the outcome is the same for any count.
  auto each = [workers](size_t count, const std::function<void(size_t)>& body) {
    core::parallel_for(count, std::max<size_t>(1, workers), body);
  };

  // ---- the records, their imports, the coupling delta ------------------------------
  core::List records;
  records.reserve(n);
  for (const std::string& key : ordered_paths)
    records.push_back(pristine_of(pristine_by_path, key));
  std::unordered_map<std::string_view, size_t> file_index;  // relative path -> position
  file_index.reserve(n);
  for (size_t i = 0; i < n; ++i) file_index[required_str(records[i], "path")] = i;

  AffectedFlags is_changed(n, 0);
  for (size_t i = 0; i < n; ++i) is_changed[i] = changed.contains(ordered_paths[i]) ? 1 : 0;

  bool membership_changed = !deleted.empty();
  for (const std::string& key : changed)
    if (!state.meta.contains(key)) membership_changed = true;

  // Import outcomes depend only on the set of paths: without a membership change, only
  // the changed files' can move.
  AffectedFlags import_affected(n, 0);
  TextSet targets_moved;  // changed keys whose imports reach other files than before
  {
    PathMapsCache& cached = state.path_maps;
    bool same_paths = cached.maps && cached.paths.size() == n;
    for (size_t i = 0; same_paths && i < n; ++i)
      same_paths = cached.paths[i] == required_str(records[i], "path");
    if (!same_paths) {
      cached.maps.reset();
      cached.paths.clear();
      cached.paths.reserve(n);
      for (const core::Value& r : records) cached.paths.push_back(required_str(r, "path"));
      cached.maps = std::make_unique<ImportPathMaps>(build_import_path_maps(records));
    }
    const ImportPathMaps& maps = *cached.maps;
    std::vector<size_t> todo;
    for (size_t i = 0; i < n; ++i)
      if (membership_changed || is_changed[i]) todo.push_back(i);
    std::vector<ImportSig> sigs(todo.size());
    each(todo.size(), [&](size_t j) {
      resolve_imports_one(records[todo[j]], maps);
      sigs[j] = import_signature(records[todo[j]]);
    });
    for (size_t j = 0; j < todo.size(); ++j) {
      const size_t i = todo[j];
      const std::string& key = ordered_paths[i];
      ImportSig& sig = sigs[j];
      auto it = state.import_sig.find(key);
      const bool moved = it == state.import_sig.end() || it->second != sig;
      if (!is_changed[i] && moved) import_affected[i] = 1;
      if (is_changed[i] && moved) targets_moved.insert(key);
      state.import_sig[key] = std::move(sig);
      if (report) report->imports_resolved.push_back(key);
    }
  }
  for (const std::string& key : deleted) state.import_sig.erase(key);

  const std::vector<const std::string*> changed_keys = [&] {
    std::vector<const std::string*> keys;
    keys.reserve(changed.size());
    for (const std::string& key : changed) keys.push_back(&key);
    return keys;
  }();
  std::vector<CouplingMeta> metas(changed_keys.size());
  each(changed_keys.size(), [&](size_t j) {
    metas[j] = file_coupling_meta(pristine_of(pristine_by_path, *changed_keys[j]));
  });
  TextSet delta;
  Cohorts cohorts;
  TextSet surface_changed;  // keys whose import statements or their targets moved
  for (size_t j = 0; j < changed_keys.size(); ++j) {
    const std::string& key = *changed_keys[j];
    CouplingMeta& now = metas[j];
    auto old = state.meta.find(key);
    // A state kept without the surface knows only where the imports led.
    if (old == state.meta.end() ||
        (old->second.import_surface.empty() ? targets_moved.contains(key)
                                            : old->second.import_surface != now.import_surface))
      surface_changed.insert(key);
    if (old == state.meta.end()) {
      add_bare(delta, now.def_names);
      add_bare(delta, now.member_names);
    } else {
      add_bare_symmetric_difference(delta, old->second.def_names, now.def_names);
      add_bare_symmetric_difference(delta, old->second.member_names, now.member_names);
      cohorts.touch(old->second.language);
    }
    cohorts.touch(now.language);
    state.meta.insert_or_assign(key, std::move(now));
  }
  for (const std::string& key : deleted) {
    if (auto old = state.meta.find(key); old != state.meta.end()) {
      add_bare(delta, old->second.def_names);
      add_bare(delta, old->second.member_names);
      cohorts.touch(old->second.language);
      state.meta.erase(old);
    }
    state.frag.erase(key);
    state.post.erase(key);
  }

  // The merge of every file's raw ancestry stands while the files and each changed file's
  // own part do. Held outside the state while in use, as the name tables below.
  std::unique_ptr<MergedAncestry> merged = std::move(state.ancestry_merged.merged);
  bool ancestry_kept = merged && deleted.empty() && merged->order == ordered_paths;
  for (const std::string& key : deleted) state.ancestry_raw.erase(key);
  {
    std::vector<RawAncestry> own(changed_keys.size());
    each(changed_keys.size(), [&](size_t j) {
      collect_raw_extends(pristine_of(pristine_by_path, *changed_keys[j]), own[j].class_ids,
                          own[j].raw);
    });
    for (size_t j = 0; j < changed_keys.size(); ++j) {
      auto it = state.ancestry_raw.find(*changed_keys[j]);
      if (it == state.ancestry_raw.end() || !same_ancestry(it->second, own[j]))
        ancestry_kept = false;
      state.ancestry_raw.insert_or_assign(*changed_keys[j], std::move(own[j]));
    }
  }
  if (!ancestry_kept) {
    merged = std::make_unique<MergedAncestry>();
    merged->order = ordered_paths;
    for (const std::string& key : ordered_paths) {
      auto it = state.ancestry_raw.find(key);
      if (it == state.ancestry_raw.end()) continue;
      for (const std::string& id : it->second.class_ids) merged->class_ids.add(id);
      for (const auto& e : it->second.raw) merged->raw.set(e.key, e.value);
    }
  }
  const RawExtendsMap& raw = merged->raw;
  // The module-level names a base resolves through, beside the name tables below: while
  // they, the raw ancestry and the tables all stand, so does the last step's settled
  // ancestry.
  bool aliases_kept = ancestry_kept && merged->links.has_value() && state.class_bases_prev;
  {
    ByCacheKey<std::string>& digests = merged->alias_digests;
    if (digests.empty()) {
      std::vector<std::string> fresh(n);
      each(n, [&](size_t i) { fresh[i] = module_alias_digest(records[i]); });
      digests.reserve(n);
      for (size_t i = 0; i < n; ++i) digests[ordered_paths[i]] = std::move(fresh[i]);
      aliases_kept = false;
    } else {
      std::vector<std::string> fresh(changed_keys.size());
      each(changed_keys.size(), [&](size_t j) {
        fresh[j] = module_alias_digest(pristine_of(pristine_by_path, *changed_keys[j]));
      });
      for (size_t j = 0; j < changed_keys.size(); ++j) {
        std::string& slot = digests[*changed_keys[j]];
        if (slot != fresh[j]) aliases_kept = false;
        slot = std::move(fresh[j]);
      }
      for (const std::string& key : deleted) digests.erase(key);
    }
  }

  // The name tables follow every file's names, kinds and imports; a step that moved none
  // of them (a body edit) keeps the last step's. Held outside the state while in use, so
  // that a failed step leaves no half-moved tables behind.
  std::unique_ptr<CodebaseTables> codebase = std::move(state.tables_cache.tables);
  bool tables_kept = false;
  {
    auto& digests = state.tables_cache.digests;
    bool reuse = codebase && !membership_changed && codebase->order == ordered_paths;
    for (auto it = changed.begin(); reuse && it != changed.end(); ++it) {
      auto d = digests.find(*it);
      reuse = d != digests.end() &&
              d->second == table_inputs_digest(pristine_of(pristine_by_path, *it));
    }
    tables_kept = reuse;
    if (!reuse) {
      std::vector<std::string> fresh;
      codebase = std::make_unique<CodebaseTables>(
          build_codebase_tables(records, ordered_paths, workers, &fresh));
      digests.clear();
      digests.reserve(n);
      for (size_t i = 0; i < n; ++i) digests[ordered_paths[i]] = std::move(fresh[i]);
    }
  }
  SymbolIndexes& symbols = codebase->symbols;
  const ScopeOwnerTables& owners = codebase->owners;
  const ModuleDefNames& module_names = codebase->module_names;

  // A file whose imports moved passes on other names now: every file importing it, and
  // every file importing one of those, may reach different definitions through it.
  AffectedFlags reexport_affected(n, 0);
  {
    std::vector<size_t> todo;
    for (size_t i = 0; i < n; ++i)
      if (import_affected[i] || surface_changed.contains(ordered_paths[i])) todo.push_back(i);
    if (!todo.empty()) {
      std::unordered_map<std::string_view, std::vector<size_t>> importers;
      for (size_t i = 0; i < n; ++i)
        for (const core::Value& item : list_or_empty(records[i], "imports"))
          for (const core::Value& p : list_or_empty(dict_entry(item, "imports"), "resolved"))
            importers[str_entry(p, "resolved")].push_back(i);
      AffectedFlags queued(n, 0);
      for (size_t i : todo) queued[i] = 1;
      while (!todo.empty()) {
        const size_t at = todo.back();
        todo.pop_back();
        auto it = importers.find(required_str(records[at], "path"));
        if (it == importers.end()) continue;
        for (size_t i : it->second) {
          reexport_affected[i] = 1;
          if (!queued[i]) {
            queued[i] = 1;
            todo.push_back(i);
          }
        }
      }
    }
  }

  const ComputeAffectedFn compute_affected = [&](const TextSet& delta_now) {
    AffectedFlags out(n, 0);
    for (size_t i = 0; i < n; ++i) {
      if (is_changed[i] || import_affected[i] || reexport_affected[i]) {
        out[i] = 1;
        continue;
      }
      auto m = state.meta.find(ordered_paths[i]);
      if (m == state.meta.end() || cohorts.touched(m->second.language) ||
          (!delta_now.empty() && meets(delta_now, m->second.referenced)))
        out[i] = 1;
    }
    return out;
  };
  AffectedFlags affected = compute_affected(delta);

  // ---- ancestry, widening the affected set as base changes reach further -------------
  const ModuleDefs module_defs = collect_module_defs(records);
  const Reexports& reexports = codebase->reexports;
  const AncestryResolver resolver(symbols.top_level_classes, codebase->name_bindings, module_defs,
                                  &codebase->module_aliases, &reexports);
  const bool settled = tables_kept && aliases_kept;
  AncestryStep ancestry = incremental_ancestry(
      AncestryInputs{records, merged->class_ids, raw, symbols.top_level_classes, resolver,
                     state.class_bases_prev ? &*state.class_bases_prev : nullptr, file_index},
      delta, affected, compute_affected, !settled);
  if (settled) {
    ancestry.class_bases = std::move(*state.class_bases_prev);
    ancestry.merged_links = std::move(*merged->links);
    ancestry.inheritance = merged->inheritance;
  } else {
    merged->inheritance = ancestry.inheritance;
  }

  // ---- constructor-typed locals ------------------------------------------------------
  const IdSet& ruby = codebase->ruby_paths;
  for (const std::string& key : deleted) state.instance_frag.erase(key);
  bool instances_kept = false;
  {
    std::vector<size_t> todo;
    for (size_t i = 0; i < n; ++i)
      if (affected[i] || !state.instance_frag.contains(ordered_paths[i])) todo.push_back(i);
    std::vector<InstanceOf> fresh(todo.size());
    std::vector<char> same(todo.size(), 0);
    each(todo.size(), [&](size_t j) {
      fresh[j] = instance_types_for_file(records[todo[j]], symbols.top_level_classes, ruby,
                                         &codebase->name_bindings, &reexports);
      auto old = state.instance_frag.find(ordered_paths[todo[j]]);
      same[j] = old != state.instance_frag.end() && same_instances(old->second, fresh[j]);
    });
    // The last merge stands while the files and each one's part do.
    instances_kept = !state.instances.order.empty() && state.instances.order == ordered_paths;
    for (size_t j = 0; j < todo.size(); ++j) {
      if (!same[j]) instances_kept = false;
      state.instance_frag.insert_or_assign(ordered_paths[todo[j]], std::move(fresh[j]));
    }
  }
  InstanceOf instance_of;
  if (instances_kept) {
    instance_of = std::move(state.instances.merged);
  } else {
    for (size_t i = 0; i < n; ++i)
      merge_instance_types(instance_of, state.instance_frag.find(ordered_paths[i])->second);
  }
  state.instances.order.clear();

  // ---- the bundle, and the per-file halves on copies of the affected records ---------
  CallTables t;
  t.nodes = std::move(symbols.nodes);
  t.top_level_by_name = std::move(symbols.top_level_by_name);
  t.members = std::move(symbols.members);
  t.top_level_classes = std::move(symbols.top_level_classes);
  t.static_ids = std::move(symbols.static_ids);
  t.module_aliases = std::move(codebase->module_aliases);
  t.name_bindings = std::move(codebase->name_bindings);
  t.class_ids = std::move(merged->class_ids);
  t.class_bases = std::move(ancestry.class_bases);
  t.merged_links = std::move(ancestry.merged_links);
  t.instance_of = std::move(instance_of);
  t.overloads = std::move(symbols.overloads);
  // Local classes follow the nodes and the class ids alone.
  if (tables_kept && ancestry_kept && merged->local)
    t.local_classes = std::move(*merged->local);
  else
    t.local_classes = local_classes(t.nodes, t.class_ids);
  t.includes = std::move(codebase->includes);
  t.collisions = std::move(codebase->collisions);
  t.reexports = std::move(codebase->reexports);

  {
    std::vector<size_t> todo;
    for (size_t i = 0; i < n; ++i)
      if (affected[i]) todo.push_back(i);
    std::vector<Fragment> frs(todo.size());
    std::vector<core::Value> recs(todo.size());
    each(todo.size(), [&](size_t j) {
      core::Value rec = records[todo[j]].deep_copy();  // the pristine record serves later steps
      Fragment& fr = frs[j];
      fr.edges = resolve_calls_for_file(rec, t);
      fr.refs = resolve_references_for_file(rec, t, module_names);
      fr.external = build_external_calls(core::List{rec}).table;
      ScopeTables scopes = scope_tables_for_file(rec, owners);
      fr.defs = std::move(scopes.defs);
      fr.flow = std::move(scopes.flow);
      recs[j] = std::move(rec);
    });
    for (size_t j = 0; j < todo.size(); ++j) {
      state.frag.insert_or_assign(ordered_paths[todo[j]], std::move(frs[j]));
      state.post.insert_or_assign(ordered_paths[todo[j]], std::move(recs[j]));
    }
  }
  state.class_bases_prev = std::move(t.class_bases);
  symbols.nodes = std::move(t.nodes);
  symbols.top_level_by_name = std::move(t.top_level_by_name);
  symbols.members = std::move(t.members);
  symbols.top_level_classes = std::move(t.top_level_classes);
  symbols.static_ids = std::move(t.static_ids);
  symbols.overloads = std::move(t.overloads);
  codebase->module_aliases = std::move(t.module_aliases);
  codebase->name_bindings = std::move(t.name_bindings);
  codebase->includes = std::move(t.includes);
  codebase->collisions = std::move(t.collisions);
  codebase->reexports = std::move(t.reexports);
  state.tables_cache.tables = std::move(codebase);
  merged->class_ids = std::move(t.class_ids);
  merged->local = std::move(t.local_classes);
  merged->links = std::move(t.merged_links);
  state.instances.merged = std::move(t.instance_of);
  state.instances.order = ordered_paths;
  state.ancestry_merged.merged = std::move(merged);

  // ---- reassembly in walk order -------------------------------------------------------
  core::Value files = core::Value::new_list();
  files.as_list().reserve(n);
  std::vector<Fragment*> frags;
  frags.reserve(n);
  for (const std::string& key : ordered_paths) {
    auto post = state.post.find(key);
    auto fr = state.frag.find(key);
    if (post == state.post.end() || fr == state.frag.end()) missing_entry(key);
    files.as_list().push_back(post->second);
    frags.push_back(&fr->second);
  }

  // The tables merge independently of each other.
  ArtifactTables tables;
  tables.inheritance = std::move(ancestry.inheritance);
  auto scopes_of = [&](core::Value Fragment::*table) {
    size_t total = 0;
    for (const Fragment* fr : frags) total += (fr->*table).as_dict().size();
    return total;
  };
  each(5, [&](size_t part) {
    switch (part) {
      case 0:
        tables.edges = edge_table(state.edge_counts, ordered_paths, frags, workers);
        break;
      case 1:
        tables.references = reference_table(state.ref_counts, ordered_paths, frags, workers);
        break;
      case 2:
        external_tables(state.external, ordered_paths, frags, files.as_list(), tables, workers);
        break;
      case 3: {
        tables.defs = apart_scopes(state.defs, ordered_paths, frags, &Fragment::defs, workers);
        if (!tables.defs.is_none()) break;
        tables.defs = core::Value::new_dict();
        core::Dict& defs = tables.defs.as_dict();
        defs.reserve(scopes_of(&Fragment::defs));
        TextSet owned_defs;
        for (const Fragment* fr : frags) merge_defs(defs, owned_defs, fr->defs);
        break;
      }
      default: {
        tables.flow = apart_scopes(state.flow, ordered_paths, frags, &Fragment::flow, workers);
        if (!tables.flow.is_none()) break;
        tables.flow = core::Value::new_dict();
        core::Dict& flow = tables.flow.as_dict();
        flow.reserve(scopes_of(&Fragment::flow));
        for (const Fragment* fr : frags)
          for (const auto& [scope, lines] : fr->flow.as_dict()) flow.set(scope, lines);
      }
    }
  });

  if (report) {
    report->delta = std::move(delta);
    for (size_t i = 0; i < n; ++i)
      if (affected[i]) report->affected.insert(ordered_paths[i]);
  }
  return make_artifact(std::string(root_str), std::move(files), std::move(tables));
}

}  // namespace strelka2
