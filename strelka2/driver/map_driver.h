#pragma once
// The whole parse-and-resolve pipeline of the map compiler as one operation: walk the
// target, classify and analyse every file, run the codebase passes once over all records
// in their fixed order, and add the inventory of the files not indexed.
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/value.h"
#include "strelka2/driver/map_passes.h"
#include "strelka2/driver/walk.h"

namespace strelka2 {

// Called after every walked file with (files done, files walked).
using ProgressFn = std::function<void(size_t done, size_t total)>;

// The artifact of `target` (a file or directory; it need not exist: a missing target gives
// an artifact without files). `skip_dirs` replaces DEFAULT_SKIP_DIRS when given. One
// file's failure becomes its "parse_error" row; a failure of a pass, or an exception
// thrown by a callback, leaves the call. Files are analysed and the passes run on
// core::worker_count() threads (an invalid TOLVAR_JOBS throws std::invalid_argument); the
// callbacks are called on the caller's thread. `transform_may_share`: the transform may
// leave one map in several records (see PassOptions).
core::Value analyze_directory(std::string_view target, const SkipDirs& skip_dirs = {},
                              const ProgressFn& on_progress = {},
                              const PreEdgeTransformFn& pre_edge_transform = {},
                              bool transform_may_share = false);

}  // namespace strelka2
