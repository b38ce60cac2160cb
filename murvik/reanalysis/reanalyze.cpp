#include "murvik/index/retire.h"
#include "murvik/reanalysis/reanalyze.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "core/workers.h"
#include "murvik/index/sources.h"
#include "murvik/reanalysis/host_error.h"
#include "murvik/reanalysis/live_inputs.h"
#include "murvik/reanalysis/live_walk.h"
#include "murvik/reanalysis/persist.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/map_passes.h"

namespace murvik {

using core::Value;

namespace {

bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v && value == v;
}

// The session's cache, or a new empty one (stored on the session at once). Only the v2
// path of an editing session reads the saved cache first.
std::shared_ptr<ParseCache> obtain_cache(ReanalysisSession& s, std::string_view root,
                                         bool may_load) {
  if (s.present && s.cache) return s.cache;
  std::shared_ptr<CachePrefetch> prefetch = std::exchange(s.prefetch, nullptr);
  std::shared_ptr<ParseCache> cache;
  if (s.present && s.editing && may_load)
    cache = prefetch ? prefetch->take(root) : load_incremental_cache(root);
  else if (prefetch)
    prefetch->abandon();
  if (cache) cache->from_disk = true;
  if (!cache) cache = std::make_shared<ParseCache>();
  if (s.present) s.cache = cache;
  return cache;
}

void wipe_state(ReanalysisSession& s) {
  if (s.present && s.cache) s.cache->v2state.reset();
}

// A saved cache that a run fails on is a miss: the session starts afresh, and its next
// save replaces the file.
bool drop_saved_cache(ReanalysisSession& s) {
  if (!s.present || !s.cache || !s.cache->from_disk) return false;
  s.cache = std::make_shared<ParseCache>();
  return true;
}

// The walk a keep check made in the same call, of the cache it brought up to date. The
// call's first re-analysis over that cache takes it in place of walking the tree again;
// any later one (the verify mode's second path, a fallback) walks for itself.
struct EarlierWalk {
  std::shared_ptr<ParseCache> cache;
  std::optional<LiveWalk> walk;
};

LiveWalk walk_for(ParseCache& cache, std::string_view root, core::Dict* sig2, size_t workers,
                  EarlierWalk* earlier) {
  std::optional<LiveWalk> handed;
  if (earlier) {
    if (earlier->cache.get() == &cache) handed = std::move(earlier->walk);
    *earlier = {};
  }
  if (handed) return walk_again(std::move(*handed), sig2);
  return live_walk(cache, root, sig2, workers);
}

Value dispatch(ReanalysisSession& session, std::string_view root, const DiagnosticFn& diagnostic,
               LiveInputs* inputs, EarlierWalk* earlier);
Value analyze(ReanalysisSession& session, std::string_view root, const DiagnosticFn& diagnostic,
              LiveInputs* inputs, EarlierWalk* earlier = nullptr);

}  // namespace

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string verify_text(const Value& artifact) { return core::json_dumps(artifact); }

bool v1_chosen() { return env_is("TOLVAR_INCREMENTAL_TABLES", "0"); }

