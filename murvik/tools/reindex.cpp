#include "murvik/tools/reindex.h"

#include <mutex>

#include "murvik/index/sources.h"
#include "murvik/reanalysis/reanalyze.h"

namespace murvik::tools {

std::shared_ptr<CodeIndex> reindex_after_write(const ToolContext& ctx, const CodeIndex& index,
                                               std::string_view root) {
  ReanalysisSession view;
  if (ctx.session) view = ctx.session->reanalysis_view();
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
                                        ctx.write ? ctx.write->diagnostic : write_stderr_line);
  } catch (...) {
    keep();
    throw;
  }
  keep();
  carry_web_records(index, *fresh);
  if (ctx.session) ctx.session->set_index(fresh);
  return fresh;
}

}  // namespace murvik::tools
