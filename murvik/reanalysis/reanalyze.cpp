#include "murvik/index/retire.h"
#include "murvik/reanalysis/reanalyze.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/workers.h"
#include "murvik/reanalysis/host_error.h"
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
  std::shared_ptr<ParseCache> cache;
  if (s.present && s.editing && may_load) cache = load_incremental_cache(root);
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

Value dispatch(ReanalysisSession& session, std::string_view root, const DiagnosticFn& diagnostic);

}  // namespace

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string verify_text(const Value& artifact) { return core::json_dumps(artifact); }

Value incremental_analyze_v2(ReanalysisSession& session, std::string_view root) {
  std::shared_ptr<ParseCache> cache = obtain_cache(session, root, true);
  if (!cache->v2state) cache->v2state.emplace(strelka2::incremental_state());
  strelka2::IncrementalState& state = *cache->v2state;
  core::Dict& sig2 = state_sig2(state);

  LiveWalk walk = live_walk(*cache, root, &sig2, core::worker_count());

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
  add_live_inventory(out, walk, session.prior_artifact);
  return out;
}

Value incremental_analyze_v1(ReanalysisSession& session, std::string_view root) {
  std::shared_ptr<ParseCache> cache = obtain_cache(session, root, false);
  const size_t workers = core::worker_count();
  LiveWalk walk = live_walk(*cache, root, nullptr, workers);

  core::List pristine;
  pristine.reserve(walk.ordered_code.size());
  for (const std::string& key : walk.ordered_code) pristine.push_back(*cache->results.find(key));
  Value results = Value::new_list(std::move(pristine)).deep_copy();

  strelka2::PassOptions passes;
  passes.workers = workers;
  strelka2::ArtifactTables tables = strelka2::run_map_passes(results, passes);
  Value out = strelka2::make_artifact(walk.root, results, std::move(tables));
  add_live_inventory(out, walk, session.prior_artifact);
  return out;
}

Value incremental_analyze(ReanalysisSession& session, std::string_view root,
                          const DiagnosticFn& diagnostic) {
  try {
    return dispatch(session, root, diagnostic);
  } catch (...) {
    if (!drop_saved_cache(session)) throw;
  }
  return incremental_analyze_v1(session, root);
}

namespace {

Value dispatch(ReanalysisSession& session, std::string_view root, const DiagnosticFn& diagnostic) {
  if (env_is("TOLVAR_INCREMENTAL_TABLES", "0")) return incremental_analyze_v1(session, root);
  try {
    Value v2 = incremental_analyze_v2(session, root);
    if (!env_is("TOLVAR_INCREMENTAL_VERIFY", "1")) return v2;
    Value v1 = incremental_analyze_v1(session, root);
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
  return incremental_analyze_v1(session, root);
}

}  // namespace

std::shared_ptr<CodeIndex> reindex_after_write(ReanalysisSession& session,
                                               const std::optional<std::string>& source_root,
                                               std::string_view root,
                                               const DiagnosticFn& diagnostic) {
  Value artifact = incremental_analyze(session, root, diagnostic);
  std::optional<std::string_view> sr;
  if (source_root) sr = *source_root;
  try {
    return make_code_index(std::move(artifact), sr);
  } catch (...) {
    // Records taken from a saved cache that no index can be built over.
    if (!drop_saved_cache(session)) throw;
  }
  return make_code_index(incremental_analyze_v1(session, root), sr);
}

}  // namespace murvik
