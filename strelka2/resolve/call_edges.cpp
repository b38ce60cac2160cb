/*
 * Resolves the calls in per-file records to caller and callee edges. call_tables builds the lookup
 * tables for all files once, in two parallel stages; callee_tables then gives the view of them
 * that one file needs. resolve_calls_for_file asks a CalleeResolver about each call, marks the
 * call record in place, and gathers the call sites in a fragment keyed by caller and callee.
 * resolve_call_edges does this file by file, merges the fragments and turns them into rows.
 */
#include "strelka2/resolve/call_edges.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/workers.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// Together with std::equal_to<>, is_transparent lets the map be searched by string_view without
// building a string for each lookup.
struct IdTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace

CallTables call_tables(const core::List& results, size_t workers) {
  CallTables t;
  // Each builder reads the records alone; the ancestry and the typed locals also read the
  // tables of the first three. Builders of one stage run side by side.
  SymbolIndexes symbols;
  // Each index writes to members that no other index touches, so the tasks need no lock.
  core::parallel_for(3, workers, [&](size_t i) {
    if (i == 0) symbols = build_symbol_indexes(results);
    if (i == 1) t.module_aliases = build_module_aliases(results);
    if (i == 2) {
      t.name_bindings = build_name_bindings(results);
      t.includes = build_include_graph(results);
      t.collisions = build_binding_collisions(results);
      t.reexports = build_reexports(results);
    }
  });
  // These moves must come between the stages: the second one reads top_level_classes from t, not
  // from symbols.
  t.nodes = std::move(symbols.nodes);
  t.top_level_by_name = std::move(symbols.top_level_by_name);
  t.members = std::move(symbols.members);
  t.top_level_classes = std::move(symbols.top_level_classes);
  t.static_ids = std::move(symbols.static_ids);
  t.overloads = std::move(symbols.overloads);
  ClassAncestry ancestry;
  core::parallel_for(2, workers, [&](size_t i) {
    if (i == 0) ancestry = build_class_ancestry(results, t.top_level_classes, t.name_bindings);
    if (i == 1)
      t.instance_of =
          infer_instance_types(results, t.top_level_classes, &t.name_bindings, &t.reexports);
  });
  t.class_ids = std::move(ancestry.class_ids);
  t.class_bases = std::move(ancestry.class_bases);
  t.merged_links = std::move(ancestry.merged_links);
  // Waits for both stages, since it needs the nodes of the first and the class ids of the second.
  t.local_classes = local_classes(t.nodes, t.class_ids);
  return t;
}

// Holds addresses of members of t, so t has to stay in place and outlive the result. Aliases,
// bindings and collisions are looked up for this one path; the other tables cover all files.
CalleeTables callee_tables(const CallTables& t, std::string_view path) {
  CalleeTables tables{t.nodes, t.top_level_by_name, t.members};
  tables.module_aliases = t.module_aliases.find(path);
  tables.top_level_classes = &t.top_level_classes;
  tables.name_bindings = t.name_bindings.find(path);
  tables.class_ids = &t.class_ids;
  tables.class_bases = &t.class_bases;
  tables.instance_of = &t.instance_of;
  tables.static_ids = &t.static_ids;
  tables.overloads = &t.overloads;
  tables.local_classes = &t.local_classes;
  tables.includes = &t.includes;
  tables.collisions = t.collisions.find(path);
  tables.all_bindings = &t.name_bindings;
  tables.reexports = &t.reexports;
  return tables;
}

