#include "strelka2/driver/map_passes.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/workers.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/driver/third_party.h"
#include "strelka2/resolve/call_edges.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/resolve/inheritance.h"
#include "strelka2/resolve/references.h"
#include "strelka2/resolve/scope_tables.h"

namespace strelka2 {
namespace {

// Every record's share of one pass, each computed on its own; `share(i)` touches record i
// alone.
template <class Share, class F>
std::vector<Share> shares_of(const core::List& records, size_t workers, F&& share) {
  std::vector<Share> out(records.size());
  core::parallel_for(records.size(), workers, [&](size_t i) { out[i] = share(records[i]); });
  return out;
}

// The marked calls are consumed by the external-calls pass and never leave the run, so
// calls with the same candidates may share one list.
core::Value call_edges(const core::List& records, const CallTables& t, size_t workers) {
  std::vector<EdgeFragment> shares = shares_of<EdgeFragment>(
      records, workers, [&](const core::Value& f) { return resolve_calls_for_file(f, t, true); });
  EdgeFragment all;
  for (EdgeFragment& fragment : shares) {
    if (all.empty())
      all = std::move(fragment);
    else
      merge_edge_fragment(all, fragment);
    fragment = EdgeFragment();
  }
  return edge_rows(all);
}

core::Value references(const core::List& records, const CallTables& t,
                       const ModuleDefNames& module_defs, size_t workers) {
  const std::vector<ReferenceFragment> shares = shares_of<ReferenceFragment>(
      records, workers,
      [&](const core::Value& f) { return resolve_references_for_file(f, t, module_defs); });
  std::vector<const ReferenceFragment*> views;
  views.reserve(shares.size());
  for (const ReferenceFragment& fr : shares) views.push_back(&fr);
  return reference_rows(views);
}

core::Value external_calls(const core::List& records, size_t workers) {
  const std::vector<core::Value> shares = shares_of<core::Value>(
      records, workers,
      [](const core::Value& r) { return build_external_calls(core::List{r}).table; });
  core::Value table = core::Value::new_dict();
  core::Dict& into = table.as_dict();
  for (const core::Value& share : shares)
    for (const auto& [scope, entries] : share.as_dict()) into.set(scope, entries);
  return table;
}

ScopeTables scope_tables(const core::List& records, const ScopeOwnerTables& owners,
                         size_t workers) {
  std::vector<ScopeTables> shares = shares_of<ScopeTables>(
      records, workers, [&](const core::Value& r) { return scope_tables_for_file(r, owners); });
  ScopeTables out{core::Value::new_dict(), core::Value::new_dict()};
  for (ScopeTables& share : shares) {
    merge_scope_tables(out, share);
    share = ScopeTables();
  }
  return out;
}

}  // namespace

ArtifactTables run_map_passes(core::Value& results, const PassOptions& options) {
  const size_t workers = options.records_may_share ? 1 : options.workers;
  {
    const core::List& records = results.as_list();
    const ImportPathMaps maps = build_import_path_maps(records);
    core::parallel_for(records.size(), workers,
                       [&](size_t i) { resolve_imports_one(records[i], maps); });
  }
  if (options.pre_edge_transform) options.pre_edge_transform(results);
  const core::List& records = results.as_list();

  // Built from the structure trees, imports and scope scaffolding, which the passes below
  // read and never change (they mark calls and consume mentions and scaffolding).
  ArtifactTables out;
  std::jthread retiring;  // joined when the run leaves, however it leaves
  {
    CallTables t;
    ModuleDefNames module_defs;
    core::parallel_for(2, options.workers, [&](size_t i) {
      if (i == 0) t = call_tables(records, options.workers);
      if (i == 1) module_defs = module_def_names(records);
    });
    out.edges = call_edges(records, t, workers);
    out.references = references(records, t, module_defs, workers);
    out.inheritance = inheritance_rows(t.class_bases, t.merged_links);
    // The call tables are the largest: they go before the scope owners are built, and
    // on a thread of their own while the passes that no longer read them run (freeing
    // them takes about as long as building them).
    if (options.workers > 1) {
      try {
        retiring = std::jthread([gone = std::move(t)]() mutable { CallTables last = std::move(gone); });
      } catch (const std::system_error&) {
        // No thread to spare: they were freed here.
      }
    }
  }

  // The scope owners are read off the structure trees, which no pass changes.

  out.external_calls = external_calls(records, workers);
  const ScopeOwnerTables owners = scope_owner_tables(records);
  ScopeTables scopes = scope_tables(records, owners, workers);
  out.defs = std::move(scopes.defs);
  out.flow = std::move(scopes.flow);
  out.third_party = build_third_party(records, out.external_calls);
  return out;
}

}  // namespace strelka2
