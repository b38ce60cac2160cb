#pragma once
// The live re-analysis: the artifact of the project at `root` brought up to date from the
// session's parse cache, then a new code index over it.
//
//   incremental_analyze: v2 by default; v1 when TOLVAR_INCREMENTAL_TABLES is exactly "0";
//   with TOLVAR_INCREMENTAL_VERIFY exactly "1", v1 as well and the two compared as JSON
//   text. A v2 failure (or a divergence) is reported on standard error, the incremental
//   state is dropped, and v1 serves the call; only a v1 error leaves it.
//
//   v2: the live walk with the state check, then strelka2::incremental_apply over the
//       cached pristine records (only the affected files are re-resolved).
//   v1: the live walk, then every pass over one deep copy of the cached records.
//
// Both read the environment at every call and run on the caller's thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"
#include "murvik/index/code_index.h"
#include "murvik/reanalysis/cache_prefetch.h"
#include "murvik/reanalysis/parse_cache.h"

namespace murvik {

inline constexpr std::string_view DIAGNOSTIC_PREFIX = "[tolvar-incremental] ";

// What the re-analysis reads and writes of a chat session.
struct ReanalysisSession {
  bool present = false;  // false: no session; each run works on a throwaway cache
  // The session's `_parse_cache`; a run stores the cache here as soon as it has one, so
  // a fallback in the same call, and the session afterwards, see what it parsed.
  std::shared_ptr<ParseCache> cache;
  // The saved cache being read since the session was made; spent by the first run that
  // needs a cache, which takes it in place of loading the file only where it would load.
  std::shared_ptr<CachePrefetch> prefetch;
  bool editing = false;        // its edit_config is present and not empty
  core::Value prior_artifact;  // the raw artifact of its live index; None when it has none
};

// One line of diagnostics (without its line break).
using DiagnosticFn = std::function<void(std::string_view line)>;
// Writes the line to the process's standard error.
void write_stderr_line(std::string_view line);

core::Value incremental_analyze(ReanalysisSession& session, std::string_view root,
                                const DiagnosticFn& diagnostic = write_stderr_line);
core::Value incremental_analyze_v2(ReanalysisSession& session, std::string_view root);
core::Value incremental_analyze_v1(ReanalysisSession& session, std::string_view root);
// True when the environment sends incremental_analyze down its v1 path, which never reads
// the saved cache.
bool v1_chosen();

// The re-analysed artifact under a new index whose source root is `source_root` (the old
// index's). The old index is left as it is. When the walk finds the inputs the live index
// was built from (the live index being one this session's re-analysis built), that index
// itself comes back, its file caches emptied; when only the inventory moved, a new index
// over the live artifact's core and the new inventory. `on_enriched` sees the enriched map
// of the index handed back (an index whose build failed may have shown it one before).
std::shared_ptr<CodeIndex> reindex_after_write(ReanalysisSession& session,
                                               const std::optional<std::string>& source_root,
                                               std::string_view root,
                                               const DiagnosticFn& diagnostic = write_stderr_line,
                                               const EnrichedHook& on_enriched = {});

// The verify mode's text of an artifact: json.dumps with its default separators.
std::string verify_text(const core::Value& artifact);

}  // namespace murvik
