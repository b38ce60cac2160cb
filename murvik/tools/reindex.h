#pragma once
// The re-index a tool branch runs after it changed the project's files: the re-analysis
// under `root` from the session's parse cache (a throwaway cache without a session), a new
// index with the call's index's source root, the cache the run made kept on the session,
// and the new index put on the session in one step. The new index takes over the call's
// per-file web records, so its first markup query analyses only what changed.
//
// Errors of the re-analysis propagate; the session then keeps its index (and any cache
// the run made).
#include <memory>
#include <string_view>

#include "murvik/index/code_index.h"
#include "murvik/tools/dispatch.h"

namespace murvik::tools {

std::shared_ptr<CodeIndex> reindex_after_write(const ToolContext& ctx, const CodeIndex& index,
                                               std::string_view root,
                                               const EnrichedHook& on_enriched = {});

// After a write pushed the snapshot that holds `index`'s artifact (the stack now `depth`
// deep): what the session's re-analysis built that artifact from is kept beside it.
void stack_live_inputs(ToolSession* session, const CodeIndex& index, size_t depth);

// After a rollback rebuilt `index` from a popped snapshot's artifact, before the index is
// shared: it takes the inputs kept beside that snapshot, if any, so that the next
// re-analysis can find the files as it was built for and keep it.
void unstack_live_inputs(ToolSession* session, const std::shared_ptr<CodeIndex>& index);

}  // namespace murvik::tools
