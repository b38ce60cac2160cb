#pragma once
// The codebase passes of a map, as one operation over the per-file records of a run:
//
//   imports resolved -> the pre-edge transform -> call edges -> references ->
//   inheritance -> external calls -> defs and flow -> outside libraries
//
// The batch driver runs it after its walk; the live re-analysis runs it as its full
// re-resolution. The order is fixed: each pass reads what the earlier ones left on the
// records and removes the scaffolding it consumes, so the records end as the artifact's
// `files` hold them.
//
// The codebase-wide tables (symbol indexes, module aliases, name bindings, class ancestry,
// constructor-typed locals, module-level names, scope owners) are built once, after the
// transform, from what no pass changes, and every pass reads that one bundle. The call
// tables are freed once inheritance has read them and only then are the scope owners
// built, so the two never take memory at once. Each pass's per-record half changes only
// its own record; those halves run on `workers` threads and their shares are merged in
// record order, so the tables are byte for byte those of one thread.
#include <cstddef>
#include <functional>

#include "core/value.h"
#include "strelka2/driver/artifact.h"

namespace strelka2 {

// Called with the `results` list after import resolution, before edge resolution; it acts
// by changing the records (or the list) in place.
using PreEdgeTransformFn = std::function<void(core::Value& results)>;

struct PassOptions {
  size_t workers = 1;
  PreEdgeTransformFn pre_edge_transform;
  // One map may sit in several records (a host's own objects, left by the transform): the
  // per-record halves then run on one thread, as their writes could meet.
  bool records_may_share = false;
};

// The tables of the artifact over `results` (a list of per-file records, mutated in place
// as the passes go). A malformed record or a failing transform leaves the call with its
// error.
ArtifactTables run_map_passes(core::Value& results, const PassOptions& options);

}  // namespace strelka2
