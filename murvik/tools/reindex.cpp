/*
 * Rebuilds the index after files changed and keeps the session's parse cache and index in step
 * with it. reindex_after_write works on a view of the session's state and writes back the cache
 * first, then the index. The other two functions maintain the cache's `stacked` list, which runs
 * parallel to the session's edit snapshots, and take host_lock before touching it.
 */
#include "murvik/tools/reindex.h"

#include <mutex>

#include "murvik/index/sources.h"
#include "murvik/reanalysis/live_inputs.h"
#include "murvik/reanalysis/reanalyze.h"

namespace murvik::tools {

std::shared_ptr<CodeIndex> reindex_after_write(const ToolContext& ctx, const CodeIndex& index,
                                               std::string_view root,
                                               const EnrichedHook& on_enriched) {
  ReanalysisSession view;
  if (ctx.session) view = ctx.session->reanalysis_view();
  // This copy keeps the mutex locked below alive should the run replace view.cache, and lets
  // `keep` tell a new cache from the old one.
  const std::shared_ptr<ParseCache> before = view.cache;
  auto keep = [&] {
    if (ctx.session && view.cache != before) ctx.session->keep_parse_cache(view.cache);
  };
  std::shared_ptr<CodeIndex> fresh;
  try {
    // A host thread reading or saving the cache waits for the run instead of seeing
    // half-changed maps.
    std::unique_lock<std::mutex> hold;
    if (before) hold = std::unique_lock(before->host_lock);
    fresh = murvik::reindex_after_write(view, index.source_root, root,
                                        ctx.write ? ctx.write->diagnostic : write_stderr_line,
                                        on_enriched);
  } catch (...) {
    keep();
    throw;
  }
  keep();
  // Done before set_index, so whoever takes the new index from the session finds the records
  // already in it.
  carry_web_records(index, *fresh);
  if (ctx.session) ctx.session->set_index(fresh);
  return fresh;
}

void stack_live_inputs(ToolSession* session, const CodeIndex& index, size_t depth) {
  if (!session || depth == 0) return;
  // A session whose cache cannot be read keeps nothing here; its write goes on and meets
  // the failure where it is reported.
  quietly([&] {
    std::shared_ptr<ParseCache> cache = session->reanalysis_view().cache;
    if (!cache) return;
    std::lock_guard hold(cache->host_lock);
    // Brings the list to exactly depth - 1 entries, so the push lands beside its snapshot: at
    // depth 3 it is cut, or padded with nulls, to 2. Depth 0 returned earlier because the
    // subtraction would wrap.
    cache->stacked.resize(depth - 1);
    cache->stacked.push_back(index.live_inputs);
  });
}

void unstack_live_inputs(ToolSession* session, const std::shared_ptr<CodeIndex>& index) {
  if (!session) return;
  quietly([&] {
    const size_t depth = session->edit_snapshots().size();
    std::shared_ptr<ParseCache> cache = session->reanalysis_view().cache;
    if (!cache) return;
    std::lock_guard hold(cache->host_lock);
    std::vector<std::shared_ptr<const LiveInputs>>& stacked = cache->stacked;
    // Entries from `depth` on belong to snapshots already popped: going from 3 to 1 leaves entries
    // 1 and 2 to search. Null padding is skipped, and only inputs built for this index's own
    // artifact are taken.
    for (size_t i = depth; i < stacked.size(); ++i) {
      if (!stacked[i] || !stacked[i]->artifact.is(index->raw)) continue;
      index->live_inputs = stacked[i];
      cache->live_built = index;
      break;
    }
    // The popped snapshots' entries go whether or not one matched, so the list is never longer
    // than the snapshot stack.
    if (stacked.size() > depth) stacked.resize(depth);
  });
}

}  // namespace murvik::tools