// Though f is const, its call dicts are changed: a call gets "resolved", or "ambiguous" with the
// candidate ids, or no mark at all when nothing was found.
EdgeFragment resolve_calls_for_file(const core::Value& f, const CallTables& t, bool share_lists) {
  EdgeFragment fragment;
  const std::string& path = required_str(f, "path");
  const std::string* language = optional_str(f, "language");
  const core::Value* defs = f.get("_scope_defs");
  const core::Dict* scope_defs = defs && defs->is_dict() ? &defs->as_dict() : nullptr;

  const CalleeTables tables = callee_tables(t, path);
  CalleeResolver resolver(tables);
  const FileNames names = file_names(f);
  const ScopeParameters params = scope_parameters(f);
  const FileScopes scopes = file_scopes(f, params);

  std::string caller_id;
  std::vector<std::string_view> candidates;
  // One text per candidate id, shared by every call that lists it: the same few ids can
  // stand in the lists of millions of calls (a macro defined in many headers).
  // Keyed by copies: a reported id need not outlive the query.
  std::unordered_map<std::string, core::Value, IdTextHash, std::equal_to<>> id_texts;
  // With `share_lists`, one list for every call with the same candidates.
  std::unordered_map<std::string, core::Value> lists;
  std::string list_key;
  for (const core::Value& item : list_or_empty(f, "calls")) {
    const core::Value& c = dict_entry(item, "calls");
    const std::string& caller = required_str(c, "caller");
    // Path "a.py" and caller "run" give the id "a.py::run". The string is reused from call to call
    // to save allocations.
    caller_id.assign(path).append("::").append(caller);
    // A caller that is not a known node could not be the start of an edge, so its call is passed
    // over unmarked.
    if (!t.nodes.contains(caller_id)) continue;
    if (truthy_key(c, "_recv_dropped")) continue;

    // The resolver reports into this one vector for every call, so ids left from the previous call
    // must go first.
    candidates.clear();
    CalleeQuery q;
    q.callee = required_str(c, "callee");
    q.file_path = path;
    q.caller_id = caller_id;
    // A copy: marking the call below may move the record's items.
    const core::Value* line_slot = c.get("line");
    if (!line_slot)
      throw RecordError(RecordError::Kind::missing_key, "line", "record has no key 'line'");
    const core::Value line = *line_slot;
    // The key has to exist, but its value need not be an integer; then the query goes without a
    // line while the site still records the value as it is.
    if (line.is_int()) q.line = line.as_int();
    q.language = language ? std::string_view(*language) : std::string_view();
    q.ambiguous_out = &candidates;
    if (scope_defs)
      if (const core::Value* own = scope_defs->find(caller); own && own->is_dict())
        q.caller_locals = &own->as_dict();
    if (const core::List* const* own = params.find(caller)) q.caller_params = *own;
    q.file_names = &names;
    q.scopes = &scopes;
    if (const core::Value* argc = c.get("_argc"); argc && argc->is_int()) q.argc = argc->as_int();

    std::string_view target = resolver.resolve(q);
    core::Dict& call = c.as_dict();
    if (target.empty()) {
      if (candidates.empty()) continue;
      // unique removes only neighbouring duplicates, so the sort must come first. It also gives
      // equal candidate sets the same list and the same key.
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      core::Value* shared = nullptr;
      if (share_lists) {
        list_key.clear();
        // The length before each id keeps the key unambiguous: "a" and "bc" give "1:a2:bc", while
        // "ab" and "c" give "2:ab1:c". Joined plainly, both would read "abc".
        for (std::string_view id : candidates)
          list_key.append(std::to_string(id.size())).append(":").append(id);
        // A new key gets an empty value, and none therefore means that the list is not built yet.
        // The pointer stays good until it is filled below, as nothing is added to lists in
        // between.
        shared = &lists[list_key];
        if (!shared->is_none()) {
          call.set("ambiguous", *shared);
          continue;
        }
      }
      core::List ids;
      ids.reserve(candidates.size());
      for (std::string_view id : candidates) {
        auto it = id_texts.find(id);
        if (it == id_texts.end()) it = id_texts.emplace(std::string(id), core::Value(id)).first;
        ids.push_back(it->second);
      }
      core::Value list = core::Value::new_list(std::move(ids));
      // Stored before the move on the next line, which gives up the local handle.
      if (shared) *shared = list;
      call.set("ambiguous", std::move(list));
      continue;
    }
    call.set("resolved", true);
    core::Value site = core::Value::new_dict();
    core::Dict& s = site.as_dict();
    s.set("line", line);
    // Looked up after "resolved" is set, because adding a key may move the items of the dict.
    const core::Value* indent = call.find("indent");
    s.set("indent", indent && !indent->is_none() ? *indent : core::Value(0));
    if (const core::Value* args = call.find("args")) s.set("args", *args);
    bool fresh = false;
    // The first call for a pair creates its entry and later ones append, so two calls from one
    // caller to the same callee give one edge with two sites in call order.
    core::Value& sites = fragment.emplace(StrPairView{caller_id, target}, &fresh);
    if (fresh) sites = core::Value::new_list();
    sites.as_list().push_back(std::move(site));
  }
  return fragment;
}

// set puts one value under a key and does not join site lists. Caller ids begin with the file's
// path, which keeps the fragments of different files apart.
void merge_edge_fragment(EdgeFragment& into, const EdgeFragment& fragment) {
  for (const auto& e : fragment) into.set(OrderedKey<StrPair>::view(e.key), e.value);
}

core::Value edge_rows(const EdgeFragment& edges) {
  core::List rows;
  rows.reserve(edges.size());
  for (const auto& e : edges)
    rows.push_back(core::Value::new_dict({{"caller", core::Value(e.key.first)},
                                          {"callee", core::Value(e.key.second)},
                                          {"sites", e.value}}));
  return core::Value::new_list(std::move(rows));
}

core::Value resolve_call_edges(const core::List& results) {
  const CallTables t = call_tables(results);
  EdgeFragment all;
  for (const core::Value& f : results) {
    EdgeFragment fragment = resolve_calls_for_file(f, t);
    // While nothing is gathered yet, the fragment is moved in whole instead of copying its entries
    // one by one.
    if (all.empty())
      all = std::move(fragment);
    else
      merge_edge_fragment(all, fragment);
  }
  return edge_rows(all);
}

}  // namespace strelka2