namespace {

Value analyze_v2(ReanalysisSession& session, std::string_view root, LiveInputs* inputs,
                 EarlierWalk* earlier = nullptr) {
  std::shared_ptr<ParseCache> cache = obtain_cache(session, root, true);
  if (!cache->v2state) cache->v2state.emplace(strelka2::incremental_state());
  strelka2::IncrementalState& state = *cache->v2state;
  core::Dict& sig2 = state_sig2(state);

  LiveWalk walk = walk_for(*cache, root, &sig2, core::worker_count(), earlier);

  const strelka2::TextSet current(walk.ordered_code.begin(), walk.ordered_code.end());
  strelka2::TextSet deleted;
  for (const auto& [key, _] : sig2)
    if (!current.contains(key)) deleted.insert(key);
  for (const std::string& key : deleted) sig2.erase(key);

  strelka2::TextSet& changed = walk.changed_ok;
  if (state.meta.empty()) {  // a fresh or wiped state: every analysed file is new to it
    changed = current;
    for (const std::string& key : walk.ordered_code)
      if (const Value* k = cache->sig.find(key)) sig2.set(key, *k);
  }

  Value out = strelka2::incremental_apply(state, walk.ordered_code, cache->results, changed,
                                          deleted, walk.root, nullptr, core::worker_count());
  add_live_inventory(out, walk, session.prior_artifact, *cache, inputs);
  return out;
}

Value analyze_v1(ReanalysisSession& session, std::string_view root, LiveInputs* inputs,
                 EarlierWalk* earlier = nullptr) {
  std::shared_ptr<ParseCache> cache = obtain_cache(session, root, false);
  const size_t workers = core::worker_count();
  LiveWalk walk = walk_for(*cache, root, nullptr, workers, earlier);

  core::List pristine;
  pristine.reserve(walk.ordered_code.size());
  for (const std::string& key : walk.ordered_code) pristine.push_back(*cache->results.find(key));
  Value results = Value::new_list(std::move(pristine)).deep_copy();

  strelka2::PassOptions passes;
  passes.workers = workers;
  strelka2::ArtifactTables tables = strelka2::run_map_passes(results, passes);
  Value out = strelka2::make_artifact(walk.root, results, std::move(tables));
  add_live_inventory(out, walk, session.prior_artifact, *cache, inputs);
  return out;
}

Value analyze(ReanalysisSession& session, std::string_view root, const DiagnosticFn& diagnostic,
              LiveInputs* inputs, EarlierWalk* earlier) {
  try {
    return dispatch(session, root, diagnostic, inputs, earlier);
  } catch (...) {
    if (!drop_saved_cache(session)) throw;
  }
  return analyze_v1(session, root, inputs);
}

Value dispatch(ReanalysisSession& session, std::string_view root, const DiagnosticFn& diagnostic,
               LiveInputs* inputs, EarlierWalk* earlier) {
  if (v1_chosen()) return analyze_v1(session, root, inputs, earlier);
  try {
    Value v2 = analyze_v2(session, root, inputs, earlier);
    if (!env_is("TOLVAR_INCREMENTAL_VERIFY", "1")) return v2;
    Value v1 = analyze_v1(session, root, inputs);
    const std::string a = verify_text(v2);
    const std::string b = verify_text(v1);
    if (a == b) return v2;
    // ensure_ascii text: one byte per character.
    diagnostic(std::string(DIAGNOSTIC_PREFIX) + "VERIFY DIVERGENCE (" + std::to_string(a.size()) +
               " vs " + std::to_string(b.size()) + " chars) -- serving v1, wiping v2 state");
    wipe_state(session);
    return v1;
  } catch (...) {
    const HostErrorText e = describe_error(std::current_exception());
    try {
      diagnostic(std::string(DIAGNOSTIC_PREFIX) + "v2 failed (" + e.type + ": " + e.message +
                 ") -- falling back to v1, wiping v2 state");
    } catch (...) {
      // A diagnostic that cannot be written must not keep the call from being served.
    }
    wipe_state(session);
    drop_saved_cache(session);
  }
  return analyze_v1(session, root, inputs);
}

}  // namespace

Value incremental_analyze_v2(ReanalysisSession& session, std::string_view root) {
  return analyze_v2(session, root, nullptr);
}

Value incremental_analyze_v1(ReanalysisSession& session, std::string_view root) {
  return analyze_v1(session, root, nullptr);
}

Value incremental_analyze(ReanalysisSession& session, std::string_view root,
                          const DiagnosticFn& diagnostic) {
  return analyze(session, root, diagnostic, nullptr);
}

