#pragma once
// The two call-list thinners of the command line: experiments on the size of the call
// graph, applied through the driver's pre-edge transform.
#include <cstddef>
#include <functional>
#include <vector>

#include "core/value.h"

namespace strelka2 {

// Positions of the kept records: the first of each distinct (caller, callee) pair.
std::vector<size_t> calls_kept_by_edge(const core::List& calls);
// Positions of the kept records: the first of each run of consecutive records with one
// caller; a run is broken only by a record with a different caller.
std::vector<size_t> calls_kept_by_caller_run(const core::List& calls);

// New lists holding the same record objects.
core::Value dedupe_calls_by_edge(const core::Value& calls);
core::Value dedupe_consecutive_calls_by_caller(const core::Value& calls);

// The command line's pre-edge transform: with `by_edge`, every record's `calls` becomes
// its deduplicated list; then, with `by_caller_run`, its pruned list. Neither flag: it
// changes nothing.
std::function<void(core::Value& results)> call_list_transforms(bool by_edge, bool by_caller_run);

}  // namespace strelka2
