#pragma once
// The whole parse-and-resolve pipeline of the map compiler as one operation: walk the
// target, classify and analyse every file, run the codebase passes once over all records
// in their fixed order, and add the inventory of the files not indexed.
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/value.h"
#include "strelka2/driver/walk.h"

namespace strelka2 {

// Called after every walked file with (files done, files walked).
using ProgressFn = std::function<void(size_t done, size_t total)>;
// Called with the `results` list after import resolution, before edge resolution; it acts
// by changing the records (or the list) in place.
using PreEdgeTransformFn = std::function<void(core::Value& results)>;

// The artifact of `target` (a file or directory; it need not exist: a missing target gives
// an artifact without files). `skip_dirs` replaces DEFAULT_SKIP_DIRS when given. One
// file's failure becomes its "parse_error" row; a failure of a pass, or an exception
// thrown by a callback, leaves the call.
core::Value analyze_directory(std::string_view target, const SkipDirs& skip_dirs = {},
                              const ProgressFn& on_progress = {},
                              const PreEdgeTransformFn& pre_edge_transform = {});

}  // namespace strelka2