namespace {

// The live index when the project as walked now gives inputs with the same artifact core
// as the ones it was built from: this session's re-analysis built it (or a rollback rebuilt
// it from an artifact the re-analysis made), nothing was stamped on it, and it has the
// source root a new index would get. The walk brings the parse cache up to date as the
// re-analysis would; the incremental state is left as it is, so the next update sees
// every file that moved since it last ran.
struct LiveMatch {
  std::shared_ptr<CodeIndex> live;  // null: no match
  std::shared_ptr<LiveInputs> now;
  bool inventory_moved = false;
  EarlierWalk walked;  // the walk made for the check, if one was
};

LiveMatch match_live_index(ReanalysisSession& session,
                           const std::optional<std::string>& source_root,
                           std::string_view root) {
  if (!session.present || !session.cache) return {};
  std::shared_ptr<CodeIndex> live = session.cache->live_built.lock();
  if (!live || !live->live_inputs || !live->raw.is(session.prior_artifact)) return {};
  std::optional<std::string> expected_root;
  if (source_root) {
    expected_root = core::paths::normalize(*source_root);
  } else if (const Value* r = live->raw.get("root"); r && r->truthy() && r->is_str()) {
    expected_root = core::paths::normalize(r->as_str());
  } else {
    return {};
  }
  if (live->source_root != expected_root || !live->observed_node_ids().empty()) return {};
  auto now = std::make_shared<LiveInputs>();
  EarlierWalk walked{session.cache, std::nullopt};
  try {
    LiveWalk walk = live_walk(*session.cache, root, nullptr, core::worker_count());
    walked.walk = walk;  // the inventory below takes this one's lists
    Value scratch = Value::new_dict();
    add_live_inventory(scratch, walk, session.prior_artifact, *session.cache, now.get());
    walked.walk->skipped_dirs = now->skipped_dirs;
  } catch (...) {
    return {};  // the re-analysis meets the same failure and reports it
  }
  if (!same_core_inputs(*live->live_inputs, *now))
    return {nullptr, nullptr, false, std::move(walked)};
  const bool moved = !same_inventory_inputs(*live->live_inputs, *now);
  return {std::move(live), std::move(now), moved, {}};
}

std::shared_ptr<CodeIndex> built_index(ReanalysisSession& session, Value artifact,
                                       std::optional<std::string_view> source_root,
                                       std::shared_ptr<LiveInputs> inputs,
                                       const EnrichedHook& on_enriched) {
  std::shared_ptr<CodeIndex> index = make_code_index(artifact, source_root, on_enriched);
  inputs->artifact = std::move(artifact);
  index->live_inputs = std::move(inputs);
  if (session.present && session.cache) session.cache->live_built = index;
  return index;
}

}  // namespace

std::shared_ptr<CodeIndex> reindex_after_write(ReanalysisSession& session,
                                               const std::optional<std::string>& source_root,
                                               std::string_view root,
                                               const DiagnosticFn& diagnostic,
                                               const EnrichedHook& on_enriched) {
  std::optional<std::string_view> sr;
  if (source_root) sr = *source_root;
  LiveMatch m = match_live_index(session, source_root, root);
  if (m.live) {
    // Only the inventory moved: the core is the live artifact's, shared.
    Value artifact = m.inventory_moved ? with_inventory(m.live->raw, *m.now) : m.live->raw;
    bool served = true;
    if (env_is("TOLVAR_INCREMENTAL_VERIFY", "1")) {
      // The verify mode re-analyses anyway and serves the shortcut only over the same text.
      Value again = analyze(session, root, diagnostic, nullptr);
      served = verify_text(again) == verify_text(artifact);
      if (!served)
        diagnostic(std::string(DIAGNOSTIC_PREFIX) +
                   "UNCHANGED-CORE DIVERGENCE -- building the index afresh");
    }
    if (served && !m.inventory_moved) {
      restart_source_caches(*m.live);
      if (on_enriched) on_enriched(m.live->enriched);
      return m.live;
    }
    if (served) return built_index(session, std::move(artifact), sr, std::move(m.now), on_enriched);
  }
  auto inputs = std::make_shared<LiveInputs>();
  Value artifact = analyze(session, root, diagnostic, inputs.get(), m.live ? nullptr : &m.walked);
  try {
    return built_index(session, std::move(artifact), sr, inputs, on_enriched);
  } catch (...) {
    // Records taken from a saved cache that no index can be built over.
    if (!drop_saved_cache(session)) throw;
  }
  Value again = analyze_v1(session, root, inputs.get());
  return built_index(session, std::move(again), sr, inputs, on_enriched);
}

}  // namespace murvik
