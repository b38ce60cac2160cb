#pragma once
// The per-file half of the map driver on a pool of threads: every walked file is
// classified and analysed on its own, each outcome goes to the file's slot, and the
// caller's thread takes the outcomes in walk order, so what follows sees them exactly as
// a plain loop would give them.
//
// Large files start first (they bound the wall time); the source bytes being analysed at
// once are capped, so peak memory does not grow with the thread count: a thread takes the
// largest file left that fits beside those in flight (a file larger than the cap runs
// alone).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "strelka2/driver/classify.h"

namespace strelka2 {

// Source bytes analysed at once, summed over the threads.
inline constexpr size_t ANALYSIS_BYTES_IN_FLIGHT = 24u << 20;

// Returns the pages that freed memory holds to the system, in every thread's arena (the
// passes and the writer run on other threads than the ones that freed a file's parse).
void hand_back_free_pages();

// Calls take(i, outcome) on the caller's thread for every path, in index order, each as
// soon as that outcome and all before it are ready. One worker: a plain loop. An exception
// thrown by `take` stops the pool and leaves the call.
void classify_all(const std::vector<std::string>& paths, std::string_view base, size_t workers,
                  const std::function<void(size_t, Classification&)>& take);

}  // namespace strelka2
